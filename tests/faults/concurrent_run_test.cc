// Several movers at once on the same areas, and a mover against an area
// that another program holds with the same lock. A run holds each netmail
// area it walks for the whole walk (a Squish or JAM base by the write lock
// on byte 0 of .SQD or .JHR, a *.MSG folder by the one on its quillfer.lck),
// so a run that comes second ends at once with status 255 and the reason,
// touching nothing, and every message arrives exactly once.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "faults/mover_scenario.h"
#include "io/data_stream.h"
#include "support/test_util.h"

namespace qf::test {
namespace {

const char* const HeldLine = "Error: unable to open messagebase - ";
const char* const HeldReason = " (held by another program)";

// A run ran to its end, or found the netmail area held and said so.
bool EndedClearly(const RunResult& result) {
  if (result.exitStatus == 0) return true;
  const size_t at = result.output.find(HeldLine);
  return result.exitStatus == 255 && at != std::string::npos &&
         result.output.find(HeldReason, at) != std::string::npos;
}

// Two and three movers started at once: one of them walks the area, the
// others find it held (or, started late, find nothing left to move), and
// each message arrives exactly once (in each of its destinations).
void MoversAtOnce(const FormatPair& pair, bool twoDestinations) {
  MoverScenario scenario(pair, 120, twoDestinations ? Routing::TwoDestinations : Routing::Moves);
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  for (int movers : {2, 3}) {
    for (int round = 0; round < (SanitizedBuild() ? 2 : 4); ++round) {
      SCOPED_TRACE(std::to_string(movers) + " movers, round " + std::to_string(round));
      TempDir dir;
      const std::string run = dir / "run";
      scenario.CopyTo(run);
      std::vector<RunResult> results(static_cast<size_t>(movers));
      std::vector<std::thread> threads;
      for (RunResult& result : results) {
        threads.emplace_back([&result, &run] { result = RunQuillfer({"quillfer.cfg"}, run); });
      }
      for (std::thread& thread : threads) thread.join();
      int completed = 0;
      for (const RunResult& result : results) {
        EXPECT_TRUE(EndedClearly(result)) << result.output;
        completed += result.exitStatus == 0 ? 1 : 0;
      }
      EXPECT_GE(completed, 1);
      EXPECT_EQ(scenario.CheckAfterCompletion(scenario.Count(run)), "") << run;

      RunResult again = RunQuillfer({"quillfer.cfg"}, run);
      EXPECT_EQ(again.exitStatus, 0) << again.output;
      EXPECT_EQ(scenario.CheckAfterCompletion(scenario.Count(run)), "") << run;
      if (testing::Test::HasFailure()) return;
    }
  }
}

class ConcurrentRun : public testing::TestWithParam<FormatPair> {};

TEST_P(ConcurrentRun, MoversAtOnceMoveEachMessageOnce) { MoversAtOnce(GetParam(), false); }

// The sysop's mail moves into both destinations at once, the archive's is
// copied into both and kept.
TEST_P(ConcurrentRun, MoversAtOnceMoveEachMessageOnceIntoTwoDestinations) {
  MoversAtOnce(GetParam(), true);
}

// The file whose lock holds an area of the scenario: the main file of a
// base, the lock file of a *.MSG folder.
std::string LockedFile(const std::string& run, const std::string& area, char format) {
  const std::string base = run + "/" + area;
  if (format == 'M') return base + "/quillfer.lck";
  return base + (format == 'S' ? ".sqd" : ".jhr");
}

TEST_P(ConcurrentRun, BaseHeldByAnotherProgram) {
  const FormatPair pair = GetParam();
  MoverScenario scenario(pair, 6);
  ASSERT_FALSE(HasFatalFailure());
  // The netmail area first; a destination a *.MSG run copies into after it.
  struct Held {
    std::string Area;
    char Format;
    std::string Line;
  };
  std::vector<Held> cases = {{SourceArea, pair.Source, HeldLine}};
  if (pair.Dest != 'M') {
    cases.push_back({ExistingDest, pair.Dest, "Error: unable to open destination messagebase - "});
  }
  for (const Held& held : cases) {
    SCOPED_TRACE(held.Area);
    TempDir dir;
    const std::string run = dir / "run";
    scenario.CopyTo(run);
    {
      FileHolder holder(LockedFile(run, held.Area, held.Format), ModeReadWrite | ShareDenyWrite);
      ASSERT_EQ(holder.Line(), "status 0");
      RunResult blocked = RunQuillfer({"quillfer.cfg"}, run);
      EXPECT_EQ(blocked.exitStatus, 255) << blocked.output;
      const size_t at = blocked.output.find(held.Line);
      EXPECT_NE(at, std::string::npos) << blocked.output;
      EXPECT_NE(blocked.output.find(HeldReason, at), std::string::npos) << blocked.output;
    }
    // Counted once the holder let go: the lock keeps the census out as well.
    const Census before = scenario.Count(run);
    EXPECT_EQ(scenario.CheckAfterFailure(before), "") << run;
    EXPECT_EQ(MoverScenario::CopiesMade(scenario.TemplateCensus(), before), 0) << run;
    EXPECT_EQ(MoverScenario::Deletions(scenario.TemplateCensus(), before), 0) << run;
    RunResult free = RunQuillfer({"quillfer.cfg"}, run);
    EXPECT_EQ(free.exitStatus, 0) << free.output;
    EXPECT_EQ(scenario.CheckAfterCompletion(scenario.Count(run)), "") << run;
  }
}

// A dry run takes read locks only: a reader holding the netmail area's lock
// does not keep it out (a run is kept out), a writer does, as for a run.
TEST_P(ConcurrentRun, DryRunSharesTheLockWithReaders) {
  const FormatPair pair = GetParam();
  MoverScenario scenario(pair, 6);
  ASSERT_FALSE(HasFatalFailure());
  TempDir dir;
  const std::string run = dir / "run";
  scenario.CopyTo(run);
  const std::string locked = LockedFile(run, SourceArea, pair.Source);
  {
    FileHolder reader(locked, ModeRead | ShareDenyWrite);
    ASSERT_EQ(reader.Line(), "status 0");
    const RunResult dry = RunQuillfer({"--dry-run", "quillfer.cfg"}, run);
    EXPECT_EQ(dry.exitStatus, 0) << dry.output;
    const RunResult real = RunQuillfer({"quillfer.cfg"}, run);
    EXPECT_EQ(real.exitStatus, 255) << real.output;
    EXPECT_NE(real.output.find(HeldLine), std::string::npos) << real.output;
  }
  FileHolder writer(locked, ModeReadWrite | ShareDenyWrite);
  ASSERT_EQ(writer.Line(), "status 0");
  const RunResult dry = RunQuillfer({"--dry-run", "quillfer.cfg"}, run);
  EXPECT_EQ(dry.exitStatus, 255) << dry.output;
  EXPECT_NE(dry.output.find(HeldLine), std::string::npos) << dry.output;
  EXPECT_NE(dry.output.find(HeldReason), std::string::npos) << dry.output;
}

INSTANTIATE_TEST_SUITE_P(Pairs, ConcurrentRun, testing::ValuesIn(AllFormatPairs()),
                         [](const testing::TestParamInfo<FormatPair>& info) {
                           return PairName(info.param);
                         });

}  // namespace
}  // namespace qf::test
