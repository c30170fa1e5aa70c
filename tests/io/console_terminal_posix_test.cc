// The console on a terminal: the counter rewrites its line in place and the
// colour is set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_util.h"

namespace qf {
namespace {

using test::TestProgramPath;

// console_writer with its standard output on a pseudo terminal.
std::string RunOnTerminal(const std::vector<std::string>& args) {
  return test::RunOnTerminal(TestProgramPath("console_writer"), args).output;
}

TEST(ConsoleTest, CounterOnATerminalRewritesItsLine) {
  std::string output = RunOnTerminal({"counter:1", "counter:2", "done", "grey", "line:x"});
  // The terminal turns each "\n" into "\r\n".
  EXPECT_EQ(output, "\r1\r2\r\n\x1b[0;37mx\r\n");
}

}  // namespace
}  // namespace qf
