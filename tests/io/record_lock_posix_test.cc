// Sharing as the POSIX build has it: deny-write opens take a record lock on
// the first byte of the file, which other FidoNet programs of this system
// take as well; an opener that asks for no sharing takes none.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "io/factories.h"
#include "support/test_util.h"

namespace qf {
namespace {

using test::TempDir;
using test::WriteFileBytes;

class RecordLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallPlatformFileLayer();
    WriteFileBytes(file_, "base");
  }
  int32_t StatusOfOpen(uint32_t mode) {
    auto stream = OpenFileStream(file_, mode);
    return stream->Status;
  }
  TempDir dir_;
  std::string file_ = dir_ / "netmail.sqd";
};

TEST_F(RecordLockTest, OpenersThatAskForNoSharingTakeNoLock) {
  test::FileHolder holder(file_, ModeReadWrite | ShareDenyWrite);
  ASSERT_EQ(holder.Line(), "status 0");
  EXPECT_EQ(StatusOfOpen(ModeRead), StreamOk);
  EXPECT_EQ(StatusOfOpen(ModeReadWrite), StreamOk);
}

// Other FidoNet programs lock the first byte of the base with a POSIX
// record lock; the deny-write open sees that lock and theirs sees ours.
TEST_F(RecordLockTest, MeetsTheRecordLockOfOtherPrograms) {
  int fd = open(file_.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_len = 1;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
  EXPECT_EQ(StatusOfOpen(ModeReadWrite | ShareDenyWrite), StreamOpenError);
  lock.l_type = F_UNLCK;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);

  auto mine = OpenFileStream(file_, ModeReadWrite | ShareDenyWrite);
  ASSERT_EQ(mine->Status, StreamOk);
  lock.l_type = F_WRLCK;
  lock.l_pid = 0;
  ASSERT_EQ(fcntl(fd, F_OFD_GETLK, &lock), 0);
  EXPECT_EQ(lock.l_type, F_WRLCK);
  EXPECT_EQ(lock.l_start, 0);
  EXPECT_EQ(lock.l_len, 1);
  close(fd);
}

}  // namespace
}  // namespace qf
