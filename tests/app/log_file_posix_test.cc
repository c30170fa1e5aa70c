// The LOG file as a run and the check meet it: a log that cannot be
// written is reported by the check with its line and costs a run one
// warning; a missing folder is made; runs that make the log at once all
// keep their lines.
#include <sys/stat.h>

#include <thread>

#include "app/mover_fixture.h"

namespace qf::test {
namespace {

struct UnwritableLog {
  const char* name;
  std::string log;    // the LOG value
  std::string setup;  // "folder", "file" or "readonly": what stands at "spot"
  std::string problem;
  std::string reason;  // of the run's warning
};

// GoogleTest finds this by its name and the argument type and prints the case name instead of the
// raw bytes of the struct.
void PrintTo(const UnwritableLog& c, std::ostream* os) { *os << c.name; }

const UnwritableLog UnwritableLogs[] = {
    {"AFolder", "spot", "folder", "it is a folder", "not a file"},
    {"AFileWhereItsFolderWouldBe", "spot/sub/q.log", "file",
     "its folder cannot be created or written", "not a folder"},
    {"NoPermission", "spot", "readonly", "it cannot be opened for writing", "permission denied"},
};

class LogFileCases : public ::testing::TestWithParam<UnwritableLog> {
 protected:
  void SetUp() override {
    const UnwritableLog& c = GetParam();
    WriteMsg(run.Path("netmail"), 1, MsgTo("Sysop", 1));
    WriteMsg(run.Path("netmail"), 2, Filler(2));
    WriteFileBytes(run.Path("quillfer.cfg"),
                   "LOG " + c.log + "\nNETMAIL MNETMAIL\nPRIORITY TO\nTO SYSOP,MOUT\nMOVE YES\n");
    if (c.setup == "folder") {
      ASSERT_TRUE(MakeFolder(run.Path("spot")));
    } else {
      // The known content lets the run test show later that the file was left alone.
      WriteFileBytes(run.Path("spot"), "history\r\n");
    }
    if (c.setup == "readonly") {
      // Permissions do not bind root: the run gives it up.
      const std::string closed = FolderClosedToOthers(run.Root());
      if (!closed.empty()) GTEST_SKIP() << "an unprivileged run cannot enter " << closed;
      run.OpenToEveryone();
      // The chmod comes last, so that 0444 is the mode the run meets.
      ASSERT_EQ(chmod(run.Path("spot").c_str(), 0444), 0);
      restrictions = {"--unprivileged"};
    }
  }

  MoverRun run;
  // Extra arguments for starting the run, empty except in the "readonly" case.
  std::vector<std::string> restrictions;
};

TEST_P(LogFileCases, TheCheckNamesTheLine) {
  const UnwritableLog& c = GetParam();
  // Taken after SetUp and before the check, so that any file the check made or changed would show
  // as a difference.
  const auto before = TreeSnapshot(run.Root());
  const RunResult r = run.Run(restrictions, {"--check", "quillfer.cfg"});
  // The check reports the log through exit status 1, whereas a run with the same configuration
  // warns and still ends with 0.
  EXPECT_EQ(r.exitStatus, 1) << r.output;
  EXPECT_NE(r.output.find("Warning: line 1 `LOG " + c.log + "`: the log file cannot be written (" +
                          c.problem + "): a run warns once and goes on without its log\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(TreeSnapshot(run.Root()), before);
}

TEST_P(LogFileCases, ARunWarnsOnceAndMovesTheMail) {
  const UnwritableLog& c = GetParam();
  const RunResult r = run.Run(restrictions);
  EXPECT_EQ(r.exitStatus, 0) << r.output;
  // One warning, and it is this one: the file as it is named on disk, and why.
  EXPECT_EQ(r.output.find("Warning: Unable to create file \"" + run.Path(c.log) + "\" (" +
                          c.reason + ")\n"),
            r.output.rfind("Warning: "))
      << r.output;
  EXPECT_NE(r.output.find("Warning: "), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Unable to write"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("1 message(s) founded"), std::string::npos) << r.output;
  EXPECT_EQ(MsgNumbers(run.Path("netmail")), std::vector<int>{2});
  if (c.setup != "folder") {
    EXPECT_EQ(ReadFileBytes(run.Path("spot")), "history\r\n");
  }
}

// The case name becomes part of the test name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Unwritable, LogFileCases, ::testing::ValuesIn(UnwritableLogs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LogFolder, ARunMakesAMissingFolderAndTheCheckDoesNot) {
  MoverRun run;
  WriteMsg(run.Path("netmail"), 1, MsgTo("Sysop", 1));
  WriteMsg(run.Path("netmail"), 2, Filler(2));
  WriteFileBytes(run.Path("quillfer.cfg"), "LOG logs/fido/q.log\nNETMAIL MNETMAIL\n");
  RunResult r = run.Run({}, {"--check", "quillfer.cfg"});
  // A folder that is merely missing is no problem to report, because a run can make it, here two
  // levels deep.
  EXPECT_EQ(r.output.find("log file"), std::string::npos) << r.output;
  EXPECT_FALSE(FileIsThere(run.Path("logs")));

  r = run.Run();
  EXPECT_EQ(r.exitStatus, 0) << r.output;
  EXPECT_EQ(r.output.find("Warning"), std::string::npos) << r.output;
  EXPECT_TRUE(Contains(LogRecords(run.Path("logs/fido/q.log")), "  Scanning NETMAIL"));
}

// Each round starts two runs at once on a log that does not exist yet.
TEST(LogFolder, RunsThatMakeTheLogAtOnceBothKeepTheirLines) {
  MoverRun run;
  ASSERT_TRUE(MakeFolder(run.Path("a")));
  ASSERT_TRUE(MakeFolder(run.Path("b")));
  WriteFileBytes(run.Path("a.cfg"), "LOG shared.log\nNETMAIL MA\n");
  WriteFileBytes(run.Path("b.cfg"), "LOG shared.log\nNETMAIL MB\n");
  // A clash depends on timing, so one round could pass by luck.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // In the first round there is nothing to remove, and the result is ignored for that reason.
    std::remove(run.Path("shared.log").c_str());
    RunResult first, second;
    // Each thread writes only its own result, and both are read only after the joins, so no lock
    // is needed.
    std::thread a([&] { first = RunQuillfer({"a.cfg"}, run.Root()); });
    std::thread b([&] { second = RunQuillfer({"b.cfg"}, run.Root()); });
    a.join();
    b.join();
    ASSERT_EQ(first.exitStatus, 0) << first.output;
    ASSERT_EQ(second.exitStatus, 0) << second.output;
    const std::vector<std::string> records = LogRecords(run.Path("shared.log"));
    ASSERT_EQ(CountOf(records, "  Scanning A"), 1);
    ASSERT_EQ(CountOf(records, "  Scanning B"), 1);
    // With both runs logging to one file, fewer than two of these records means that lines were
    // lost.
    ASSERT_EQ(std::count_if(records.begin(), records.end(),
                            [](const std::string& line) { return line.starts_with("i "); }),
              2);
  }
}

}  // namespace
}  // namespace qf::test
