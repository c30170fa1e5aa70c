/*
 * Pins down the run-time error report, both its text and the way a dying process delivers it. The
 * first tests call the report functions directly and compare strings. Raising an error ends the
 * process, so the later ones start the raise_error program through Raise, and ExpectReport checks
 * its exit status and its whole output. MatchesPattern allows for the parts that a test cannot
 * know beforehand, a source line or a crash address.
 */
#include "log/fatal_error.h"

#include <gtest/gtest.h>

#include <cctype>

#include "support/test_util.h"

namespace qf {
namespace {

TEST(FatalErrorReportTest, ClassAndTextByNumber) {
  // The numbers sit on both sides of the class limits: 18 and 19, 99 and 100, 106 and 107, 149 and
  // 150, 162 and 163, 199 and 200, 216 and 217. Inside the DOS class an unassigned number such as
  // 7 keeps the class and reads "Unknown Error."; outside the classes only the bare number is
  // given.
  struct {
    int number;
    const char* second;  // the line after "Error number NNN at 0000ABCD"
  } cases[] = {
      {1, "DOS ERROR: Invalid function number."},
      {5, "DOS ERROR: File access denied."},
      {7, "DOS ERROR: Unknown Error."},
      {8, "DOS ERROR: Unknown Error."},
      {13, "DOS ERROR: Unknown Error."},
      {18, "DOS ERROR: No More Files."},
      {100, "I/O ERROR: Disk read error."},
      {106, "I/O ERROR: Invalid numeric format."},
      {150, "CRITICAL ERROR: Disk is write-protected."},
      {162, "CRITICAL ERROR: Hardware failure."},
      {200, "CRITICAL ERROR: Division by zero."},
      {203, "CRITICAL ERROR: Heap overflow error."},
      {216, "CRITICAL ERROR: General Protection fault."},
      {0, "Runtime error 0"},
      {19, "Runtime error 19"},
      {99, "Runtime error 99"},
      {107, "Runtime error 107"},
      {149, "Runtime error 149"},
      {163, "Runtime error 163"},
      {199, "Runtime error 199"},
      {217, "Runtime error 217"},
      {1000, "Runtime error 1000"},
  };
  for (const auto& c : cases) {
    char first[64];
    // Three digits are a minimum: 5 prints as 005, while 1000 keeps all four.
    std::snprintf(first, sizeof first, "Error number %03d at 0000ABCD\r\n", c.number);
    EXPECT_EQ(FatalErrorReportAt(c.number, 0xABCD), std::string(first) + c.second + "\r\n");
  }
}

TEST(FatalErrorReportTest, SourceLineWithThousandsGrouped) {
  // 999 and 1234 lie on the two sides of the first comma. The last value is the largest uint32_t
  // and would turn negative in a signed 32-bit conversion.
  struct {
    uint32_t line;
    const char* text;
  } cases[] = {{7, "7"},
               {999, "999"},
               {1234, "1,234"},
               {100000, "100,000"},
               {1000000, "1,000,000"},
               {4294967295u, "4,294,967,295"}};
  for (const auto& c : cases) {
    EXPECT_EQ(FatalErrorReport(5, "config.cc", c.line),
              std::string("Error number 005 in config.cc, line ") + c.text +
                  "\r\nDOS ERROR: File access denied.\r\n");
  }
  EXPECT_EQ(FatalErrorReportAt(217, 0xDEADBEEF),
            "Error number 217 at DEADBEEF\r\nRuntime error 217\r\n");
  // A file name of 300 characters is cut to 255, and the line number must still follow it.
  EXPECT_EQ(FatalErrorReport(100, std::string(300, 'f'), 1),
            "Error number 100 in " + std::string(255, 'f') +
                ", line 1\r\nI/O ERROR: Disk read error.\r\n");
}

test::RunResult Raise(const std::vector<std::string>& args) {
  test::TempDir dir;
  return test::RunProgram(test::TestProgramPath("raise_error"), args, dir.path());
}

// In a pattern '#' stands for a line number (decimal digits, no leading
// zero) and '%' for 8 upper-case hex digits; every other byte for itself.
bool MatchesPattern(const std::string& text, const std::string& pattern) {
  size_t t = 0;
  for (char p : pattern) {
    if (p == '#') {
      if (t >= text.size() || text[t] < '1' || text[t] > '9') return false;
      while (t < text.size() && text[t] >= '0' && text[t] <= '9') ++t;
    } else if (p == '%') {
      for (int i = 0; i < 8; ++i, ++t) {
        // isxdigit accepts both cases, hence the extra islower test. The casts matter because
        // these functions are undefined for negative char values.
        if (t >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[t])) ||
            std::islower(static_cast<unsigned char>(text[t]))) {
          return false;
        }
      }
    } else if (t >= text.size() || text[t++] != p) {
      return false;
    }
  }
  // Text left over fails the match, so output behind the report is noticed.
  return t == text.size();
}

// The report is all the output there is, and the number is the exit status.
void ExpectReport(const std::vector<std::string>& args, int status, const std::string& pattern) {
  test::RunResult result = Raise(args);
  EXPECT_EQ(result.exitStatus, status) << args[0];
  EXPECT_TRUE(MatchesPattern(result.output, pattern)) << args[0] << " wrote: " << result.output;
}

TEST(RunErrorTest, ReportsTheCallSiteAndEndsWithTheNumber) {
  ExpectReport({"run", "5"}, 5,
               "Error number 005 in raise_error.cpp, line #\r\n"
               "DOS ERROR: File access denied.\r\n");
  ExpectReport({"run", "8"}, 8,
               "Error number 008 in raise_error.cpp, line #\r\n"
               "DOS ERROR: Unknown Error.\r\n");
  ExpectReport({"run", "100"}, 100,
               "Error number 100 in raise_error.cpp, line #\r\n"
               "I/O ERROR: Disk read error.\r\n");
  ExpectReport({"run", "217"}, 217,
               "Error number 217 in raise_error.cpp, line #\r\nRuntime error 217\r\n");
  // A POSIX system keeps the low 8 bits of the status.
  ExpectReport({"run", "1000"}, test::KeptExitStatus(1000),
               "Error number 1000 in raise_error.cpp, line #\r\n"
               "Runtime error 1000\r\n");
}

TEST(RunErrorTest, BufferedConsoleOutputComesFirst) {
  // Text still in the console buffer when the error strikes must be neither lost nor printed after
  // the report.
  ExpectReport({"console", "101"}, 101,
               "before the error\n"
               "Error number 101 in raise_error.cpp, line #\r\n"
               "I/O ERROR: Disk write error.\r\n");
}

TEST(RunErrorTest, NormalEndWritesNothing) {
  test::RunResult result = Raise({"none"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, "");
}

TEST(RunErrorTest, CrashSignalsBecomeRunTimeErrors) {
  // The process must end with the error's number as its status, not die from the signal. The first
  // address is fixed by the test; the second may be any eight digits.
  ExpectReport({"segv"}, 216,
               "Error number 216 at 00000010\r\nCRITICAL ERROR: General Protection fault.\r\n");
  ExpectReport({"fpe"}, 200, "Error number 200 at %\r\nCRITICAL ERROR: Division by zero.\r\n");
}

TEST(RunErrorTest, OutOfMemoryIsHeapOverflow) {
  const std::string report =
      "Error number 203 at 00000000\r\nCRITICAL ERROR: Heap overflow error.\r\n";
  // This case runs in every build. It has to stay above the skip, which returns from the test.
  ExpectReport({"new-handler"}, 203, report);
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's allocator ends the process itself instead of calling the "
                  "new handler";
#else
  ExpectReport({"heap"}, 203, report);
#endif
}

}  // namespace
}  // namespace qf
