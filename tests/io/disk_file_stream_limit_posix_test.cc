// A write beyond the file-size limit of the system.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "io/factories.h"
#include "support/test_util.h"

namespace qf {
namespace {

class DiskFileStreamLimitTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallPlatformFileLayer(); }
  std::unique_ptr<DataStream> Open(const std::string& name, uint32_t mode) {
    return OpenFileStream(dir_ / name, mode);
  }
  test::TempDir dir_;
};

TEST_F(DiskFileStreamLimitTest, WriteBeyondTheFileSizeLimitIsAShortWrite) {
  auto stream = Open("f", ModeCreate);
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  // Lowering just the soft limit leaves the hard one alone, so the saved value can be put back
  // below.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string block(3000, 'b');
  stream->Write(block.data(), 3000);
  int32_t afterFirst = stream->Status;
  // The first 3000 bytes fit below 4096. This write would end at 6000, and 1096 bytes of room are
  // left.
  stream->Write(block.data(), 3000);
  int32_t afterSecond = stream->Status;
  // The limit holds for the whole process, so it is restored before the checks, which use the
  // copied statuses.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  EXPECT_EQ(afterFirst, StreamOk);
  EXPECT_EQ(afterSecond, StreamShortWrite);
}

}  // namespace
}  // namespace qf
