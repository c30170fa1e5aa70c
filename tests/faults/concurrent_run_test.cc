// Two movers at once on the same areas, and a mover against a base that
// another program holds with the same lock (a write lock on byte 0 of .SQD
// or .JHR). Squish and JAM bases stay locked while open, so the loser ends
// with status 255 and its "Error: " line; a *.MSG folder has no lock, so
// both movers may copy a message: nothing may be lost or damaged, and no
// message may arrive more often than once per mover.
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

bool EndedClearly(const RunResult& result) {
  return result.exitStatus == 0 ||
         (result.exitStatus == 255 && result.output.find("Error: ") != std::string::npos);
}

// Nothing lost, nothing damaged, each message copied at most copiesAllowed
// times.
std::string CheckShared(const MoverScenario& scenario, const Census& census, int copiesAllowed) {
  std::string problems = census.Problems;
  for (size_t i = 0; i < scenario.Originals().size(); ++i) {
    const Original& o = scenario.Originals()[i];
    const std::string name = Describe(o.Mail);
    if (census.InHome[i] > 1) problems += name + " is twice in its area\n";
    if (census.InTarget[i] > copiesAllowed) problems += name + " arrived too often\n";
    if (o.Destiny == Fate::Stays && census.InHome[i] != 1) problems += name + " left its area\n";
    if (o.Destiny == Fate::Moves && census.InHome[i] + census.InTarget[i] == 0) {
      problems += name + " is lost\n";
    }
  }
  return problems;
}

class ConcurrentRun : public testing::TestWithParam<FormatPair> {};

TEST_P(ConcurrentRun, TwoMoversAtOnce) {
  MoverScenario scenario(GetParam(), 120);
  ASSERT_FALSE(HasFatalFailure());
  // Without a lock on the netmail area both movers may copy a message.
  const int copiesAllowed = GetParam().Source == 'M' ? 2 : 1;
  for (int round = 0; round < (SanitizedBuild() ? 2 : 4); ++round) {
    TempDir dir;
    const std::string run = dir / "run";
    scenario.CopyTo(run);
    RunResult first, second;
    std::thread a([&] { first = RunQuillfer({"quillfer.cfg"}, run); });
    std::thread b([&] { second = RunQuillfer({"quillfer.cfg"}, run); });
    a.join();
    b.join();
    EXPECT_TRUE(EndedClearly(first)) << first.output;
    EXPECT_TRUE(EndedClearly(second)) << second.output;
    EXPECT_EQ(CheckShared(scenario, scenario.Count(run), copiesAllowed), "") << run;

    RunResult again = RunQuillfer({"quillfer.cfg"}, run);
    EXPECT_EQ(again.exitStatus, 0) << again.output;
    const Census after = scenario.Count(run);
    EXPECT_EQ(CheckShared(scenario, after, copiesAllowed), "") << run;
    for (size_t i = 0; i < scenario.Originals().size(); ++i) {
      if (scenario.Originals()[i].Destiny != Fate::Moves) continue;
      EXPECT_GE(after.InTarget[i], 1) << Describe(scenario.Originals()[i].Mail) << " in " << run;
    }
    if (HasFailure()) break;
  }
}

TEST_P(ConcurrentRun, BaseHeldByAnotherProgram) {
  const FormatPair pair = GetParam();
  if (pair.Source == 'M' && pair.Dest == 'M') GTEST_SKIP() << "*.MSG folders take no lock";
  MoverScenario scenario(pair, 6);
  ASSERT_FALSE(HasFatalFailure());
  // The locked file of the netmail area when it has one, else of the
  // existing destination.
  const bool sourceLocks = pair.Source != 'M';
  const char format = sourceLocks ? pair.Source : pair.Dest;
  const std::string area = sourceLocks ? SourceArea : ExistingDest;
  TempDir dir;
  const std::string run = dir / "run";
  scenario.CopyTo(run);
  {
    FileHolder holder(run + "/" + area + (format == 'S' ? ".sqd" : ".jhr"),
                      ModeReadWrite | ShareDenyWrite);
    ASSERT_EQ(holder.Line(), "status 0");
    RunResult blocked = RunQuillfer({"quillfer.cfg"}, run);
    EXPECT_EQ(blocked.exitStatus, 255) << blocked.output;
    EXPECT_NE(blocked.output.find(sourceLocks ? "Error: unable to open messagebase - "
                                              : "Error: unable to open destination messagebase"),
              std::string::npos)
        << blocked.output;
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

// A dry run takes read locks only: a reader holding the netmail area's lock
// does not keep it out (a run is kept out), a writer does, as for a run.
TEST_P(ConcurrentRun, DryRunSharesTheLockWithReaders) {
  const FormatPair pair = GetParam();
  if (pair.Source == 'M') GTEST_SKIP() << "*.MSG folders take no lock";
  MoverScenario scenario(pair, 6);
  ASSERT_FALSE(HasFatalFailure());
  TempDir dir;
  const std::string run = dir / "run";
  scenario.CopyTo(run);
  const std::string locked = run + "/" + SourceArea + (pair.Source == 'S' ? ".sqd" : ".jhr");
  const std::string blockedLine = "Error: unable to open messagebase - ";
  {
    FileHolder reader(locked, ModeRead | ShareDenyWrite);
    ASSERT_EQ(reader.Line(), "status 0");
    const RunResult dry = RunQuillfer({"--dry-run", "quillfer.cfg"}, run);
    EXPECT_EQ(dry.exitStatus, 0) << dry.output;
    const RunResult real = RunQuillfer({"quillfer.cfg"}, run);
    EXPECT_EQ(real.exitStatus, 255) << real.output;
    EXPECT_NE(real.output.find(blockedLine), std::string::npos) << real.output;
  }
  FileHolder writer(locked, ModeReadWrite | ShareDenyWrite);
  ASSERT_EQ(writer.Line(), "status 0");
  const RunResult dry = RunQuillfer({"--dry-run", "quillfer.cfg"}, run);
  EXPECT_EQ(dry.exitStatus, 255) << dry.output;
  EXPECT_NE(dry.output.find(blockedLine), std::string::npos) << dry.output;
}

INSTANTIATE_TEST_SUITE_P(Pairs, ConcurrentRun, testing::ValuesIn(AllFormatPairs()),
                         [](const testing::TestParamInfo<FormatPair>& info) {
                           return PairName(info.param);
                         });

}  // namespace
}  // namespace qf::test
