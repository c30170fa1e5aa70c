// A read error inside the configuration, which only a POSIX system lets a
// test cause: the check and the dry run end as a run does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_util.h"

namespace qf::test {
namespace {

// Reading from offset 0 of a process's own memory fails with an I/O error.
TEST(CheckPosixTest, AReadErrorInsideTheConfigurationIsRunTimeError100) {
  TempDir dir;
  for (const std::string option : {"--check", "--dry-run"}) {
    const RunResult result = RunQuillfer({option, "/proc/self/mem"}, dir.path());
    EXPECT_EQ(result.exitStatus, 100) << result.output;
    EXPECT_NE(result.output.find("I/O ERROR: Disk read error."), std::string::npos)
        << result.output;
    EXPECT_TRUE(ListFolder(dir.path()).empty());
  }
}

}  // namespace
}  // namespace qf::test
