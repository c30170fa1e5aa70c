// What this system makes of names and exit statuses.
#include "support/test_util.h"

namespace qf::test {

std::string NewFileName(const std::string& built) { return built; }

bool HeldFilesAreReadable() { return false; }

int KeptExitStatus(int status) { return status; }

}  // namespace qf::test
