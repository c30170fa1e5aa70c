// The log object on real files: the time stamp, the record lines, appending,
// and a log that cannot be opened.
#include "log/log_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "support/test_util.h"

namespace qf {
namespace {

using test::FileIsThere;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

const char* const StampPattern =
    "\\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d\\d "
    "([01]\\d|2[0-3]):[0-5]\\d:[0-5]\\d";

TEST(LogTimeStamp, FormatsEveryFieldWithTwoDigits) {
  struct Case {
    ClockReading clock;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{2000, 1, 1, 0, 0, 0, 0}, "01 Jan 00 00:00:00"},
      {{1999, 12, 31, 23, 59, 59, 99}, "31 Dec 99 23:59:59"},
      {{2000, 5, 4, 9, 5, 7, 0}, "04 May 00 09:05:07"},
      {{2026, 10, 15, 12, 30, 45, 0}, "15 Oct 26 12:30:45"},
      {{1980, 2, 29, 1, 2, 3, 0}, "29 Feb 80 01:02:03"},
      {{2107, 7, 9, 0, 0, 0, 0}, "09 Jul 10 00:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatLogTimeStamp(c.clock), c.expected);
  EXPECT_TRUE(std::regex_match(LogTimeStamp(), std::regex(StampPattern))) << LogTimeStamp();
}

TEST(LogFile, WritesAnEmptyLineThenRecordsEndedByCrLf) {
  TempDir dir;
  const std::string name = dir / "quillfer.log";
  {
    LogFile log(name, true, true);
    log.LogOnly('>', "Quillfer/LNX 1.07", "started");
    log.LogOnly(' ', "QF 1.07", "blank level");
    log.LogOnly('i', "QF 1.07", "Memory leak is 0 bytes.");
    log.WriteRaw("raw text");
    log.LogWarning("QF 1.07", "careful");
    // Each line is on disk before the call returns.
    EXPECT_EQ(ReadFileBytes(name).substr(0, 4), "\r\n> ");
  }
  const std::string s = StampPattern;
  const std::regex expected(
      "\r\n"
      "> " +
      s +
      " Quillfer/LNX 1.07 started\r\n"
      "  " +
      s +
      " QF 1.07 blank level\r\n"
      "i " +
      s +
      " QF 1.07 Memory leak is 0 bytes\\.\r\n"
      "raw text\r\n"
      "\\? " +
      s + " QF 1.07 Warning: careful\r\n");
  const std::string bytes = ReadFileBytes(name);
  EXPECT_TRUE(std::regex_match(bytes, expected)) << bytes;
}

TEST(LogFile, AppendsToAnExistingLog) {
  TempDir dir;
  const std::string name = dir / "old.log";
  WriteFileBytes(name, "earlier run\r\n");
  {
    LogFile log(name, true, true);
    log.LogOnly('*', "QF 1.07", "second");
  }
  const std::string bytes = ReadFileBytes(name);
  EXPECT_EQ(bytes.substr(0, 15), "earlier run\r\n\r\n");
  EXPECT_TRUE(std::regex_match(
      bytes.substr(15), std::regex("\\* " + std::string(StampPattern) + " QF 1.07 second\r\n")))
      << bytes;
}

TEST(LogFile, DisabledTouchesNoFile) {
  TempDir dir;
  {
    LogFile log(dir / "never.log", false, false);
    log.LogOnly('>', "QF 1.07", "nowhere");
    log.LogAndShow(' ', "QF 1.07", "console only");
  }
  EXPECT_FALSE(FileIsThere(dir / "never.log"));
  EXPECT_TRUE(test::ListFolder(dir.path()).empty());
}

TEST(LogFile, AnExistingLogThatCannotBeAppendedToIsNeverRecreated) {
  TempDir dir;
  const std::string folder = dir / "folder.log";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  {
    LogFile log(folder, true, true);
    log.LogOnly('>', "QF 1.07", "lost");
    EXPECT_TRUE(log.Enabled);
  }
  EXPECT_TRUE(test::ListFolder(folder).empty());
}

TEST(LogFile, AReadOnlyLogKeepsItsHistory) {
  if (geteuid() == 0) GTEST_SKIP() << "file permissions do not bind root";
  TempDir dir;
  const std::string readOnly = dir / "readonly.log";
  WriteFileBytes(readOnly, "history\r\n");
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  {
    LogFile log(readOnly, true, true);
    log.LogOnly('>', "QF 1.07", "lost");
  }
  EXPECT_EQ(ReadFileBytes(readOnly), "history\r\n");
}

}  // namespace
}  // namespace qf
