// What the mover says of a file inside an area that the file layer refused
// to open (io/refused_file.h).
#pragma once

#include <string>

namespace qf {

// "<the name as this system writes it> is not a regular file, left alone".
std::string RefusedFileText(const std::string& name);

}  // namespace qf
