// The log object on real files: the time stamp, the record lines, appending,
// and a log that cannot be opened.
#include "log/log_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/test_util.h"

namespace qf {
namespace {

using test::FileIsThere;
using test::IsLogTimeStamp;
using test::MaskLogStamps;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// The last field of the reading, 99 in the second row, does not show in the stamp, which ends at
// the seconds. The 2107 row expects the year 10, not 07, so a plain remainder by 100 would fail
// it.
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
  EXPECT_TRUE(IsLogTimeStamp(LogTimeStamp())) << LogTimeStamp();
}

TEST(LogFile, WritesAnEmptyLineThenRecordsEndedByCrLf) {
  TempDir dir;
  const std::string name = dir / "quillfer.log";
  {
    LogFile log(name, true, true);
    log.LogOnly('>', "Quillfer/LNX 1.07", "started");
    // A blank level still takes its column, so this record starts with two spaces: the level and
    // the separator before the stamp.
    log.LogOnly(' ', "QF 1.07", "blank level");
    log.LogOnly('i', "QF 1.07", "Memory leak is 0 bytes.");
    log.WriteRaw("raw text");
    log.LogWarning("QF 1.07", "careful");
    // Each line is on disk before the call returns.
    EXPECT_EQ(ReadFileBytes(name).substr(0, 4), "\r\n> ");
  }
  EXPECT_EQ(MaskLogStamps(ReadFileBytes(name)),
            "\r\n"
            "> <stamp> Quillfer/LNX 1.07 started\r\n"
            "  <stamp> QF 1.07 blank level\r\n"
            "i <stamp> QF 1.07 Memory leak is 0 bytes.\r\n"
            "raw text\r\n"
            "? <stamp> QF 1.07 Warning: careful\r\n");
}

// The stamp of a line is read again once the clock's second has moved on.
TEST(LogFile, ALineOfALaterSecondHasItsOwnStamp) {
  TempDir dir;
  const std::string name = dir / "quillfer.log";
  {
    LogFile log(name, true, true);
    log.LogOnly('*', "QF 1.07", "first");
    // This is read after the first record was written, so it is that record's second or a later
    // one. Waiting for another second then makes the next stamp differ, even if the second turned
    // between the two calls.
    const int64_t first = ReadClockSecond();
    while (ReadClockSecond() == first) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    log.LogOnly('*', "QF 1.07", "second");
  }
  const std::string bytes = ReadFileBytes(name);
  // CR LF and the first record's star and space take offsets 0 to 3, so a search from 4 finds the
  // second record. A stamp has 18 characters, as in 01 Jan 00 00:00:00.
  const size_t second = bytes.find("* ", 4);
  ASSERT_NE(second, std::string::npos) << bytes;
  const std::string stampOne = bytes.substr(4, 18);
  const std::string stampTwo = bytes.substr(second + 2, 18);
  EXPECT_TRUE(IsLogTimeStamp(stampOne)) << bytes;
  EXPECT_TRUE(IsLogTimeStamp(stampTwo)) << bytes;
  EXPECT_NE(stampOne, stampTwo) << bytes;
}

TEST(LogFile, AGroupIsWrittenWholeAtItsEnd) {
  TempDir dir;
  const std::string name = dir / "quillfer.log";
  {
    LogFile log(name, true, true);
    {
      // The group ends when this object leaves the inner block. The log is still open at the
      // comparison after it, so the lines seen there come from the end of the group, not from
      // closing the log.
      LogGroup group(log);
      log.LogOnly('+', "QF 1.07", "first");
      log.LogWarning("QF 1.07", "second");
      EXPECT_EQ(ReadFileBytes(name), "\r\n") << "held until the group ends";
    }
    EXPECT_EQ(MaskLogStamps(ReadFileBytes(name)),
              "\r\n+ <stamp> QF 1.07 first\r\n? <stamp> QF 1.07 Warning: second\r\n");
  }
}

// The death test runs in a process of its own (on Windows one that runs the
// test again from its start), so the log has a name both processes share.
TEST(LogFile, AFatalRecordComesAfterTheLinesOfAnOpenGroup) {
  const std::string name = testing::TempDir() + "qf-log-group-fatal.log";
  // Logs are appended to, so a file left by an earlier, broken run would spoil the comparison.
  std::remove(name.c_str());
  EXPECT_EXIT(
      {
        LogFile log(name, true, true);
        log.BeginGroup();
        log.LogOnly('-', "QF 1.07", "held");
        log.LogFatal("QF 1.07", "stop");
      },
      testing::ExitedWithCode(255), "");
  // The child never ended its group: the fatal record itself has to push out the held line first,
  // before the process exits with 255.
  EXPECT_EQ(MaskLogStamps(ReadFileBytes(name)),
            "\r\n- <stamp> QF 1.07 held\r\n! <stamp> QF 1.07 Error: stop\r\n");
  std::remove(name.c_str());
}

TEST(LogFile, AppendsToAnExistingLog) {
  TempDir dir;
  const std::string name = dir / "old.log";
  WriteFileBytes(name, "earlier run\r\n");
  {
    LogFile log(name, true, true);
    log.LogOnly('*', "QF 1.07", "second");
  }
  // The earlier bytes stay, and the empty line written at the start of a run separates them from
  // the new record.
  EXPECT_EQ(MaskLogStamps(ReadFileBytes(name)), "earlier run\r\n\r\n* <stamp> QF 1.07 second\r\n");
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
  // A folder under the log's name makes the append fail although the name exists.
  const std::string folder = dir / "folder.log";
  ASSERT_TRUE(test::MakeFolder(folder));
  {
    LogFile log(folder, true, true);
    log.LogOnly('>', "QF 1.07", "lost");
    // Enabled stays true although the line could not be stored, and the call above returns
    // normally.
    EXPECT_TRUE(log.Enabled);
  }
  EXPECT_TRUE(test::ListFolder(folder).empty());
}

}  // namespace
}  // namespace qf
