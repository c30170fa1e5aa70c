// The real program on real configuration files: banner, usage, the failure
// table of the reader, the log's bytes, and the per-area lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "app/product.h"
#include "io/platform_word.h"
#include "support/test_util.h"

namespace qf {
namespace {

using test::FileIsThere;
using test::ListFolder;
using test::MaskLogStamps;
using test::ReadFileBytes;
using test::RunQuillfer;
using test::RunResult;
using test::TempDir;
using test::WriteFileBytes;

// The console output as lines, without their ends.
std::vector<std::string> Lines(const std::string& output) {
  // getline adds no empty last element for output that ends with a newline, so a count of 3 in the
  // tests means banner, blank line and message. The \r is cut so that CRLF output compares equal.
  // Empty output gives an empty vector.
  std::vector<std::string> lines;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// A log record line as MaskLogStamps shows it.
std::string Record(char level, const std::string& tag, const std::string& text) {
  return std::string(1, level) + " <stamp> " + tag + " " + text + "\r\n";
}

// The opening record of a run carries the whole product line as its tag, while the records after
// it carry the short QF 1.07.
const std::string Started = Record('>', ProductLine(), "started");

// A fatal error is logged in the same words the console shows, prefix included, so tests pass only
// the text after "Error: ".
std::string Fatal(const std::string& text) { return Record('!', "QF 1.07", "Error: " + text); }

// Runs the program inside a temporary folder, which is new for each test because googletest builds
// a fresh fixture every time. Within one test the folder persists: Run overwrites quillfer.cfg but
// leaves the log, to which the program appends. Loops that check the log therefore delete it after
// each case, so that it can be compared whole.
class DriverTest : public ::testing::Test {
 protected:
  RunResult Run(const std::string& config) {
    WriteFileBytes(dir_ / "quillfer.cfg", config);
    return RunQuillfer({"quillfer.cfg"}, dir_.path());
  }
  std::string Log() { return MaskLogStamps(ReadFileBytes(dir_ / "quillfer.log")); }

  TempDir dir_;
};

TEST_F(DriverTest, WithoutArgumentTheUsageLineEndsTheRunWithStatus0) {
  const RunResult result = RunQuillfer({}, dir_.path());
  EXPECT_EQ(result.exitStatus, 0);
  const std::vector<std::string> lines = Lines(result.output);
  ASSERT_EQ(lines.size(), 3u) << result.output;
  // The product line, then a notice naming the project and the build date.
  const std::string& banner = lines[0];
  EXPECT_EQ(banner.substr(0, ProductLine().size() + 2), ProductLine() + ", ") << banner;
  EXPECT_NE(banner.find("Quillfer project"), std::string::npos) << banner;
  ASSERT_GE(banner.size(), 12u);
  // The banner ends with a ten-character date and a full stop, as in 2024-03-05., so the date
  // starts 11 characters from the end. The size check above keeps this unsigned subtraction from
  // wrapping.
  const std::string date = banner.substr(banner.size() - 11, 10);
  EXPECT_EQ(date.find_first_not_of("0123456789-"), std::string::npos) << banner;
  EXPECT_EQ(date[4], '-');
  EXPECT_EQ(banner.back(), '.');
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "Usage: " + UsageName(QF_PROGRAM) + " configname");
  EXPECT_TRUE(ListFolder(dir_.path()).empty());
}

TEST_F(DriverTest, HelpAndVersionPrintWithoutBannerAndEndWithStatus0) {
  for (const char* version : {"--version", "-V", "-q"}) {
    // The -q entry stands for the pair -q -V; the other two have - or V as their second character
    // and go alone. The version line must still appear in quiet mode.
    const std::vector<std::string> args = version[1] == 'q' ? std::vector<std::string>{"-q", "-V"}
                                                            : std::vector<std::string>{version};
    RunResult result = RunQuillfer(args, dir_.path());
    EXPECT_EQ(result.exitStatus, 0) << version;
    EXPECT_EQ(result.output, ProductLine() + "\n") << version;
  }

  // Help wins in each of these mixtures: with a configuration name after it, behind --version, and
  // under --quiet.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                               {"-h"},
                                               {"--help", "quillfer.cfg"},
                                               {"--version", "--help"},
                                               {"--quiet", "-h"}}) {
    const RunResult result = RunQuillfer(args, dir_.path());
    EXPECT_EQ(result.exitStatus, 0);
    const std::vector<std::string> lines = Lines(result.output);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Usage: " + UsageName(QF_PROGRAM) + " [option] configname");
    // The blanks around each option make the match exact: the last one can be found only at an
    // entry for the bare two dashes, not at --check or --dry-run.
    for (const std::string option : {"  --check ", "  --dry-run ", "  -q, --quiet ",
                                     "  -h, --help ", "  -V, --version ", "  -- "}) {
      EXPECT_NE(result.output.find(option), std::string::npos) << option;
    }
  }
  EXPECT_TRUE(ListFolder(dir_.path()).empty());
}

// A refused command line reads no configuration: the one here would move
// the message. Options without a name get the usage line too (a crontab
// line whose name came out empty must not end well in silence).
TEST_F(DriverTest, UnknownOrMisplacedOptionsAreRefusedWithStatus255) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
    bool usage = false;
  };
  const std::vector<Case> cases = {
      {{"--foo"}, "unknown option --foo (see --help)"},
      {{"--foo", "quillfer.cfg"}, "unknown option --foo (see --help)"},
      {{"-x", "quillfer.cfg"}, "unknown option -x (see --help)"},
      {{"--Help", "quillfer.cfg"}, "unknown option --Help (see --help)"},
      {{"--dry-run"}, "--dry-run needs a configuration file name", true},
      {{"--check"}, "--check needs a configuration file name", true},
      {{"-q"}, "--quiet needs a configuration file name", true},
      {{"--quiet", "--"}, "--quiet needs a configuration file name", true},
      {{"--check", "--dry-run", "quillfer.cfg"}, "--check and --dry-run cannot be used together"},
      {{"quillfer.cfg", "--dry-run"},
       "options go in front of the configuration file name: --dry-run"},
      {{"quillfer.cfg", "--help"}, "options go in front of the configuration file name: --help"},
      {{"quillfer.cfg", "second", "--x"},
       "options go in front of the configuration file name: --x"},
  };
  WriteFileBytes(dir_ / "netmail/1.msg", std::string(190, '\0') + "Hi\r" + std::string(1, '\0'));
  WriteFileBytes(dir_ / "netmail/2.msg", std::string(190, '\0') + "Hi\r" + std::string(1, '\0'));
  WriteFileBytes(dir_ / "quillfer.cfg",
                 "NETMAIL MNETMAIL\nFROM *,KILL\nPRIORITY FROM\nLOG quillfer.log\n");
  for (const Case& c : cases) {
    const RunResult result = RunQuillfer(c.args, dir_.path());
    EXPECT_EQ(result.exitStatus, 255) << c.args[0];
    std::vector<std::string> lines = Lines(result.output);
    if (c.usage && !lines.empty() && lines[0].starts_with("Usage: ")) {
      // Quiet: the banner is left out.
      lines.insert(lines.begin(), {ProductLine() + ", ", ""});
    }
    ASSERT_EQ(lines.size(), c.usage ? 4u : 3u) << result.output;
    EXPECT_EQ(lines[0].substr(0, ProductLine().size() + 2), ProductLine() + ", ");
    if (c.usage) {
      EXPECT_EQ(lines[2], "Usage: " + UsageName(QF_PROGRAM) + " [option] configname");
      lines.erase(lines.begin() + 2);
    }
    EXPECT_EQ(lines[2], "Error: " + c.error);
    EXPECT_EQ(ListFolder(dir_.path()), (std::vector<std::string>{"netmail", "quillfer.cfg"}));
    EXPECT_EQ(ListFolder(dir_ / "netmail"), (std::vector<std::string>{"1.msg", "2.msg"}));
  }
}

TEST_F(DriverTest, TwoDashesEndTheOptions) {
  WriteFileBytes(dir_ / "--odd.cfg", "LOG quillfer.log\n");
  // After the two dashes --odd.cfg is taken as a file name, and even --ignored behind it is not
  // refused. The file sets only LOG, so the error about the missing inbox together with the log
  // record proves that it was read.
  const RunResult result = RunQuillfer({"--", "--odd.cfg", "--ignored"}, dir_.path());
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(Lines(result.output).back(), "Error: Path to netmail inbox not set. Please fix it.");
  EXPECT_EQ(Log(), "\r\n" + Started + Fatal("Path to netmail inbox not set. Please fix it."));
}

// The error names the file and says why the system refused it, in words.
TEST_F(DriverTest, AConfigurationThatCannotBeOpenedEndsTheRunWithStatus255) {
  ASSERT_TRUE(test::MakeFolder(dir_ / "folder.cfg"));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"missing.cfg", "Error: Unable to open missing.cfg (no such file)"},
      {"folder.cfg", "Error: unable to open folder.cfg (not a file)"},
  };
  for (const auto& [name, error] : cases) {
    const RunResult result = RunQuillfer({name, "second"}, dir_.path());
    EXPECT_EQ(result.exitStatus, 255) << name;
    EXPECT_EQ(Lines(result.output).back(), error) << result.output;
  }
}

// Reading from offset 0 of a process's own memory fails with an I/O error,
// the one read error a test can cause on any Linux.
TEST_F(DriverTest, AReadErrorInsideTheConfigurationIsRunTimeError100) {
  const RunResult result = RunQuillfer({"/proc/self/mem"}, dir_.path());
  EXPECT_EQ(result.exitStatus, 100) << result.output;
  const std::vector<std::string> lines = Lines(result.output);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2].substr(0, 17), "Error number 100 ") << result.output;
  EXPECT_EQ(lines.back(), "I/O ERROR: Disk read error.");
}

// The lines passed over are told first: they are often why a setting is
// missing.
TEST_F(DriverTest, MandatorySettingsAreCheckedAfterTheStartedLine) {
  struct Case {
    std::string config;
    std::string error;
    std::string warning;  // "" for none
  };
  const std::string noNetmail = "Path to netmail inbox not set. Please fix it.";
  const std::string noUser = "Please set some number in UserNumber, not ZERO.";
  const std::vector<Case> cases = {
      {"", noNetmail, ""},
      {"  NETMAIL MINDENTED\nNETMAILMX\nTO A,MX\n", noNetmail,
       "2 lines of quillfer.cfg were passed over (run " + UsageName(QF_PROGRAM) +
           " --check quillfer.cfg)"},
      {"NETMAIL MX\nUSELASTREAD YES\n", noUser, ""},
      {"NETMAIL MX\nUSELASTREAD YES\nUSERNUMBER 0\n", noUser, ""},
      {"NETMAIL MX\nUSELASTREAD YES\nUSERNUMBER 12abc\n", noUser, ""},
  };
  for (const Case& c : cases) {
    const RunResult result = Run(c.config + "LOG quillfer.log\n");
    EXPECT_EQ(result.exitStatus, 255) << c.config;
    std::vector<std::string> expected = {"Error: " + c.error};
    if (!c.warning.empty()) expected.insert(expected.begin(), "Warning: " + c.warning);
    const std::vector<std::string> lines = Lines(result.output);
    EXPECT_EQ(std::vector<std::string>(lines.end() - std::min(lines.size(), expected.size()),
                                       lines.end()),
              expected)
        << result.output;
    const std::string warned =
        c.warning.empty() ? "" : Record('?', "QF 1.07", "Warning: " + c.warning);
    EXPECT_EQ(Log(), "\r\n" + Started + warned + Fatal(c.error));
    ASSERT_EQ(unlink((dir_ / "quillfer.log").c_str()), 0);
  }
}

// The refusal at the start of a run of a netmail area whose format letter
// is unknown, after the line's number and text.
std::string UnknownLetter(const std::string& areaId) {
  return ": a run stops here: unable to open messagebase - " + areaId + " (unknown format letter)";
}

// An area of an unknown format ends the run before any area is walked,
// naming the value the reader kept.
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
  const std::string passedOver = "Warning: 1 line of quillfer.cfg was passed over (run " +
                                 UsageName(QF_PROGRAM) + " --check quillfer.cfg)";
  for (const Case& c : cases) {
    const RunResult result = Run(c.lines + "\nLOG quillfer.log\n");
    EXPECT_EQ(result.exitStatus, 255) << c.lines;
    std::vector<std::string> lines = Lines(result.output);
    // The indented line is passed over, and said so ahead of the error.
    const bool indented = c.lines[0] == ' ';
    if (indented && lines.size() == 4 && lines[2] == passedOver) lines.erase(lines.begin() + 2);
    ASSERT_EQ(lines.size(), 3u) << result.output;
    EXPECT_EQ(lines[2].rfind("Error: line "), 0u) << lines[2];
    EXPECT_TRUE(lines[2].size() > UnknownLetter(c.areaId).size() &&
                lines[2].substr(lines[2].size() - UnknownLetter(c.areaId).size()) ==
                    UnknownLetter(c.areaId))
        << lines[2];
    EXPECT_EQ(Log(), "\r\n" + Started +
                         (indented ? Record('?', "QF 1.07", passedOver) : std::string()) +
                         Fatal(lines[2].substr(7)));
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
    // The other keywords get one NETMAIL line first; for NETMAIL the repeated lines are enough. XA
    // has an unknown format letter, so if the 101st entry were let through, the run would end with
    // a different error.
    std::string config = keyword == "NETMAIL" ? "" : "NETMAIL XA\n";
    for (int i = 0; i < 101; ++i) config += line + "\n";
    const RunResult result = Run(config + "LOG quillfer.log\n");
    const std::string error = "Too many " + keyword + " lines, at most 100 are allowed.";
    EXPECT_EQ(result.exitStatus, 255) << keyword;
    EXPECT_EQ(Lines(result.output).back(), "Error: " + error) << result.output;
    EXPECT_EQ(Log(), "\r\n" + Started + Fatal(error));
    ASSERT_EQ(unlink((dir_ / "quillfer.log").c_str()), 0);
  }
}

TEST_F(DriverTest, EveryRunAppendsItsOwnSectionToTheLog) {
  Run("NETMAIL XA\nLOG quillfer.log\n");
  const std::string first = ReadFileBytes(dir_ / "quillfer.log");
  Run("LOG quillfer.log\n");
  const std::string both = ReadFileBytes(dir_ / "quillfer.log");
  ASSERT_GT(both.size(), first.size());
  // Compared without masking, so the second run must leave every byte of the first section as it
  // was, time stamps included.
  EXPECT_EQ(both.substr(0, first.size()), first);
  EXPECT_EQ(Log(), "\r\n" + Started + Fatal("line 1 `NETMAIL XA`" + UnknownLetter("XA")) + "\r\n" +
                       Started + Fatal("Path to netmail inbox not set. Please fix it."));
}

TEST_F(DriverTest, WithoutLogNoFileIsWrittenAndTheConsoleIsTheSame) {
  // LOG with no value counts as no log: only the configuration is in the folder afterwards.
  const RunResult result = Run("NETMAIL XA\nLOG \n");
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(ListFolder(dir_.path()), std::vector<std::string>{"quillfer.cfg"});
  const std::vector<std::string> lines = Lines(result.output);
  ASSERT_EQ(lines.size(), 3u) << result.output;
  EXPECT_EQ(lines[2], "Error: line 1 `NETMAIL XA`" + UnknownLetter("XA"));
}

// A log that exists but cannot be appended to is warned about once, every
// line that cannot be written warns, and the run goes on.
TEST_F(DriverTest, AnUnwritableLogWarnsAndTheRunGoesOn) {
  ASSERT_TRUE(test::MakeFolder(dir_ / "logdir"));
  const RunResult result = Run("NETMAIL XA\nLOG logdir\n");
  EXPECT_EQ(result.exitStatus, 255);
  const std::vector<std::string> lines = Lines(result.output);
  ASSERT_EQ(lines.size(), 4u) << result.output;
  EXPECT_EQ(lines[3], "Error: line 1 `NETMAIL XA`" + UnknownLetter("XA"));
  // The warning names the folder by its full name, as this system has it,
  // and why it is no log.
  std::string warning = lines[2];
  for (char& c : warning) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(warning.rfind("warning: unable to create file \"", 0), 0u) << lines[2];
  EXPECT_NE(warning.find("logdir\" ("), std::string::npos) << lines[2];
  EXPECT_EQ(warning.back(), ')') << lines[2];
  EXPECT_EQ(lines[1], "");
  EXPECT_TRUE(ListFolder(dir_ / "logdir").empty());
}

TEST_F(DriverTest, ANormalRunScansEveryAreaInOrderAndEndsWithTheLeakLine) {
  ASSERT_TRUE(test::MakeFolder(dir_ / "first"));
  ASSERT_TRUE(test::MakeFolder(dir_ / "second"));
  const RunResult result = Run("NETMAIL MFIRST\nNETMAIL Msecond\nLOG Quillfer.Log\n");
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  std::vector<std::string> lines = Lines(result.output);
  // Blank lines are dropped, so their number and place are not tested here. The list that remains
  // has no leak line: that one goes to the log alone.
  lines.erase(std::remove(lines.begin(), lines.end(), ""), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{lines[0], "Scanning FIRST", "Nothing to scan !",
                                             "Scanning SECOND", "Nothing to scan !"}));
  const std::vector<std::string> names = ListFolder(dir_.path());
  EXPECT_EQ(std::count(names.begin(), names.end(), test::NewFileName("QUILLFER.LOG")), 1);
  const std::string log = Log();
  const std::string leak = "i <stamp> QF 1.07 Memory leak is ";
  // Everything before the last leak line is compared exactly, while the figure after it is checked
  // only for its form.
  const size_t at = log.rfind(leak);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.substr(0, at), "\r\n" + Started + Record(' ', "QF 1.07", "Scanning FIRST") +
                                   Record(' ', "QF 1.07", "Nothing to scan !") +
                                   Record(' ', "QF 1.07", "Scanning SECOND") +
                                   Record(' ', "QF 1.07", "Nothing to scan !"));
  // The figure is diagnostic: any signed decimal number.
  const std::string figure = log.substr(at + leak.size());
  // The ending checked next is 9 characters long with its CRLF, so a longer string has at least
  // one character of the number in front of it.
  ASSERT_GT(figure.size(), 9u) << log;
  EXPECT_EQ(figure.substr(figure.size() - 9), " bytes.\r\n");
  const std::string digits = figure.substr(figure[0] == '-' ? 1 : 0, figure.size() - 9);
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << figure;
}

}  // namespace
}  // namespace qf
