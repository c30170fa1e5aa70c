// What this system makes of names and exit statuses.
#include "support/test_util.h"

namespace qf::test {

std::string NewFileName(const std::string& built) {
  std::string name = built;
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

std::string MissingEntryName(const std::string& folder, const std::string& built) {
  std::string name = NewFileName(built);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return folder + '/' + name;
}

bool HeldFilesAreReadable() { return true; }

int KeptExitStatus(int status) { return status & 0xFF; }

}  // namespace qf::test
