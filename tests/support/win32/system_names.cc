// What this system makes of names and exit statuses.
#include "support/test_util.h"

namespace qf::test {

std::string NewFileName(const std::string& built) { return built; }

std::string MissingEntryName(const std::string& folder, const std::string& built) {
  std::string name = NewFileName(built);
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return folder + '\\' + name;
}

bool HeldFilesAreReadable() { return false; }

int KeptExitStatus(int status) { return status; }

}  // namespace qf::test
