// A run over a few hundred messages with MOVE YES is interrupted at many
// points: killed with SIGKILL, or cut off by a power loss that takes back
// every write not yet flushed, also on a file system that no single sync
// covers (FUSE, network file systems), where only a flush of each file
// puts its bytes on disk. What it left must be whole, and a second run
// must finish the job: every message arrives exactly once, also where the
// interrupted run had copied it but not yet deleted the original, and the
// second run's log tells what it did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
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

int CountLines(const std::string& output, const std::string& text) {
  int count = 0;
  for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) {
    count += 1;
  }
  return count;
}

// Faults these runs found that are not mended yet; the pair is skipped
// with the reason until its owner mends it.
std::string OpenFault([[maybe_unused]] const FormatPair& pair) { return ""; }

enum class Interruption { Killed, PowerLost, PowerLostSyncingEachFile };

struct InterruptionKind {
  Interruption Kind;
  const char* Layer;   // option of faulty_quillfer for the file layer, or ""
  const char* Option;  // of faulty_quillfer, the write number follows
  const char* Name;
  const char* TestName;
};

const InterruptionKind& KindOf(Interruption interruption) {
  static const InterruptionKind Kinds[] = {
      {Interruption::Killed, "", "--kill-at=", "SIGKILL", "Killed"},
      {Interruption::PowerLost, "", "--power-loss-at=", "power loss", "PowerLost"},
      {Interruption::PowerLostSyncingEachFile, "--sync-each-file",
       "--power-loss-at=", "power loss where each file is synced", "PowerLostEachFileSynced"},
  };
  return Kinds[static_cast<int>(interruption)];
}

std::vector<std::string> FaultyArgs(const InterruptionKind& kind, std::vector<std::string> args,
                                    const std::vector<std::string>& layer = {}) {
  if (*kind.Layer != '\0') args.insert(args.begin(), kind.Layer);
  args.insert(args.begin(), layer.begin(), layer.end());
  return args;
}

const char* RoutingText(Routing routing) {
  switch (routing) {
    case Routing::Moves:
      return "";
    case Routing::TwoDestinations:
      return " with two destinations";
    case Routing::CopyRule:
      return " with a COPY rule";
    case Routing::KeepAll:
      return " with MOVE NO";
  }
  return "";
}

// Interrupts the run of the scenario at many points and completes it; the
// layer options go to each interrupted run.
void InterruptAndComplete(const FormatPair& pair, const InterruptionKind& kind, Routing routing,
                          const std::vector<std::string>& layer = {}, int messages = 240) {
  MoverScenario scenario(pair, messages, routing);
  ASSERT_FALSE(testing::Test::HasFatalFailure());

  long long writes = 0;
  {
    TempDir dir;
    scenario.CopyTo(dir / "run");
    RunResult clean = RunProgram(TestProgramPath("faulty_quillfer"),
                                 FaultyArgs(kind, {"--count", "quillfer.cfg"}, layer), dir / "run");
    ASSERT_EQ(clean.exitStatus, 0) << clean.output;
    writes = CountAfter(clean.output, "writes");
    ASSERT_GT(writes, 10) << clean.output;
  }

  const long long step = std::max(1LL, writes / (SanitizedBuild() ? 8 : 30));
  int points = 0;
  for (long long k = 1; k <= writes && !testing::Test::HasFailure(); k += step) {
    points += 1;
    TempDir dir;
    const std::string run = dir / "run";
    scenario.CopyTo(run);
    RunResult interrupted =
        RunProgram(TestProgramPath("faulty_quillfer"),
                   FaultyArgs(kind, {kind.Option + std::to_string(k), "quillfer.cfg"}, layer), run);
    const std::string context = std::string(kind.Name) + " at write " + std::to_string(k) + " of " +
                                std::to_string(writes) + " in " + run + "\n" + interrupted.output;
    // A batch is committed once it is old enough, so how many writes a run
    // makes depends on the machine's speed: a point near the end may lie
    // behind the last write of this run, which then simply ends.
    const bool ranToTheEnd = interrupted.exitStatus == 0 && k > writes / 2;
    EXPECT_TRUE(interrupted.exitStatus == 128 + 9 || ranToTheEnd) << context;
    const Census afterInterruption = scenario.Count(run);
    EXPECT_EQ(scenario.CheckAfterFailure(afterInterruption), "") << context;

    const std::string logBefore = ReadFileBytes(run + "/quillfer.log");
    // A batch is logged when it is committed, all of its lines at once: the
    // interrupted run logged each message it matched only together with
    // its deletion, or, for mail that a rule keeps, alone.
    const std::string templateLog = ReadFileBytes(scenario.TemplateDir() + "/quillfer.log");
    const std::vector<std::string> interruptedRecords =
        LogRecordsOf(logBefore.substr(std::min(logBefore.size(), templateLog.size())));
    int keptFound = 0;
    for (const std::string& addressee : scenario.KeptAddressees()) {
      keptFound += CountPrefix(interruptedRecords, "# Found mail to `" + addressee + "`");
    }
    EXPECT_EQ(CountPrefix(interruptedRecords, "# "),
              CountPrefix(interruptedRecords, "- moving or kill message") + keptFound)
        << context;
    RunResult again = RunQuillfer({"quillfer.cfg"}, run);
    EXPECT_EQ(again.exitStatus, 0) << context << "\nthe second run:\n" << again.output;
    // Copies completed are named one by one in the log only; the console
    // has a line per destination.
    EXPECT_EQ(again.output.find("into some of its destinations only"), std::string::npos)
        << context << "\nthe second run:\n" << again.output;
    EXPECT_LE(CountLines(again.output, "without their copy in"), 2) << again.output;
    const Census afterRecovery = scenario.Count(run);
    EXPECT_EQ(scenario.CheckAfterCompletion(afterRecovery), "") << context;
    EXPECT_EQ(HiddenCopiesIn(run), std::vector<std::string>()) << context;
    const std::string log = ReadFileBytes(run + "/quillfer.log");
    const std::vector<std::string> records =
        LogRecordsOf(log.substr(std::min(log.size(), logBefore.size())));
    EXPECT_EQ(CountPrefix(records, "+ Copy message"),
              MoverScenario::CopiesMade(afterInterruption, afterRecovery))
        << context;
    EXPECT_EQ(CountPrefix(records, "- moving or kill message"),
              MoverScenario::Deletions(afterInterruption, afterRecovery))
        << context;
    // The sysop is told how many originals the interrupted run had copied
    // and left behind.
    int leftBehind = 0;
    for (size_t i = 0; i < afterInterruption.InHome.size(); ++i) {
      leftBehind +=
          scenario.Originals()[i].Destiny == Fate::Moves && afterInterruption.InHome[i] > 0 &&
                  (afterInterruption.InTarget[i] > 0 || afterInterruption.InSecondTarget[i] > 0)
              ? 1
              : 0;
    }
    EXPECT_EQ(CountPrefix(records, "? Warning: An interrupted run left " +
                                       std::to_string(leftBehind) + " moved message(s)"),
              leftBehind > 0 ? 1 : 0)
        << context;
  }
  std::printf("[ figures  ] %s%s: %d %s points (of %lld writes)\n", PairName(pair).c_str(),
              RoutingText(routing), points, kind.Name, writes);
}

class InterruptedRun : public testing::TestWithParam<std::tuple<FormatPair, Interruption>> {};

TEST_P(InterruptedRun, InterruptedAnywhereThenCompleted) {
  const FormatPair pair = std::get<0>(GetParam());
  if (!OpenFault(pair).empty()) GTEST_SKIP() << "open fault: " << OpenFault(pair);
  InterruptAndComplete(pair, KindOf(std::get<1>(GetParam())), Routing::Moves);
}

// Mail that a COPY rule copies and keeps, and with MOVE NO all mail that a
// rule copies, is walked past with last-read tracking, in a batch per
// message: wherever the run was cut, also after many batches were
// committed, the next one copies none of it a second time.
class InterruptedRunCopyRule : public InterruptedRun {};

TEST_P(InterruptedRunCopyRule, InterruptedAnywhereThenCopiedOnce) {
  InterruptAndComplete(std::get<0>(GetParam()), KindOf(std::get<1>(GetParam())), Routing::CopyRule,
                       {"--batch-ms=0"});
}

class InterruptedRunMoveNo : public InterruptedRun {};

TEST_P(InterruptedRunMoveNo, InterruptedAnywhereThenCopiedOnce) {
  InterruptAndComplete(std::get<0>(GetParam()), KindOf(std::get<1>(GetParam())), Routing::KeepAll,
                       {"--batch-ms=0"});
}

// The sysop's mail moves into two areas of the pair's destination format at
// once: wherever the run was cut, each copy arrives exactly once, and the
// original goes only when both are there. Mail a rule copies into both and
// keeps never leaves its area.
class InterruptedRunTwoDestinations : public InterruptedRun {};

TEST_P(InterruptedRunTwoDestinations, InterruptedAnywhereThenCompleted) {
  const FormatPair pair = std::get<0>(GetParam());
  if (!OpenFault(pair).empty()) GTEST_SKIP() << "open fault: " << OpenFault(pair);
  InterruptAndComplete(pair, KindOf(std::get<1>(GetParam())), Routing::TwoDestinations);
}

// A run whose process number is the number of messages in the netmail
// folder and in the destination (1: the sysop's first mail and the old
// mail there), its copies into *.MSG folders under hidden names as on
// Windows, DOS and FUSE, cut off anywhere: what the next run clears away
// of the copies it never named is never one of those messages.
class InterruptedRunOfAMessageNumber : public InterruptedRun {};

TEST_P(InterruptedRunOfAMessageNumber, LeavesThatMessageAlone) {
  InterruptAndComplete(std::get<0>(GetParam()), KindOf(std::get<1>(GetParam())), Routing::Moves,
                       {"--no-unnamed-files", "--process-id=1"});
}

// One message to the sysop moves from a *.MSG folder into a *.MSG folder
// and a Squish base at once, the run cut at every write: some runs end with
// the copy in one destination only, and the next run copies it into the
// other before it deletes the original, so that each holds it exactly once.
TEST(InterruptedRunAtEveryWrite, AMessageWithTwoDestinationsArrivesOnceInEach) {
  UsePlatformFileLayer();
  TempDir scratch;
  const std::string templateDir = scratch / "template";
  std::filesystem::create_directories(templateDir);
  StoredMail sysop;
  sysop.From = "Joe Sender";
  sysop.To = "SYSOP";
  sysop.Subject = "Two copies";
  sysop.Text = "\x01MSGID: 2:5020/1 00001234\rFor both areas.\r";
  StoredMail filler = sysop;
  filler.To = "Filler";
  filler.Text = "\x01MSGID: 2:5020/1 00001235\rStays.\r";
  std::string problem;
  ASSERT_TRUE(AddMail("M" + templateDir + "/netmail", {filler}, problem)) << problem;
  WriteFileBytes(templateDir + "/quillfer.cfg",
                 "LOG quillfer.log\nNETMAIL Mnetmail\nMOVE YES\nPRIORITY TO\n"
                 "TO SYSOP, Mfirst | Ssecond\n");
  // A first run leaves the area as a run leaves it (its lock file made).
  const RunResult first = RunQuillfer({"quillfer.cfg"}, templateDir);
  ASSERT_EQ(first.exitStatus, 0) << first.output;
  ASSERT_TRUE(AddMail("M" + templateDir + "/netmail", {sysop}, problem)) << problem;

  const auto holding = [](const std::string& areaId, const StoredMail& m) {
    std::vector<StoredMail> mail;
    std::string unused;
    ReadStoredMail(areaId, mail, unused);
    return static_cast<int>(std::count_if(mail.begin(), mail.end(),
                                          [&](const StoredMail& s) { return SameMail(s, m); }));
  };

  int halfway = 0;
  for (Interruption interruption :
       {Interruption::Killed, Interruption::PowerLost, Interruption::PowerLostSyncingEachFile}) {
    const InterruptionKind& kind = KindOf(interruption);
    long long writes = 0;
    {
      const std::string run = scratch / (std::string("count") + kind.TestName);
      std::filesystem::copy(templateDir, run, std::filesystem::copy_options::recursive);
      const RunResult clean = RunProgram(TestProgramPath("faulty_quillfer"),
                                         FaultyArgs(kind, {"--count", "quillfer.cfg"}), run);
      ASSERT_EQ(clean.exitStatus, 0) << clean.output;
      writes = CountAfter(clean.output, "writes");
      ASSERT_GT(writes, 3) << clean.output;
    }
    for (long long k = 1; k <= writes; ++k) {
      const std::string run = scratch / (kind.TestName + std::to_string(k));
      std::filesystem::copy(templateDir, run, std::filesystem::copy_options::recursive);
      const RunResult cut =
          RunProgram(TestProgramPath("faulty_quillfer"),
                     FaultyArgs(kind, {kind.Option + std::to_string(k), "quillfer.cfg"}), run);
      const std::string context = std::string(kind.Name) + " at write " + std::to_string(k) +
                                  " of " + std::to_string(writes) + "\n" + cut.output;
      const int first = holding("M" + run + "/first", sysop);
      const int second = holding("S" + run + "/second", sysop);
      const int home = holding("M" + run + "/netmail", sysop);
      EXPECT_TRUE(first <= 1 && second <= 1) << context;
      EXPECT_TRUE(home == 1 || (first == 1 && second == 1)) << context;
      halfway += first + second == 1 ? 1 : 0;

      const RunResult again = RunQuillfer({"quillfer.cfg"}, run);
      EXPECT_EQ(again.exitStatus, 0) << context << "\nthe second run:\n" << again.output;
      EXPECT_EQ(holding("M" + run + "/first", sysop), 1) << context;
      EXPECT_EQ(holding("S" + run + "/second", sysop), 1) << context;
      EXPECT_EQ(holding("M" + run + "/netmail", sysop), 0) << context;
      EXPECT_EQ(holding("M" + run + "/netmail", filler), 1) << context;
      EXPECT_EQ(HiddenCopiesIn(run), std::vector<std::string>()) << context;
    }
    std::printf("[ figures  ] %s: %lld writes\n", kind.Name, writes);
  }
  EXPECT_GT(halfway, 0) << "no run was cut between the two copies";
  std::printf("[ figures  ] %d runs cut between the two copies\n", halfway);
}

// The files of the new destination's base that are there.
std::vector<std::string> BaseFilesIn(const std::string& dir, char format) {
  std::vector<std::string> names;
  const std::vector<std::string> suffixes =
      format == 'J' ? std::vector<std::string>{"jhr", "jdx", "jdt", "jlr"}
                    : std::vector<std::string>{"sqd", "sqi"};
  for (const std::string& suffix : suffixes) {
    const std::string name = std::string(CreatedDest) + "." + suffix;
    if (FileIsThere(dir + "/" + name)) names.push_back(name);
  }
  return names;
}

// A run into Squish or JAM bases killed once any open of a file is done,
// also between the files of the base it is making for the new destination
// (some of them made, empty, the rest missing): the next run takes that
// base over and moves each message exactly once.
class KilledAfterOpen : public testing::TestWithParam<FormatPair> {};

TEST_P(KilledAfterOpen, AnyOpenThenCompleted) {
  const FormatPair pair = GetParam();
  MoverScenario scenario(pair, 6);
  ASSERT_FALSE(HasFatalFailure());
  long long opens = 0;
  {
    TempDir dir;
    scenario.CopyTo(dir / "run");
    const RunResult clean =
        RunProgram(TestProgramPath("faulty_quillfer"), {"--count", "quillfer.cfg"}, dir / "run");
    ASSERT_EQ(clean.exitStatus, 0) << clean.output;
    opens = CountAfter(clean.output, "opens");
    ASSERT_GT(opens, 3) << clean.output;
  }
  const size_t wholeBase = pair.Dest == 'J' ? 4 : 2;
  int halfMade = 0;
  for (long long k = 1; k <= opens && !HasFailure(); ++k) {
    TempDir dir;
    const std::string run = dir / "run";
    scenario.CopyTo(run);
    const RunResult killed =
        RunProgram(TestProgramPath("faulty_quillfer"),
                   {"--kill-after-open=" + std::to_string(k), "quillfer.cfg"}, run);
    const std::vector<std::string> left = BaseFilesIn(run, pair.Dest);
    std::string leftText;
    for (const std::string& name : left) leftText += " " + name;
    const std::string context = "killed after open " + std::to_string(k) + " of " +
                                std::to_string(opens) + ", left of the new base:" + leftText +
                                "\n" + killed.output;
    EXPECT_EQ(killed.exitStatus, 128 + 9) << context;
    EXPECT_EQ(scenario.CheckAfterFailure(scenario.Count(run)), "") << context;
    halfMade += !left.empty() && left.size() < wholeBase ? 1 : 0;

    const RunResult again = RunQuillfer({"quillfer.cfg"}, run);
    EXPECT_EQ(again.exitStatus, 0) << context << "\nthe second run:\n" << again.output;
    EXPECT_EQ(scenario.CheckAfterCompletion(scenario.Count(run)), "") << context;
    EXPECT_EQ(HiddenCopiesIn(run), std::vector<std::string>()) << context;
  }
  EXPECT_GT(halfMade, 0) << "no run was cut between the files of the base";
  std::printf("[ figures  ] %s: %lld opens, %d runs cut between the files of the new base\n",
              PairName(pair).c_str(), opens, halfMade);
}

std::string InterruptionName(
    const testing::TestParamInfo<std::tuple<FormatPair, Interruption>>& info) {
  return PairName(std::get<0>(info.param)) + KindOf(std::get<1>(info.param)).TestName;
}

const auto EveryInterruption =
    testing::Combine(testing::ValuesIn(AllFormatPairs()),
                     testing::Values(Interruption::Killed, Interruption::PowerLost,
                                     Interruption::PowerLostSyncingEachFile));

INSTANTIATE_TEST_SUITE_P(Pairs, InterruptedRun, EveryInterruption, InterruptionName);
INSTANTIATE_TEST_SUITE_P(Pairs, InterruptedRunTwoDestinations, EveryInterruption, InterruptionName);
INSTANTIATE_TEST_SUITE_P(Pairs, InterruptedRunCopyRule, EveryInterruption, InterruptionName);
INSTANTIATE_TEST_SUITE_P(Pairs, InterruptedRunMoveNo, EveryInterruption, InterruptionName);

std::vector<FormatPair> PairsWithAFolder() {
  std::vector<FormatPair> pairs;
  for (const FormatPair& pair : AllFormatPairs()) {
    if (pair.Source == 'M' || pair.Dest == 'M') pairs.push_back(pair);
  }
  return pairs;
}

INSTANTIATE_TEST_SUITE_P(Pairs, InterruptedRunOfAMessageNumber,
                         testing::Combine(testing::ValuesIn(PairsWithAFolder()),
                                          testing::Values(Interruption::Killed,
                                                          Interruption::PowerLostSyncingEachFile)),
                         InterruptionName);

std::vector<FormatPair> PairsIntoBases() {
  std::vector<FormatPair> pairs;
  for (const FormatPair& pair : AllFormatPairs()) {
    if (pair.Dest != 'M') pairs.push_back(pair);
  }
  return pairs;
}

INSTANTIATE_TEST_SUITE_P(Pairs, KilledAfterOpen, testing::ValuesIn(PairsIntoBases()),
                         [](const testing::TestParamInfo<FormatPair>& info) {
                           return PairName(info.param);
                         });

}  // namespace
}  // namespace qf::test
