// Runs cut off by TerminateProcess, the way Windows ends a program at once
// (Task Manager's "End task", a console closed, a shutdown that does not
// wait): nothing of the program runs after it, and the system keeps what it
// had written. A run over a hundred or so messages with MOVE YES is cut off
// at several writes (faulty_quillfer's --kill-at, which here ends the
// process with TerminateProcess), and quillfer.exe is ended by this test
// from outside once it has begun its moves; then a run to the end must
// leave every message exactly once where it belongs, every base readable
// and no copy under its own name behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "faults/mover_scenario.h"
#include "support/test_util.h"

namespace qf::test {
namespace {

// The status a run ended by TerminateProcess at a point of its own gets
// (as faulty_quillfer's kills elsewhere, 128 + 9).
constexpr int TerminatedStatus = 128 + 9;
// The status this test ends quillfer.exe with.
constexpr UINT EndedFromOutside = 99;

// A path as Windows takes it: under Wine the build folder is known by its
// POSIX path, which is the same path on drive Z:.
std::string SystemPath(const std::string& path) {
  std::string result = !path.empty() && path[0] == '/' ? "Z:" + path : path;
  std::replace(result.begin(), result.end(), '/', '\\');
  return result;
}

// quillfer.exe started on quillfer.cfg in the folder, its output on NUL; the
// process handle, or nullptr.
HANDLE StartQuillfer(const std::string& cwd) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE null = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null;
  startup.hStdOutput = null;
  startup.hStdError = null;
  PROCESS_INFORMATION process = {};
  const std::string program = SystemPath(QF_PROGRAM);
  std::string line = "\"" + program + "\" quillfer.cfg";
  const std::string folder = SystemPath(cwd);
  const BOOL started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, folder.c_str(), &startup, &process);
  CloseHandle(null);
  if (started == 0) return nullptr;
  CloseHandle(process.hThread);
  return process.hProcess;
}

// Waits until the run has begun a batch (its journal is there) or ended;
// true while it still runs.
bool WaitForMoves(HANDLE process, const std::string& journal) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return false;
    if (FileIsThere(journal)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// What a run to the end leaves after an interrupted one.
void ExpectCompletedAfter(const MoverScenario& scenario, const std::string& run,
                          const std::string& context) {
  const RunResult again = RunQuillfer({"quillfer.cfg"}, run);
  EXPECT_EQ(again.exitStatus, 0) << context << "\nthe run after it:\n" << again.output;
  EXPECT_EQ(scenario.CheckAfterCompletion(scenario.Count(run)), "") << context;
  EXPECT_EQ(HiddenCopiesIn(run), std::vector<std::string>()) << context;
}

class TerminatedRun : public testing::TestWithParam<FormatPair> {};

TEST_P(TerminatedRun, EndedAtAWriteThenCompleted) {
  MoverScenario scenario(GetParam(), 120);
  ASSERT_FALSE(HasFatalFailure());
  long long writes = 0;
  {
    TempDir dir;
    scenario.CopyTo(dir / "run");
    const RunResult clean =
        RunProgram(TestProgramPath("faulty_quillfer"), {"--count", "quillfer.cfg"}, dir / "run");
    ASSERT_EQ(clean.exitStatus, 0) << clean.output;
    writes = CountAfter(clean.output, "writes");
    ASSERT_GT(writes, 10) << clean.output;
  }
  // The first write, the last and points between them; a batch is
  // committed once it is old enough, so a later run may make fewer writes
  // and end before the last point.
  const long long step = std::max(1LL, writes / 7);
  int ended = 0;
  for (long long k = 1; k <= writes && !HasFailure(); k += step) {
    TempDir dir;
    const std::string run = dir / "run";
    scenario.CopyTo(run);
    const RunResult cut = RunProgram(TestProgramPath("faulty_quillfer"),
                                     {"--kill-at=" + std::to_string(k), "quillfer.cfg"}, run);
    const std::string context = "ended at write " + std::to_string(k) + " of " +
                                std::to_string(writes) + " in " + run + "\n" + cut.output;
    EXPECT_TRUE(cut.exitStatus == TerminatedStatus || (cut.exitStatus == 0 && k > writes / 2))
        << context;
    ended += cut.exitStatus == TerminatedStatus ? 1 : 0;
    EXPECT_EQ(scenario.CheckAfterFailure(scenario.Count(run)), "") << context;
    ExpectCompletedAfter(scenario, run, context);
  }
  std::printf("[ figures  ] %s: ended at %d writes (of %lld)\n", PairName(GetParam()).c_str(),
              ended, writes);
}

TEST_P(TerminatedRun, EndedFromOutsideDuringItsMovesThenCompleted) {
  MoverScenario scenario(GetParam(), 400);
  ASSERT_FALSE(HasFatalFailure());
  int ended = 0;
  for (int round = 0; round < 2 && !HasFailure(); ++round) {
    TempDir dir;
    const std::string run = dir / "run";
    scenario.CopyTo(run);
    HANDLE process = StartQuillfer(run);
    ASSERT_NE(process, nullptr) << "quillfer.exe did not start: " << GetLastError();
    const bool running = WaitForMoves(process, run + "/" + SourceArea + "/journal");
    if (running) TerminateProcess(process, EndedFromOutside);
    WaitForSingleObject(process, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process, &status);
    CloseHandle(process);
    const std::string context = "round " + std::to_string(round) + ", status " +
                                std::to_string(status) + " in " + run;
    EXPECT_TRUE(status == EndedFromOutside || status == 0) << context;
    ended += status == EndedFromOutside ? 1 : 0;
    EXPECT_EQ(scenario.CheckAfterFailure(scenario.Count(run)), "") << context;
    ExpectCompletedAfter(scenario, run, context);
  }
  std::printf("[ figures  ] %s: %d of 2 runs ended during their moves\n",
              PairName(GetParam()).c_str(), ended);
}

INSTANTIATE_TEST_SUITE_P(Pairs, TerminatedRun, testing::ValuesIn(AllFormatPairs()),
                         [](const testing::TestParamInfo<FormatPair>& info) {
                           return PairName(info.param);
                         });

}  // namespace
}  // namespace qf::test
