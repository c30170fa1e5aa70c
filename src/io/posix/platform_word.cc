#include "io/platform_word.h"

namespace qf {

const char* const PlatformWord = "LNX";

}  // namespace qf
