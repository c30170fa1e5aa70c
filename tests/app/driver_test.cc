// The real program on real configuration files: banner, usage, the failure
// table of the reader, the log's bytes, and the per-area lines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_util.h"

namespace qf {
namespace {

using test::FileIsThere;
using test::ListFolder;
using test::ReadFileBytes;
using test::RunQuillfer;
using test::RunResult;
using test::TempDir;
using test::WriteFileBytes;

const std::string Stamp =
    "\\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d\\d "
    "([01]\\d|2[0-3]):[0-5]\\d:[0-5]\\d";
const std::string Banner = "Quillfer/LNX 1.07, ";

// The console output as lines, without their ends.
std::vector<std::string> Lines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// A log record line: level, stamp, tag and text, CR LF.
std::string Record(char level, const std::string& tag, const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  auto quote = [](const std::string& t) { return std::regex_replace(t, special, R"(\$&)"); };
  return quote(std::string(1, level)) + " " + Stamp + " " + quote(tag) + " " + quote(text) + "\r\n";
}

class DriverTest : public ::testing::Test {
 protected:
  RunResult Run(const std::string& config) {
    WriteFileBytes(dir_ / "quillfer.cfg", config);
    return RunQuillfer({"quillfer.cfg"}, dir_.path());
  }
  void ExpectLog(const std::string& pattern) {
    const std::string bytes = ReadFileBytes(dir_ / "quillfer.log");
    EXPECT_TRUE(std::regex_match(bytes, std::regex(pattern))) << bytes;
  }

  TempDir dir_;
};

TEST_F(DriverTest, WithoutArgumentTheUsageLineEndsTheRunWithStatus0) {
  const RunResult result = RunQuillfer({}, dir_.path());
  EXPECT_EQ(result.exitStatus, 0);
  const std::vector<std::string> lines = Lines(result.output);
  ASSERT_EQ(lines.size(), 3u) << result.output;
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("Quillfer/LNX 1\\.07, .*Quillfer project.*"
                                                    "\\d\\d\\d\\d-\\d\\d-\\d\\d\\.")))
      << lines[0];
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "Usage: QUILLFER.EXE configname");
  EXPECT_TRUE(ListFolder(dir_.path()).empty());
}

TEST_F(DriverTest, AConfigurationThatCannotBeOpenedEndsTheRunWithStatus255) {
  RunResult result = RunQuillfer({"missing.cfg", "second"}, dir_.path());
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_TRUE(std::regex_search(
      result.output, std::regex("\nError: Unable to open missing\\.cfg, rc=[0-9a-f]{8}\r?\n$")))
      << result.output;

  ASSERT_EQ(mkdir((dir_ / "folder.cfg").c_str(), 0755), 0);
  result = RunQuillfer({"folder.cfg"}, dir_.path());
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_TRUE(
      std::regex_search(result.output, std::regex("\nError: unable to open folder\\.cfg\r?\n$")))
      << result.output;
}

// Reading from offset 0 of a process's own memory fails with an I/O error,
// the one read error a test can cause on any Linux.
TEST_F(DriverTest, AReadErrorInsideTheConfigurationIsRunTimeError100) {
  const RunResult result = RunQuillfer({"/proc/self/mem"}, dir_.path());
  EXPECT_EQ(result.exitStatus, 100) << result.output;
  EXPECT_TRUE(std::regex_search(result.output, std::regex(R"(\nError number 100 [^\n]*\r?\n)"
                                                          R"(I/O ERROR: Disk read error\.\r?\n$)")))
      << result.output;
}

TEST_F(DriverTest, MandatorySettingsAreCheckedAfterTheStartedLine) {
  struct Case {
    std::string config;
    std::string error;
  };
  const std::string noNetmail = "Path to netmail inbox not set. Please fix it.";
  const std::string noUser = "Please set some number in UserNumber, not ZERO.";
  const std::vector<Case> cases = {
      {"", noNetmail},
      {"  NETMAIL MINDENTED\nNETMAILMX\nTO A,MX\n", noNetmail},
      {"NETMAIL MX\nUSELASTREAD YES\n", noUser},
      {"NETMAIL MX\nUSELASTREAD YES\nUSERNUMBER 0\n", noUser},
      {"NETMAIL MX\nUSELASTREAD YES\nUSERNUMBER 12abc\n", noUser},
  };
  for (const Case& c : cases) {
    const RunResult result = Run(c.config + "LOG quillfer.log\n");
    EXPECT_EQ(result.exitStatus, 255) << c.config;
    EXPECT_EQ(Lines(result.output).back(), "Error: " + c.error) << result.output;
    ExpectLog("\r\n" + Record('>', "Quillfer/LNX 1.07", "started") +
              Record('!', "QF 1.07", "Error: " + c.error));
    ASSERT_EQ(unlink((dir_ / "quillfer.log").c_str()), 0);
  }
}

// An area of an unknown format ends the run right after its "Scanning "
// line, which shows the value the reader kept.
TEST_F(DriverTest, TheNetmailValueReachesTheScanAsTheReaderKeptIt) {
  struct Case {
    std::string lines;
    std::string areaId;
  };
  const std::vector<Case> cases = {
      {"netmail\txc:\\fido\\net;work", "XC:\\FIDO\\NET"},
      {"NETMAIL    xq   ; comment", "XQ"},
      {"  NETMAIL XINDENTED\nNETMAIL XJ\nNETMAIL XSECOND", "XJ"},
      {"NETMAIL X\xA0\xE0\xF1", "X\x80\x90\xF0"},
      {"USELASTREAD YES\nUSERNUMBER $1F\nNETMAIL XHEX", "XHEX"},
      {"USELASTREAD YES\nUSERNUMBER -1\nNETMAIL XMINUS", "XMINUS"},
  };
  for (const Case& c : cases) {
    const RunResult result = Run(c.lines + "\nLOG quillfer.log\n");
    EXPECT_EQ(result.exitStatus, 255) << c.lines;
    const std::vector<std::string> lines = Lines(result.output);
    ASSERT_EQ(lines.size(), 4u) << result.output;
    EXPECT_EQ(lines[2], "Scanning " + c.areaId.substr(1));
    EXPECT_EQ(lines[3], "Error: unable to open messagebase - " + c.areaId);
    ExpectLog("\r\n" + Record('>', "Quillfer/LNX 1.07", "started") +
              Record(' ', "QF 1.07", "Scanning " + c.areaId.substr(1)) +
              Record('!', "QF 1.07", "Error: unable to open messagebase - " + c.areaId));
    ASSERT_EQ(unlink((dir_ / "quillfer.log").c_str()), 0);
  }
}

// Beyond the hundredth entry nothing is stored: the run ends naming the
// keyword and the limit, also when the LOG line comes after the surplus.
TEST_F(DriverTest, AHundredAndFirstListEntryEndsTheRun) {
  const std::vector<std::pair<std::string, std::string>> keywords = {
      {"NETMAIL", "NETMAIL XA"},         {"TO", "TO NAME,MX"},
      {"FROM", "FROM NAME,MX"},          {"TOADDR", "TOADDR 1:2/3,MX"},
      {"FROMADDR", "FROMADDR 1:2/3,MX"}, {"NOT_TOUCH", "NOT_TOUCH NAME"}};
  for (const auto& [keyword, line] : keywords) {
    std::string config = keyword == "NETMAIL" ? "" : "NETMAIL XA\n";
    for (int i = 0; i < 101; ++i) config += line + "\n";
    const RunResult result = Run(config + "LOG quillfer.log\n");
    const std::string error = "Too many " + keyword + " lines, at most 100 are allowed.";
    EXPECT_EQ(result.exitStatus, 255) << keyword;
    EXPECT_EQ(Lines(result.output).back(), "Error: " + error) << result.output;
    ExpectLog("\r\n" + Record('>', "Quillfer/LNX 1.07", "started") +
              Record('!', "QF 1.07", "Error: " + error));
    ASSERT_EQ(unlink((dir_ / "quillfer.log").c_str()), 0);
  }
}

TEST_F(DriverTest, EveryRunAppendsItsOwnSectionToTheLog) {
  Run("NETMAIL XA\nLOG quillfer.log\n");
  const std::string first = ReadFileBytes(dir_ / "quillfer.log");
  Run("LOG quillfer.log\n");
  const std::string both = ReadFileBytes(dir_ / "quillfer.log");
  ASSERT_GT(both.size(), first.size());
  EXPECT_EQ(both.substr(0, first.size()), first);
  ExpectLog("\r\n" + Record('>', "Quillfer/LNX 1.07", "started") +
            Record(' ', "QF 1.07", "Scanning A") +
            Record('!', "QF 1.07", "Error: unable to open messagebase - XA") + "\r\n" +
            Record('>', "Quillfer/LNX 1.07", "started") +
            Record('!', "QF 1.07", "Error: Path to netmail inbox not set. Please fix it."));
}

TEST_F(DriverTest, WithoutLogNoFileIsWrittenAndTheConsoleIsTheSame) {
  const RunResult result = Run("NETMAIL XA\nLOG \n");
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(ListFolder(dir_.path()), std::vector<std::string>{"quillfer.cfg"});
  const std::vector<std::string> lines = Lines(result.output);
  ASSERT_EQ(lines.size(), 4u) << result.output;
  EXPECT_EQ(lines[2], "Scanning A");
  EXPECT_EQ(lines[3], "Error: unable to open messagebase - XA");
}

// A log that exists but cannot be appended to is warned about once, every
// line that cannot be written warns, and the run goes on.
TEST_F(DriverTest, AnUnwritableLogWarnsAndTheRunGoesOn) {
  ASSERT_EQ(mkdir((dir_ / "logdir").c_str(), 0755), 0);
  const RunResult result = Run("NETMAIL XA\nLOG logdir\n");
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(
      Lines(result.output),
      (std::vector<std::string>{
          Lines(result.output)[0], "", "Warning: Unable to create file \"LOGDIR\"",
          "Warning: Unable to write to file LOGDIR", "Warning: Unable to write to file LOGDIR",
          "Warning: Unable to write to file LOGDIR", "Scanning A",
          "Warning: Unable to write to file LOGDIR", "Error: unable to open messagebase - XA"}));
  EXPECT_TRUE(ListFolder(dir_ / "logdir").empty());
}

TEST_F(DriverTest, ANormalRunScansEveryAreaInOrderAndEndsWithTheLeakLine) {
  ASSERT_EQ(mkdir((dir_ / "first").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir_ / "second").c_str(), 0755), 0);
  const RunResult result = Run("NETMAIL MFIRST\nNETMAIL Msecond\nLOG Quillfer.Log\n");
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  std::vector<std::string> lines = Lines(result.output);
  lines.erase(std::remove(lines.begin(), lines.end(), ""), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{lines[0], "Scanning FIRST", "Nothing to scan !",
                                             "Scanning SECOND", "Nothing to scan !"}));
  EXPECT_FALSE(FileIsThere(dir_ / "Quillfer.Log"));
  ExpectLog("\r\n" + Record('>', "Quillfer/LNX 1.07", "started") +
            Record(' ', "QF 1.07", "Scanning FIRST") + Record(' ', "QF 1.07", "Nothing to scan !") +
            Record(' ', "QF 1.07", "Scanning SECOND") +
            Record(' ', "QF 1.07", "Nothing to scan !") + "i " + Stamp +
            " QF 1\\.07 Memory leak is -?\\d+ bytes\\.\r\n");
}

}  // namespace
}  // namespace qf
