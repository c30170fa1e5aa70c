// The console on a terminal: the counter rewrites its line in place and the
// colour is set.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_util.h"

namespace qf {
namespace {

using test::TestProgramPath;

// Runs console_writer with its standard output on a pseudo terminal.
std::string RunOnTerminal(const std::vector<std::string>& args) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no terminal";
  std::string slaveName = ptsname(master);
  pid_t pid = fork();
  if (pid == 0) {
    int slave = open(slaveName.c_str(), O_RDWR);
    dup2(slave, 1);
    std::string program = TestProgramPath("console_writer");
    std::vector<char*> argv{program.data()};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::string output;
  int flags = fcntl(master, F_GETFL);
  fcntl(master, F_SETFL, flags | O_NONBLOCK);
  char buffer[256];
  ssize_t n;
  while ((n = read(master, buffer, sizeof buffer)) > 0) output.append(buffer, n);
  close(master);
  return output;
}

TEST(ConsoleTest, CounterOnATerminalRewritesItsLine) {
  std::string output = RunOnTerminal({"counter:1", "counter:2", "done", "grey", "line:x"});
  // The terminal turns each "\n" into "\r\n".
  EXPECT_EQ(output, "\r1\r2\r\n\x1b[0;37mx\r\n");
}

}  // namespace
}  // namespace qf
