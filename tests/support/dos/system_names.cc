// What DOS, seen through DJGPP's library, makes of names and exit statuses.
#include "support/test_util.h"

namespace qf::test {

// DOS keeps names in capitals; DJGPP lists them in lower case.
std::string NewFileName(const std::string& built) {
  std::string name = built;
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

// A file opened in compatibility mode stays readable by the same machine's
// other openers.
bool HeldFilesAreReadable() { return true; }

int KeptExitStatus(int status) { return status & 0xFF; }

}  // namespace qf::test
