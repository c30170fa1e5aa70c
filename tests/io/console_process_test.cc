/*
 * Runs the helper programs console_writer and crash_raiser with scripted arguments and compares
 * their exit status and collected output with fixed text. The last test instead watches the heap
 * figure of the test process itself while a block comes and goes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/process.h"
#include "support/test_util.h"

namespace qf {
namespace {

using test::RunProgram;
using test::TestProgramPath;

TEST(ConsoleTest, CounterOffATerminalShowsOnlyTheLastText) {
  auto result = RunProgram(TestProgramPath("console_writer"),
                           {"line:Scanning A", "counter:1", "counter:2", "counter:3", "done",
                            "grey", "done", "line:end"},
                           "");
  EXPECT_EQ(result.exitStatus, 7);
  // Counter texts 1 and 2 leave no trace and 3 gets a line of its own. The second "done" follows
  // no counter text and accounts for the empty line.
  EXPECT_EQ(result.output, "Scanning A\n3\n\nend\n");
}

TEST(ConsoleTest, RawWritesKeepTheirOrderWithLines) {
  auto result = RunProgram(TestProgramPath("console_writer"),
                           {"line:before", "raw:R", "crline:report", "line:after"}, "");
  EXPECT_EQ(result.output, "before\nRreport\r\nafter\n");
}

TEST(ProcessTest, CrashSignalsReachTheHandler) {
  struct Case {
    const char* fault;
    int number;
  } cases[] = {{"segv", 216}, {"fpe", 200}, {"overflow", 216}};
  for (const Case& c : cases) {
    auto result = RunProgram(TestProgramPath("crash_raiser"), {c.fault}, "");
    EXPECT_EQ(result.exitStatus, c.number) << c.fault;
    EXPECT_EQ(result.output, "crash " + std::to_string(c.number) + "\n") << c.fault;
  }
}

TEST(ProcessTest, HeapFigureFollowsAllocations) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps its own books";
#else
  int64_t before = HeapBytesInUse();
  auto block = std::make_unique<char[]>(1 << 20);
  block[0] = 1;
  // Both checks compare with the earlier figure, because the test process already holds other
  // memory.
  EXPECT_GE(HeapBytesInUse() - before, 1 << 20);
  block.reset();
  EXPECT_LT(HeapBytesInUse() - before, 1 << 20);
#endif
}

}  // namespace
}  // namespace qf
