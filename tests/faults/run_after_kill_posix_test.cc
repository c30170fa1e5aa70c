// A run started while a run killed in the middle of its moves is still
// exiting: the killed run's lock lasts until the system has closed its
// files, so the new run either finds the netmail area held (status 255 and
// the reason) or gets it once the killed run is gone and finishes that
// run's journal. Either way, after a last run every message has arrived
// exactly once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "faults/mover_scenario.h"
#include "support/test_util.h"

namespace qf::test {
namespace {

// The mover started in the folder, its output thrown away.
pid_t StartQuillfer(const std::string& cwd) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    dup2(devNull, 2);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    execl(QF_PROGRAM, QF_PROGRAM, "quillfer.cfg", nullptr);
    _exit(127);
  }
  return pid;
}

// Waits until the run has begun a batch (its journal is there) or ended;
// true while it still runs.
bool WaitForMoves(pid_t pid, const std::string& journal) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    if (FileIsThere(journal)) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

class RunAfterKill : public testing::TestWithParam<FormatPair> {};

TEST_P(RunAfterKill, RunStartedWhileTheKilledRunExitsMovesEachMessageOnce) {
  MoverScenario scenario(GetParam(), 400);
  ASSERT_FALSE(HasFatalFailure());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir dir;
    const std::string run = dir / "run";
    scenario.CopyTo(run);
    const pid_t killed = StartQuillfer(run);
    ASSERT_GT(killed, 0);
    const bool running = WaitForMoves(killed, run + "/" + SourceArea + "/journal");
    if (running) kill(killed, SIGKILL);
    // Started before the killed run is reaped, while the system may still
    // be closing its files.
    const RunResult second = RunQuillfer({"quillfer.cfg"}, run);
    int status = 0;
    if (running) waitpid(killed, &status, 0);
    // The system closes a killed process's files one by one: the new run may
    // get the netmail area and still find a destination held.
    const bool held = second.exitStatus == 255 &&
                      second.output.find("Error: unable to open ") != std::string::npos &&
                      second.output.find("(held by another program)") != std::string::npos;
    EXPECT_TRUE(second.exitStatus == 0 || held) << second.output;
    EXPECT_EQ(scenario.CheckAfterFailure(scenario.Count(run)), "") << run;

    const RunResult last = RunQuillfer({"quillfer.cfg"}, run);
    EXPECT_EQ(last.exitStatus, 0) << last.output;
    EXPECT_EQ(scenario.CheckAfterCompletion(scenario.Count(run)), "") << run;
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Pairs, RunAfterKill, testing::ValuesIn(AllFormatPairs()),
                         [](const testing::TestParamInfo<FormatPair>& info) {
                           return PairName(info.param);
                         });

}  // namespace
}  // namespace qf::test
