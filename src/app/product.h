// The names the program shows of itself.
#pragma once

#include <string>

#include "io/platform_word.h"

namespace qf {

// Banner and tag of the "started" line: "Quillfer/" + the platform word of
// this build + " 1.07".
inline std::string ProductLine() { return std::string("Quillfer/") + PlatformWord + " 1.07"; }
// Tag of every other log line of the mover.
inline constexpr const char* ProgramTag = "QF 1.07";

}  // namespace qf
