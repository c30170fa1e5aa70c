#include "io/platform_word.h"

namespace qf {

const char* const PlatformWord = "LNX";

// The name it was called by, without its folder, as Unix programs name
// themselves; "quillfer" when the system gave none.
std::string UsageName(const char* calledAs) {
  const std::string path = calledAs != nullptr ? calledAs : "";
  const std::string name = path.substr(path.find_last_of('/') + 1);
  return name.empty() ? "quillfer" : name;
}

}  // namespace qf
