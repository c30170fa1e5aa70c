/*
 * Checks that deny-write opens of one file keep each other out, both between a holder and this
 * process and between two streams of this process. The holder reports the result of its open as a
 * line of text. Tests that need it to have the file check that line first, since a later refusal
 * proves nothing otherwise.
 */
#include <gtest/gtest.h>

#include <string>

#include "io/factories.h"
#include "support/test_util.h"

namespace qf {
namespace {

using test::TempDir;
using test::WriteFileBytes;

class SharingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallPlatformFileLayer();
    WriteFileBytes(file_, "base");
  }
  // The stream closes on return, so one probe cannot block the next.
  int32_t StatusOfOpen(uint32_t mode) {
    auto stream = OpenFileStream(file_, mode);
    return stream->Status;
  }
  TempDir dir_;
  // Built from dir_, which must therefore stay declared before it.
  std::string file_ = dir_ / "netmail.sqd";
};

TEST_F(SharingTest, DenyWriteKeepsOutASecondDenyWriteOpenerOfAnotherProcess) {
  {
    // The inner block ends the holder's life before the last open, which must then succeed.
    test::FileHolder holder(file_, ModeReadWrite | ShareDenyWrite);
    ASSERT_EQ(holder.Line(), "status 0");
    EXPECT_EQ(StatusOfOpen(ModeReadWrite | ShareDenyWrite), StreamOpenError);
    EXPECT_EQ(StatusOfOpen(ModeRead | ShareDenyWrite), StreamOpenError);
    EXPECT_EQ(StatusOfOpen(ModeWrite | ShareDenyWrite), StreamOpenError);
    // The file is not emptied by a create that cannot get the lock.
    EXPECT_EQ(StatusOfOpen(ModeCreate | ShareDenyWrite), StreamOpenError);
    EXPECT_EQ(test::ReadFileBytes(file_), "base");
  }
  EXPECT_EQ(StatusOfOpen(ModeReadWrite | ShareDenyWrite), StreamOk);
}

TEST_F(SharingTest, ReadersWithDenyWriteShareButKeepOutWriters) {
  test::FileHolder holder(file_, ModeRead | ShareDenyWrite);
  ASSERT_EQ(holder.Line(), "status 0");
  EXPECT_EQ(StatusOfOpen(ModeRead | ShareDenyWrite), StreamOk);
  EXPECT_EQ(StatusOfOpen(ModeReadWrite | ShareDenyWrite), StreamOpenError);
}

TEST_F(SharingTest, TheOtherProcessIsKeptOutToo) {
  auto mine = OpenFileStream(file_, ModeReadWrite | ShareDenyWrite);
  ASSERT_EQ(mine->Status, StreamOk);
  test::FileHolder holder(file_, ModeReadWrite | ShareDenyWrite);
  EXPECT_EQ(holder.Line(), "status -2");
}

TEST_F(SharingTest, TwoOpensInsideOneProcessAreKeptApart) {
  auto first = OpenFileStream(file_, ModeReadWrite | ShareDenyWrite);
  ASSERT_EQ(first->Status, StreamOk);
  // A lock owned by the process as a whole would let this second open through.
  EXPECT_EQ(StatusOfOpen(ModeReadWrite | ShareDenyWrite), StreamOpenError);
  EXPECT_EQ(StatusOfOpen(ModeRead | ShareDenyWrite), StreamOpenError);
  first.reset();
  EXPECT_EQ(StatusOfOpen(ModeReadWrite | ShareDenyWrite), StreamOk);
}

}  // namespace
}  // namespace qf
