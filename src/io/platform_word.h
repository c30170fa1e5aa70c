// The word that names this build's platform in the product line.
#pragma once

namespace qf {

extern const char* const PlatformWord;

}  // namespace qf
