/*
 * Supplies the platform's word and the program's name; UsageName ignores its argument.
 */
#include "io/platform_word.h"

namespace qf {

const char* const PlatformWord = "DOS";

std::string UsageName(const char*) { return "QUILLFER.EXE"; }

}  // namespace qf
