// The words that name this build and its program.
#pragma once

#include <string>

namespace qf {

// The platform's word in the product line.
extern const char* const PlatformWord;

// The program's name in its usage lines, given the name the system started
// it by (argv[0], which may be null).
std::string UsageName(const char* calledAs);

}  // namespace qf
