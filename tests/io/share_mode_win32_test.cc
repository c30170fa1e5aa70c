// Sharing as the Win32 build has it: the sharing byte is the share mode of
// the open, and no sharing asked means that nobody else may read or write
// the file while it is open.
#include <gtest/gtest.h>

#include <string>

#include "io/factories.h"
#include "io/file_system.h"
#include "support/test_util.h"

namespace qf {
namespace {

using test::TempDir;
using test::WriteFileBytes;

class ShareModeTest : public ::testing::Test {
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
  std::string file_ = dir_ / "1.msg";
};

TEST_F(ShareModeTest, WithoutSharingNoOtherProcessMayOpenTheFile) {
  {
    test::FileHolder holder(file_, ModeReadWrite);
    ASSERT_EQ(holder.Line(), "status 0");
    for (uint32_t mode : {ModeRead, ModeReadWrite, ModeWrite, ModeRead | ShareDenyWrite}) {
      EXPECT_EQ(StatusOfOpen(mode), StreamOpenError) << std::hex << mode;
    }
    EXPECT_EQ(StatusOfOpen(ModeCreate), StreamOpenError);
  }
  // The create that was refused cut nothing.
  EXPECT_EQ(test::ReadFileBytes(file_), "base");
  EXPECT_EQ(StatusOfOpen(ModeReadWrite), StreamOk);
}

TEST_F(ShareModeTest, DenyWriteRefusesAnOpenerThatAsksForNoSharing) {
  test::FileHolder holder(file_, ModeReadWrite | ShareDenyWrite);
  ASSERT_EQ(holder.Line(), "status 0");
  // The holder writes, and an opener without sharing would allow nobody to.
  EXPECT_EQ(StatusOfOpen(ModeRead), StreamOpenError);
}

TEST_F(ShareModeTest, TheFileCanBeRenamedAndDeletedWhileTheProgramHoldsIt) {
  auto stream = OpenFileStream(file_, ModeReadWrite);
  ASSERT_EQ(stream->Status, StreamOk);
  EXPECT_TRUE(RenameFileNoReplace(file_, dir_ / "2.msg"));
  stream->Seek(4);
  stream->Write("!", 1);
  EXPECT_EQ(stream->Status, StreamOk);
  EXPECT_TRUE(DeleteFile(dir_ / "2.msg"));
}

}  // namespace
}  // namespace qf
