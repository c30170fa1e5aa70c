// A run over a few hundred messages with MOVE YES is killed with SIGKILL at
// many points; what it left must be whole, and a second run must finish the
// job: every message arrives exactly once, also where the killed run had
// copied it but not yet deleted the original, and the second run's log
// tells what it did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/mover_fixture.h"
#include "faults/mover_scenario.h"
#include "support/test_util.h"

namespace qf::test {
namespace {

int CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  int count = 0;
  for (const std::string& line : lines) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}

// Faults these runs found that are not mended yet; the pair is skipped
// with the reason until its owner mends it.
std::string OpenFault([[maybe_unused]] const FormatPair& pair) { return ""; }

class InterruptedRun : public testing::TestWithParam<FormatPair> {};

TEST_P(InterruptedRun, KilledAnywhereThenCompleted) {
  if (!OpenFault(GetParam()).empty()) GTEST_SKIP() << "open fault: " << OpenFault(GetParam());
  MoverScenario scenario(GetParam(), 240);
  ASSERT_FALSE(HasFatalFailure());

  long long writes = 0;
  {
    TempDir dir;
    scenario.CopyTo(dir / "run");
    RunResult clean =
        RunProgram(TestProgramPath("faulty_quillfer"), {"--count", "quillfer.cfg"}, dir / "run");
    ASSERT_EQ(clean.exitStatus, 0) << clean.output;
    writes = CountAfter(clean.output, "writes");
    ASSERT_GT(writes, 10) << clean.output;
  }

  const long long step = std::max(1LL, writes / (SanitizedBuild() ? 8 : 30));
  int points = 0;
  for (long long k = 1; k <= writes && !HasFailure(); k += step) {
    points += 1;
    TempDir dir;
    const std::string run = dir / "run";
    scenario.CopyTo(run);
    RunResult killed = RunProgram(TestProgramPath("faulty_quillfer"),
                                  {"--kill-at=" + std::to_string(k), "quillfer.cfg"}, run);
    const std::string context = "killed at write " + std::to_string(k) + " of " +
                                std::to_string(writes) + " in " + run + "\n" + killed.output;
    EXPECT_EQ(killed.exitStatus, 128 + 9) << context;
    const Census afterKill = scenario.Count(run);
    EXPECT_EQ(scenario.CheckAfterFailure(afterKill), "") << context;

    const std::string logBefore = ReadFileBytes(run + "/quillfer.log");
    RunResult again = RunQuillfer({"quillfer.cfg"}, run);
    EXPECT_EQ(again.exitStatus, 0) << context << "\nthe second run:\n" << again.output;
    const Census afterRecovery = scenario.Count(run);
    EXPECT_EQ(scenario.CheckAfterCompletion(afterRecovery), "") << context;
    const std::string log = ReadFileBytes(run + "/quillfer.log");
    const std::vector<std::string> records =
        LogRecordsOf(log.substr(std::min(log.size(), logBefore.size())));
    EXPECT_EQ(CountPrefix(records, "+ Copy message"),
              MoverScenario::CopiesMade(afterKill, afterRecovery))
        << context;
    EXPECT_EQ(CountPrefix(records, "- moving or kill message"),
              MoverScenario::Deletions(afterKill, afterRecovery))
        << context;
  }
  std::printf("[ figures  ] %s: %d SIGKILL points (of %lld writes)\n", PairName(GetParam()).c_str(),
              points, writes);
}

INSTANTIATE_TEST_SUITE_P(Pairs, InterruptedRun, testing::ValuesIn(AllFormatPairs()),
                         [](const testing::TestParamInfo<FormatPair>& info) {
                           return PairName(info.param);
                         });

}  // namespace
}  // namespace qf::test
