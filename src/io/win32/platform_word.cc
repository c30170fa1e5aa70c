#include "io/platform_word.h"

namespace qf {

const char* const PlatformWord = "WIN32";

}  // namespace qf
