// A log the running user may not write: its history stays untouched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "log/log_file.h"
#include "support/test_util.h"

namespace qf {
namespace {

using test::FolderClosedToOthers;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// The log is opened in a child that, when the tests run as root, gives up
// root first, since file permissions do not bind root.
TEST(LogFile, AReadOnlyLogKeepsItsHistory) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string closed = FolderClosedToOthers(dir.path());
  if (!closed.empty()) GTEST_SKIP() << "an unprivileged process cannot enter " << closed;
  const std::string readOnly = dir / "readonly.log";
  WriteFileBytes(readOnly, "history\r\n");
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    {
      LogFile log(readOnly, true, true);
      log.LogOnly('>', "QF 1.07", "lost");
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFileBytes(readOnly), "history\r\n");
}

}  // namespace
}  // namespace qf
