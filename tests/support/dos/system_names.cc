// What DOS, seen through DJGPP's library, makes of names and exit statuses.
#include "support/test_util.h"

namespace qf::test {

// DOS keeps names in capitals, and lists them so.
std::string NewFileName(const std::string& built) {
  std::string name = built;
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

std::string MissingEntryName(const std::string& folder, const std::string& built) {
  std::string name = NewFileName(built);
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return folder + '\\' + name;
}

// A file opened in compatibility mode stays readable by the same machine's
// other openers.
bool HeldFilesAreReadable() { return true; }

int KeptExitStatus(int status) { return status & 0xFF; }

}  // namespace qf::test
