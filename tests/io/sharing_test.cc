#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "io/factories.h"
#include "support/test_util.h"

namespace qf {
namespace {

using test::TempDir;
using test::WriteFileBytes;

// lock_holder running with a file open until the object dies.
class Holder {
 public:
  Holder(const std::string& path, uint32_t mode) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      close(toChild[1]);
      close(fromChild[0]);
      std::string program = test::TestProgramPath("lock_holder");
      char modeText[16];
      std::snprintf(modeText, sizeof modeText, "%x", mode);
      execl(program.c_str(), program.c_str(), path.c_str(), modeText, nullptr);
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    input_ = toChild[1];
    char buffer[64];
    ssize_t n;
    while ((n = read(fromChild[0], buffer, sizeof buffer)) > 0) {
      firstLine_.append(buffer, static_cast<size_t>(n));
      if (firstLine_.find('\n') != std::string::npos) break;
    }
    close(fromChild[0]);
  }
  ~Holder() {
    if (input_ >= 0) close(input_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  const std::string& FirstLine() const { return firstLine_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  std::string firstLine_;
};

class SharingTest : public ::testing::Test {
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

TEST_F(SharingTest, DenyWriteKeepsOutASecondDenyWriteOpenerOfAnotherProcess) {
  {
    Holder holder(file_, ModeReadWrite | ShareDenyWrite);
    ASSERT_EQ(holder.FirstLine(), "status 0\n");
    EXPECT_EQ(StatusOfOpen(ModeReadWrite | ShareDenyWrite), StreamOpenError);
    EXPECT_EQ(StatusOfOpen(ModeRead | ShareDenyWrite), StreamOpenError);
    EXPECT_EQ(StatusOfOpen(ModeWrite | ShareDenyWrite), StreamOpenError);
    // The file is not emptied by a create that cannot get the lock.
    EXPECT_EQ(StatusOfOpen(ModeCreate | ShareDenyWrite), StreamOpenError);
    EXPECT_EQ(test::ReadFileBytes(file_), "base");
    // Openers that ask for no sharing take no lock.
    EXPECT_EQ(StatusOfOpen(ModeRead), StreamOk);
  }
  EXPECT_EQ(StatusOfOpen(ModeReadWrite | ShareDenyWrite), StreamOk);
}

TEST_F(SharingTest, ReadersWithDenyWriteShareButKeepOutWriters) {
  Holder holder(file_, ModeRead | ShareDenyWrite);
  ASSERT_EQ(holder.FirstLine(), "status 0\n");
  EXPECT_EQ(StatusOfOpen(ModeRead | ShareDenyWrite), StreamOk);
  EXPECT_EQ(StatusOfOpen(ModeReadWrite | ShareDenyWrite), StreamOpenError);
}

TEST_F(SharingTest, TheOtherProcessIsKeptOutToo) {
  auto mine = OpenFileStream(file_, ModeReadWrite | ShareDenyWrite);
  ASSERT_EQ(mine->Status, StreamOk);
  Holder holder(file_, ModeReadWrite | ShareDenyWrite);
  EXPECT_EQ(holder.FirstLine(), "status -2\n");
}

TEST_F(SharingTest, TwoOpensInsideOneProcessAreKeptApart) {
  auto first = OpenFileStream(file_, ModeReadWrite | ShareDenyWrite);
  ASSERT_EQ(first->Status, StreamOk);
  EXPECT_EQ(StatusOfOpen(ModeReadWrite | ShareDenyWrite), StreamOpenError);
  EXPECT_EQ(StatusOfOpen(ModeRead | ShareDenyWrite), StreamOpenError);
  first.reset();
  EXPECT_EQ(StatusOfOpen(ModeReadWrite | ShareDenyWrite), StreamOk);
}

// Other FidoNet programs lock the first byte of the base with a POSIX
// record lock; the deny-write open sees that lock and theirs sees ours.
TEST_F(SharingTest, MeetsTheRecordLockOfOtherPrograms) {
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
