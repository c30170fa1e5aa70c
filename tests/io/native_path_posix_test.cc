#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "io/clock.h"
#include "io/path_text.h"
#include "io/posix/native_path.h"
#include "support/test_util.h"

namespace qf {
namespace {

using test::TempDir;
using test::WriteFileBytes;

// Upper-case paths with backslashes as the configuration writes them, for a
// tree whose names are in mixed case.
class NativePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(dir_ / "Fido/NetMail/12.msg", "x");
    WriteFileBytes(dir_ / "Fido/netmail.sqd", "x");
    WriteFileBytes(dir_ / "Fido/Echo/a", "x");
    WriteFileBytes(dir_ / "Fido/ECHO/b", "x");
    WriteFileBytes(dir_ / "Fido/echo/c", "x");
  }
  // The temporary folder in the configuration's own spelling.
  std::string Dos(const std::string& rest) const {
    std::string path = dir_.path();
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    return "C:" + path + rest;
  }
  TempDir dir_;
};

TEST_F(NativePathTest, FindsExistingComponentsWithoutCase) {
  EXPECT_EQ(NativePath(Dos("\\FIDO\\NETMAIL\\12.MSG")), dir_ / "Fido/NetMail/12.msg");
  EXPECT_EQ(NativePath(Dos("\\FIDO\\NETMAIL.SQD")), dir_ / "Fido/netmail.sqd");
  EXPECT_EQ(NativePath(dir_ / "fido/netmail/12.MSG"), dir_ / "Fido/NetMail/12.msg");
}

TEST_F(NativePathTest, PrefersExactMatchThenFirstInByteOrder) {
  EXPECT_EQ(NativePath(Dos("\\FIDO\\echo")), dir_ / "Fido/echo");
  EXPECT_EQ(NativePath(Dos("\\FIDO\\Echo")), dir_ / "Fido/Echo");
  // The lower-case spelling, as this system's programs write it, comes next.
  EXPECT_EQ(NativePath(Dos("\\FIDO\\eCHO")), dir_ / "Fido/echo");
  // Without it, the first in byte order: "ECHO" < "Echo".
  ASSERT_EQ(rename((dir_ / "Fido/echo").c_str(), (dir_ / "Fido/eChO").c_str()), 0);
  EXPECT_EQ(NativePath(Dos("\\FIDO\\echO\\B")), dir_ / "Fido/ECHO/b");
  // The same for a name short enough to be found by trying its spellings.
  WriteFileBytes(dir_ / "Fido/Echo/7.mSg", "x");
  WriteFileBytes(dir_ / "Fido/Echo/7.mSG", "x");
  EXPECT_EQ(NativePath(Dos("\\FIDO\\ECHO\\7.MSG")), dir_ / "Fido/ECHO/7.msg");
  EXPECT_EQ(NativePath(Dos("\\FIDO\\Echo\\7.MSG")), dir_ / "Fido/Echo/7.mSG");
  EXPECT_EQ(NativePath(Dos("\\FIDO\\Echo\\7.mSg")), dir_ / "Fido/Echo/7.mSg");
}

TEST_F(NativePathTest, MissingComponentsComeInLowerCase) {
  EXPECT_EQ(NativePath(Dos("\\FIDO\\NETMAIL\\13.MSG")), dir_ / "Fido/NetMail/13.msg");
  EXPECT_EQ(NativePath(Dos("\\FIDO\\NEW\\AREA\\1.MSG")), dir_ / "Fido/new/area/1.msg");
}

// A folder is mapped once and then reused, so what other programs do to it
// between two lookups must still be seen.
TEST_F(NativePathTest, FolderChangedByAnotherProgramIsMappedAgain) {
  const std::string netmail = dir_ / "Fido/NetMail";
  const std::string dos = Dos("\\FIDO\\NETMAIL\\");
  ASSERT_EQ(NativePath(dos + "12.MSG"), netmail + "/12.msg");
  // A file made by another program in the mapped folder, in its own case.
  WriteFileBytes(netmail + "/14.MsG", "x");
  EXPECT_EQ(NativePath(dos + "14.MSG"), netmail + "/14.MsG");
  EXPECT_EQ(NativePath(dos + "15.MSG"), netmail + "/15.msg");
  // The folder renamed to another case: found files and new names alike.
  ASSERT_EQ(rename(netmail.c_str(), (dir_ / "Fido/NETMAIL").c_str()), 0);
  EXPECT_EQ(NativePath(dos + "12.MSG"), dir_ / "Fido/NETMAIL/12.msg");
  ASSERT_EQ(rename((dir_ / "Fido/NETMAIL").c_str(), (dir_ / "Fido/nEtMaIl").c_str()), 0);
  EXPECT_EQ(NativePath(dos + "16.MSG"), dir_ / "Fido/nEtMaIl/16.msg");
  // A folder above it renamed, then the folder removed and made anew.
  ASSERT_EQ(rename((dir_ / "Fido").c_str(), (dir_ / "FIDO").c_str()), 0);
  EXPECT_EQ(NativePath(dos + "12.MSG"), dir_ / "FIDO/nEtMaIl/12.msg");
  std::filesystem::remove_all(dir_ / "FIDO/nEtMaIl");
  EXPECT_EQ(NativePath(dos + "12.MSG"), dir_ / "FIDO/netmail/12.msg");
  WriteFileBytes(dir_ / "FIDO/Netmail/1.msg", "x");
  EXPECT_EQ(NativePath(dos + "2.MSG"), dir_ / "FIDO/Netmail/2.msg");
  // A search pattern's folder follows the same changes.
  std::string folder;
  std::string name;
  SplitNativePattern(dos + "*.MSG", folder, name);
  EXPECT_EQ(folder, dir_ / "FIDO/Netmail");
  ASSERT_EQ(rename((dir_ / "FIDO/Netmail").c_str(), (dir_ / "FIDO/NetMail").c_str()), 0);
  SplitNativePattern(dos + "*.MSG", folder, name);
  EXPECT_EQ(folder, dir_ / "FIDO/NetMail");
}

TEST_F(NativePathTest, DropsDriveAndKeepsRelativePathsRelative) {
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  EXPECT_EQ(NativePath("FIDO\\NETMAIL"), "Fido/NetMail");
  EXPECT_EQ(NativePath("D:FIDO\\NETMAIL\\"), "Fido/NetMail");
  EXPECT_EQ(NativePath(".\\FIDO\\..\\FIDO\\NETMAIL.SQD"), "./Fido/../Fido/netmail.sqd");
  EXPECT_EQ(NativePath("C:\\"), "/");
  EXPECT_EQ(NativePath("\\\\TMP"), NativePath("\\TMP"));
  ASSERT_EQ(chdir("/"), 0);
}

TEST(NativePatternTest, SplitsFolderFromNamePattern) {
  TempDir dir;
  WriteFileBytes(dir / "Area/1.msg", "x");
  std::string folder, name;
  SplitNativePattern(dir.path() + "\\AREA\\*.MSG", folder, name);
  EXPECT_EQ(folder, dir / "Area");
  EXPECT_EQ(name, "*.MSG");
  SplitNativePattern("C:*.*", folder, name);
  EXPECT_EQ(folder, ".");
  EXPECT_EQ(name, "*.*");
  SplitNativePattern("C:\\LASTREAD", folder, name);
  EXPECT_EQ(folder, "/");
  EXPECT_EQ(name, "LASTREAD");
}

TEST(WildcardTest, MatchesLikeDos) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.MSG", "12.msg", true},
      {"*.MSG", "12.msgx", false},
      {"*.MSG", "12.MSG.bak", false},
      {"*.*", "lastread", true},
      {"*.*", "a.b.c", true},
      {"*", "x.y", true},
      {"?.MSG", "7.msg", true},
      {"?.MSG", "17.msg", false},
      {"NET*.SQ?", "netmail.sqd", true},
      {"LASTREAD", "LastRead", true},
      {"LASTREAD", "lastread2", false},
      {"", "a", false},
      {"A*B*C", "aXXbYYbZc", true},
      {"A*B*C", "aXXbYYbZ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WildcardMatches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
}

TEST(ClockTest, ReadsAPlausibleLocalTime) {
  ClockReading now = ReadLocalClock();
  EXPECT_GE(now.Year, 2024);
  EXPECT_GE(now.Month, 1);
  EXPECT_LE(now.Month, 12);
  EXPECT_GE(now.Day, 1);
  EXPECT_LE(now.Day, 31);
  EXPECT_LE(now.Hour, 23);
  EXPECT_LE(now.Minute, 59);
  EXPECT_LE(now.Second, 59);
  EXPECT_GE(now.Hundredths, 0);
  EXPECT_LE(now.Hundredths, 99);
}

}  // namespace
}  // namespace qf
