/*
 * Tests the file system functions against a temporary folder on disk, with paths spelled as a
 * configuration has them: drive, backslashes, capitals. The calls under test get these spellings,
 * while helpers that use the real names on disk prepare the files and check the outcome. Two tests
 * change the current folder of the process and set it back at their end, and the last one swaps
 * out the factories and restores them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "io/factories.h"
#include "io/file_system.h"
#include "support/test_util.h"

namespace qf {
namespace {

using test::FileIsThere;
using test::TempDir;
using test::WriteFileBytes;

class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallPlatformFileLayer(); }
  // The temporary folder as the configuration writes a path: a drive,
  // backslashes.
  std::string Dos(const std::string& rest) const {
    // With /tmp/x as the folder, Dos("\\MAIL") gives D:\tmp\x\MAIL. The part in front keeps its
    // case; the rest is taken as passed.
    std::string path = dir_.path();
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    return "D:" + path + rest;
  }
  TempDir dir_;
};

TEST_F(FileSystemTest, DirectoryExistsWithAndWithoutTrailingBackslash) {
  test::MakeFolder(dir_ / "Mail");
  WriteFileBytes(dir_ / "file", "x");
  for (const char* path : {"\\MAIL", "\\MAIL\\", "\\mail"}) {
    EXPECT_TRUE(DirectoryExists(Dos(path))) << path;
  }
  for (const char* path : {"\\NONE", "\\NONE\\", "\\FILE"}) {
    EXPECT_FALSE(DirectoryExists(Dos(path))) << path;
  }
}

TEST_F(FileSystemTest, PathExistsForFilesAndFolders) {
  test::MakeFolder(dir_ / "Mail");
  WriteFileBytes(dir_ / "Mail/netmail.jhr", "x");
  EXPECT_TRUE(PathExists(Dos("\\MAIL")));
  EXPECT_TRUE(PathExists(Dos("\\MAIL\\NETMAIL.JHR")));
  EXPECT_FALSE(PathExists(Dos("\\MAIL\\NETMAIL.JDX")));
}

TEST_F(FileSystemTest, DeleteFileRemovesOnlyFiles) {
  WriteFileBytes(dir_ / "Area/12.msg", "x");
  // Set to a known value first, so that a change made inside DeleteFile would show.
  errno = EACCES;
  EXPECT_TRUE(DeleteFile(Dos("\\AREA\\12.MSG")));
  EXPECT_EQ(errno, EACCES);
  EXPECT_FALSE(FileIsThere(dir_ / "Area/12.msg"));
  EXPECT_FALSE(DeleteFile(Dos("\\AREA\\12.MSG")));
  // The folder is refused even though its file is already gone.
  EXPECT_FALSE(DeleteFile(Dos("\\AREA")));
  EXPECT_TRUE(FileIsThere(dir_ / "Area"));
}

TEST_F(FileSystemTest, RenameFileNoReplaceNeverTakesAnExistingName) {
  WriteFileBytes(dir_ / "Area/.new", "new");
  WriteFileBytes(dir_ / "Area/7.MSG", "seven");
  // Held open across the refused renames and the successful one, to show that the stream follows
  // the file and not its name.
  std::unique_ptr<DataStream> open = OpenFileStream(Dos("\\AREA\\.NEW"), ModeReadWrite);
  ASSERT_EQ(open->Status, StreamOk);

  // A name taken in any case of its letters is refused; both files stay.
  errno = EACCES;
  for (const char* taken : {"\\AREA\\7.MSG", "\\AREA\\7.msg"}) {
    EXPECT_FALSE(RenameFileNoReplace(Dos("\\AREA\\.NEW"), Dos(taken))) << taken;
  }
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(test::ReadFileBytes(dir_ / "Area/7.MSG"), "seven");
  EXPECT_EQ(test::ReadFileBytes(dir_ / "Area/.new"), "new");

  // A free name is made in lower case, and the open stream writes into it.
  EXPECT_TRUE(RenameFileNoReplace(Dos("\\AREA\\.NEW"), Dos("\\AREA\\8.MSG")));
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(test::ListFolder(dir_ / "Area"), (std::vector<std::string>{"7.MSG", "8.msg"}));
  open->Seek(3);
  open->Write("!", 1);
  open->Flush();
  EXPECT_EQ(open->Status, StreamOk);
  EXPECT_EQ(test::ReadFileBytes(dir_ / "Area/8.msg"), "new!");

  // The source name went away with the rename; in the next line the target folder is missing.
  EXPECT_FALSE(RenameFileNoReplace(Dos("\\AREA\\.NEW"), Dos("\\AREA\\9.MSG")));
  EXPECT_FALSE(RenameFileNoReplace(Dos("\\AREA\\8.MSG"), Dos("\\NONE\\8.MSG")));
  EXPECT_EQ(test::ListFolder(dir_ / "Area"), (std::vector<std::string>{"7.MSG", "8.msg"}));
}

TEST_F(FileSystemTest, UnnamedFileShowsOnlyNamedAndNeverOverAnotherFile) {
  WriteFileBytes(dir_ / "Area/7.MSG", "seven");
  WriteFileBytes(dir_ / "Area/8.msg", "eight");
  const std::vector<std::string> before = {"7.MSG", "8.msg"};
  std::unique_ptr<DataStream> file = CreateUnnamedFile(Dos("\\AREA\\"));
  // Null also means that the file system can't make such files, so this is a skip and not a
  // failure.
  if (file == nullptr) GTEST_SKIP() << "the file system of " << dir_.path() << " makes none";
  // Held writes have not necessarily reached the file when it gets its name, so GiveName has to
  // bring them along.
  file->HoldWrites();
  file->Write("new", 3);
  EXPECT_EQ(test::ListFolder(dir_ / "Area"), before);

  // Taken in either spelling: refused, the file stays unnamed.
  errno = EACCES;
  // One name matches the file on disk but for its extension, the other but for its case; both must
  // be seen as taken.
  for (const char* taken : {"\\AREA\\7.msg", "\\AREA\\8.MSG"}) {
    EXPECT_FALSE(file->GiveName(Dos(taken))) << taken;
  }
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(test::ListFolder(dir_ / "Area"), before);

  // Named in lower case with what it was given, held writes included; it
  // gets no second name.
  EXPECT_TRUE(file->GiveName(Dos("\\AREA\\9.MSG")));
  EXPECT_EQ(test::ReadFileBytes(dir_ / "Area/9.msg"), "new");
  // The first name stays the only one: the listing at the end has no 10.msg.
  EXPECT_FALSE(file->GiveName(Dos("\\AREA\\10.MSG")));
  file.reset();

  // One let go unnamed leaves nothing behind.
  std::unique_ptr<DataStream> dropped = CreateUnnamedFile(Dos("\\AREA\\"));
  ASSERT_NE(dropped, nullptr);
  dropped->Write("lost", 4);
  dropped.reset();
  EXPECT_EQ(test::ListFolder(dir_ / "Area"), (std::vector<std::string>{"7.MSG", "8.msg", "9.msg"}));
  // Unnamed files need a folder too, and a missing one gives null.
  EXPECT_EQ(CreateUnnamedFile(Dos("\\NONE\\")), nullptr);
}

TEST_F(FileSystemTest, MakeDirectoryDropsOneTrailingBackslash) {
  MakeDirectory(Dos("\\NEW\\"));
  EXPECT_TRUE(FileIsThere(dir_ / "new"));
  // The parent is missing and is not made along the way.
  MakeDirectory(Dos("\\MISSING\\CHILD"));
  EXPECT_FALSE(FileIsThere(dir_ / "missing"));
}

TEST_F(FileSystemTest, MakePathCreatesMissingParentsInLowerCase) {
  test::MakeFolder(dir_ / "Fido");
  EXPECT_TRUE(MakePath(Dos("\\FIDO\\MSGBASE\\NET\\AREA\\")));
  EXPECT_TRUE(FileIsThere(dir_ / "Fido/msgbase/net/area"));
  // The existing "Fido" was used as spelled; a second folder "fido" beside it would show up here.
  EXPECT_EQ(test::ListFolder(dir_.path()), std::vector<std::string>{"Fido"});
  EXPECT_TRUE(MakePath(Dos("\\FIDO\\MSGBASE\\NET\\AREA")));
  // A bare root has nothing to make and counts as success.
  EXPECT_TRUE(MakePath("D:\\"));

  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  EXPECT_TRUE(MakePath("REL\\SUB"));
  EXPECT_TRUE(FileIsThere(dir_ / "rel/sub"));
  // The current folder belongs to the whole process and would otherwise stay inside a folder that
  // goes away with the fixture.
  ASSERT_EQ(chdir("/"), 0);
}

TEST_F(FileSystemTest, MakePathThroughAFileIsNotReported) {
  WriteFileBytes(dir_ / "plain", "x");
  // True comes back although no folder can be made below a file, so the result alone doesn't tell
  // that the path exists.
  EXPECT_TRUE(MakePath(Dos("\\PLAIN\\SUB")));
  EXPECT_FALSE(DirectoryExists(Dos("\\PLAIN\\SUB")));
}

TEST_F(FileSystemTest, DirectoryPartAndAbsolutePaths) {
  EXPECT_EQ(DirectoryPart("D:\\MAIL\\NET\\AREA"), "D:\\MAIL\\NET");
  // A backslash at the end closes an empty last part, so just the backslash is dropped.
  EXPECT_EQ(DirectoryPart("D:\\MAIL\\NET\\"), "D:\\MAIL\\NET");
  EXPECT_EQ(DirectoryPart("\\AREA"), "");
  EXPECT_EQ(MakeAbsolutePath("D:\\MAIL\\.\\NET\\..\\ECHO"), "D:\\MAIL\\ECHO");
  // A path without a drive stays without one; the slashes are turned into backslashes.
  EXPECT_EQ(MakeAbsolutePath("/var/spool/fido"), "\\var\\spool\\fido");
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  // Relative paths are completed with the current folder, which has no drive, so the "D:" that Dos
  // adds is cut off.
  EXPECT_EQ(MakeAbsolutePath("NET\\AREA"), Dos("\\NET\\AREA").substr(2));
  EXPECT_EQ(DirectoryPart("AREA"), Dos("").substr(2));
  ASSERT_EQ(chdir("/"), 0);
}

TEST(FactoriesDeathTest, UninstalledFactoriesEndTheRunWith217) {
  // Replaces the installed factories with empty ones and keeps the former set, which is put back
  // at the end for later tests.
  FileFactories saved = InstallFileFactories({});
  // EXPECT_EXIT runs the call in a child process, so the exit with 217 doesn't end the test
  // program.
  EXPECT_EXIT(OpenFileStream("x", ModeRead), ::testing::ExitedWithCode(217), "");
  EXPECT_EXIT(NewMemoryStream(0), ::testing::ExitedWithCode(217), "");
  EXPECT_EXIT(NewFileSearch(), ::testing::ExitedWithCode(217), "");
  InstallFileFactories(saved);
}

}  // namespace
}  // namespace qf
