// Names inside an area that any account may have made: a link in the last
// component is never followed and only a regular file is opened, for every
// kind of open; the refused name is kept for the report. Files created get
// no more permissions than the living access scope allows.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "io/factories.h"
#include "io/file_access.h"
#include "io/refused_file.h"
#include "io/text_file.h"
#include "support/test_util.h"

namespace qf {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

mode_t PermissionsOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class RefusedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallPlatformFileLayer();
    WriteFileBytes(Target(), "precious");
    ASSERT_EQ(chmod(Target().c_str(), 0600), 0);
    ASSERT_EQ(symlink(Target().c_str(), (dir_ / "link").c_str()), 0);
    ASSERT_EQ(symlink((dir_ / "nowhere").c_str(), (dir_ / "dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0666), 0);
    ASSERT_EQ(mkdir((dir_ / "folder").c_str(), 0777), 0);
  }

  // Outside the area: the file a link must never reach.
  std::string Target() const { return outside_ / "target"; }

  void ExpectTargetUntouched() const {
    EXPECT_EQ(ReadFileBytes(Target()), "precious");
    EXPECT_EQ(PermissionsOf(Target()), 0600u);
    EXPECT_FALSE(test::FileIsThere(dir_ / "nowhere"));
  }

  TempDir dir_;
  TempDir outside_;
};

TEST_F(RefusedFileTest, StreamsRefuseLinksAndSpecialFilesForEveryKindOfOpen) {
  for (const char* name : {"link", "dangling", "fifo", "folder"}) {
    for (uint32_t mode : {ModeRead, ModeReadWrite, ModeWrite, ModeCreate, ModeCreateNew,
                          ModeReadWrite | ShareDenyWrite, ModeCreate | ShareDenyWrite}) {
      ForgetRefusedFile();
      std::unique_ptr<DataStream> stream = OpenFileStream(dir_ / name, mode);
      ASSERT_NE(stream, nullptr);
      EXPECT_EQ(stream->Status, StreamNotRegularFile) << name << " " << mode;
      EXPECT_EQ(LastRefusedFile(), dir_ / name) << name << " " << mode;
      stream->Write("overwritten", 11);
    }
  }
  ExpectTargetUntouched();
  // An open that merely fails refuses nothing.
  ForgetRefusedFile();
  EXPECT_EQ(OpenFileStream(dir_ / "missing", ModeRead)->Status, StreamOpenError);
  EXPECT_EQ(LastRefusedFile(), "");
}

TEST_F(RefusedFileTest, TextFilesInAnAreaRefuseLinksAndSpecialFiles) {
  for (TextFilePlace place : {TextFilePlace::InArea, TextFilePlace::InOwnFolder}) {
    for (const char* name : {"link", "dangling", "fifo", "folder"}) {
      for (TextFileMode mode : {TextFileMode::Read, TextFileMode::AppendOrCreate, TextFileMode::Create}) {
        ForgetRefusedFile();
        int error = 0;
        EXPECT_EQ(OpenTextFile(dir_ / name, mode, &error, place), nullptr) << name;
        EXPECT_NE(error, 0) << name;
        EXPECT_EQ(LastRefusedFile(), dir_ / name) << name;
      }
    }
  }
  ExpectTargetUntouched();
  // Elsewhere (the configuration, the log) the sysop's links are followed.
  auto followed = OpenTextFile(dir_ / "link", TextFileMode::Read);
  ASSERT_NE(followed, nullptr);
  std::string line;
  EXPECT_TRUE(followed->ReadLine(line));
  EXPECT_EQ(line, "precious");
}

TEST_F(RefusedFileTest, AnOwnFolderThatIsALinkIsRefusedWithItsFile) {
  ASSERT_EQ(symlink(outside_.path().c_str(), (dir_ / "base").c_str()), 0);
  ForgetRefusedFile();
  EXPECT_EQ(
      OpenTextFile(dir_ / "base/target", TextFileMode::Create, nullptr, TextFilePlace::InOwnFolder),
      nullptr);
  EXPECT_EQ(LastRefusedFile(), dir_ / "base/target");
  ExpectTargetUntouched();
  // In an area folder the folders on the way may be links.
  auto file =
      OpenTextFile(dir_ / "base/target", TextFileMode::Read, nullptr, TextFilePlace::InArea);
  EXPECT_NE(file, nullptr);
}

TEST_F(RefusedFileTest, CreatedFilesGetNoPermissionTheScopeLacks) {
  const mode_t umaskBefore = umask(022);
  struct Case {
    uint32_t scope;
    mode_t made;
  } cases[] = {{DefaultFileAccess, 0644}, {0600, 0600}, {0640, 0640}, {0755, 0644}, {0400, 0400}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = dir_ / ("made" + std::to_string(n++));
    {
      const CreatedFileAccessScope scope(c.scope);
      auto stream = OpenFileStream(name, ModeCreateNew);
      ASSERT_EQ(stream->Status, StreamOk);
      EXPECT_EQ(stream->Access(), static_cast<uint32_t>(c.made)) << std::oct << c.scope;
    }
    EXPECT_EQ(PermissionsOf(name), c.made) << std::oct << c.scope;
  }
  // The scope ends with its object; an existing file keeps its bits.
  EXPECT_EQ(CreatedFileAccess(), DefaultFileAccess);
  {
    const CreatedFileAccessScope scope(0600);
    EXPECT_EQ(OpenFileStream(Target(), ModeCreate)->Status, StreamOk);
  }
  EXPECT_EQ(PermissionsOf(Target()), 0600u);
  umask(umaskBefore);
}

}  // namespace
}  // namespace qf
