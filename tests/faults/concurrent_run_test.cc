// Several movers at once on the same areas, and a mover against an area
// that another program holds with the same lock. A run holds each netmail
// area it walks for the whole walk (a Squish or JAM base by the write lock
// on byte 0 of .SQD or .JHR, a *.MSG folder by the one on its quillfer.lck),
// so a run that comes second ends at once with status 255 and the reason,
// touching nothing, and every message arrives exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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

// The netmail area held by another program ends the run at once, touching
// nothing; a destination held is waited for, and the run goes on once the
// other program lets it go.
TEST_P(ConcurrentRun, BaseHeldByAnotherProgram) {
  const FormatPair pair = GetParam();
  MoverScenario scenario(pair, 6);
  ASSERT_FALSE(HasFatalFailure());
  {
    SCOPED_TRACE("the netmail area");
    TempDir dir;
    const std::string run = dir / "run";
    scenario.CopyTo(run);
    {
      FileHolder holder(LockedFile(run, SourceArea, pair.Source), ModeReadWrite | ShareDenyWrite);
      ASSERT_EQ(holder.Line(), "status 0");
      RunResult blocked = RunQuillfer({"quillfer.cfg"}, run);
      EXPECT_EQ(blocked.exitStatus, 255) << blocked.output;
      const size_t at = blocked.output.find(HeldLine);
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
  if (pair.Dest != 'M') {
    SCOPED_TRACE("a destination");
    TempDir dir;
    const std::string run = dir / "run";
    scenario.CopyTo(run);
    FileHolder holder(LockedFile(run, ExistingDest, pair.Dest), ModeReadWrite | ShareDenyWrite);
    ASSERT_EQ(holder.Line(), "status 0");
    RunResult waited;
    std::thread runner([&] { waited = RunQuillfer({"quillfer.cfg"}, run); });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    holder.Release();
    runner.join();
    EXPECT_EQ(waited.exitStatus, 0) << waited.output;
    EXPECT_EQ(scenario.CheckAfterCompletion(scenario.Count(run)), "") << run;
  }
}

// Runs of configurations over different netmail areas that share their
// destinations, started at once: each waits while another holds a
// destination or is making it, every run ends well, and each destination
// holds each message exactly once.
TEST_P(ConcurrentRun, RunsSharingDestinationsCopyEachMessageOnce) {
  const FormatPair pair = GetParam();
  const std::string out = std::string(1, pair.Dest) + "out";
  const std::string created = std::string(1, pair.Dest) + "new";
  for (int runs : {2, 3}) {
    for (int round = 0; round < (SanitizedBuild() ? 1 : 2); ++round) {
      SCOPED_TRACE(std::to_string(runs) + " runs, round " + std::to_string(round));
      TempDir dir;
      std::vector<StoredMail> sent;
      for (int k = 1; k <= runs; ++k) {
        std::vector<StoredMail> mail;
        for (int i = 0; i < 30; ++i) {
          StoredMail m;
          m.From = "Joe Sender";
          m.To = i % 3 == 2 ? "Filler" : "SYSOP";
          m.Subject = "Run " + std::to_string(k) + " message " + std::to_string(i);
          char id[9];
          std::snprintf(id, sizeof id, "%08x", static_cast<unsigned>(k * 1000 + i));
          m.Text = std::string("\x01MSGID: 2:5020/1 ") + id + "\rHello.\r";
          mail.push_back(m);
          if (m.To == "SYSOP") sent.push_back(m);
        }
        std::string problem;
        const std::string area = "netmail" + std::to_string(k);
        ASSERT_TRUE(AddMail(std::string(1, pair.Source) + (dir / area), mail, problem)) << problem;
        WriteFileBytes(dir / ("q" + std::to_string(k) + ".cfg"),
                       "LOG q" + std::to_string(k) + ".log\nNETMAIL " + pair.Source + area +
                           "\nMOVE YES\nPRIORITY TO\nTO SYSOP," + out + " | " + created + "\n");
      }
      std::vector<RunResult> results(static_cast<size_t>(runs));
      std::vector<std::thread> threads;
      for (int k = 1; k <= runs; ++k) {
        threads.emplace_back([&results, &dir, k] {
          results[static_cast<size_t>(k - 1)] =
              RunQuillfer({"q" + std::to_string(k) + ".cfg"}, dir.path());
        });
      }
      for (std::thread& thread : threads) thread.join();
      for (const RunResult& result : results) EXPECT_EQ(result.exitStatus, 0) << result.output;
      for (const std::string& area : {out, created}) {
        std::vector<StoredMail> got;
        std::string problem;
        ASSERT_TRUE(ReadStoredMail(area.substr(0, 1) + (dir / area.substr(1)), got, problem))
            << problem;
        EXPECT_EQ(got.size(), sent.size()) << area;
        for (const StoredMail& m : sent) {
          EXPECT_EQ(std::count_if(got.begin(), got.end(),
                                  [&](const StoredMail& g) { return SameMail(g, m); }),
                    1)
              << Describe(m) << " in " << area;
        }
      }
      if (testing::Test::HasFailure()) return;
    }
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
