// A configuration that keeps a run from doing what its sysop meant is said
// by the run itself, on standard error and in the log, where cron's mail and
// the sysop find it: the lines it passed over, and rules of which none can
// ever act. What only --check tells (relative paths, copies made again on
// every run) a run leaves unsaid. The dry run says the same as the run.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/mover_fixture.h"
#include "io/platform_word.h"

namespace qf::test {
namespace {

struct Case {
  const char* name;
  std::string config;                 // behind the LOG line
  std::vector<std::string> warnings;  // in order, without "Warning: "
  int copied;                         // messages found in OUT after the run
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string SeeCheck = " (run " + UsageName(QF_PROGRAM) + " --check quillfer.cfg)";

const Case Cases[] = {
    {"MisspeltPriority",
     "NETMAIL MNETMAIL\nPRIORTY TO\nTO SYSOP,MOUT\nMOVE YES\n",
     {"1 line of quillfer.cfg was passed over" + SeeCheck,
      "there is no PRIORITY line: no rule is ever applied" + SeeCheck},
     0},
    {"RulesIndentedAndMisspelt",
     "NETMAIL MNETMAIL\nPRIORITY TO\n  TO SYSOP,MOUT\nT0 SYSOP,MOUT\n",
     {"2 lines of quillfer.cfg were passed over" + SeeCheck},
     0},
    {"UnknownCharsetLine",
     "NETMAIL MNETMAIL\nCHARSET EBCDIC\nPRIORITY TO\nTO SYSOP,MOUT\nMOVE YES\n",
     {"1 line of quillfer.cfg was passed over" + SeeCheck},
     1},
    {"EveryRuleProtectedAgainst",
     "NETMAIL MNETMAIL\nPRIORITY NOT_TOUCH TO\nNOT_TOUCH *\nTO SYSOP,MOUT\nMOVE YES\n",
     {"no rule can ever copy or delete a message: a run moves nothing" + SeeCheck},
     0},
    {"OnlyAListPriorityDoesNotName",
     "NETMAIL MNETMAIL\nPRIORITY FROM\nTO SYSOP,MOUT\nMOVE YES\n",
     {"no rule can ever copy or delete a message: a run moves nothing" + SeeCheck},
     0},
    // Relative paths and MOVE NO without USELASTREAD: the check's to say.
    {"CheckTellsTheRest", "NETMAIL MNETMAIL\nPRIORITY TO\nTO SYSOP,MOUT\nMOVE NO\n", {}, 1},
    {"NoRuleAtAll", "NETMAIL MNETMAIL\nMOVE YES\n", {}, 0},
};

class RunWarnings : public ::testing::TestWithParam<Case> {};

TEST_P(RunWarnings, AreShownAndLoggedOnce) {
  const Case& c = GetParam();
  MoverRun run;
  WriteMsg(run.Path("netmail"), 1, MsgTo("Sysop", 1));
  WriteMsg(run.Path("netmail"), 2, Filler(2));
  run.Config(c.config);

  const RunResult dry = run.Run({}, {"--dry-run", "quillfer.cfg"});
  EXPECT_EQ(dry.exitStatus, 0) << dry.output;
  const RunResult r = run.Run();
  EXPECT_EQ(r.exitStatus, 0) << r.output;

  std::vector<std::string> logged;
  for (const std::string& record : run.Log()) {
    if (record.rfind("? ", 0) == 0) logged.push_back(record);
  }
  std::vector<std::string> expected;
  for (const std::string& warning : c.warnings) {
    EXPECT_EQ(CountOf(OutputLines(r.output), "Warning: " + warning), 1) << r.output;
    EXPECT_EQ(CountOf(OutputLines(dry.output), "Warning: " + warning), 1) << dry.output;
    expected.push_back("? Warning: " + warning);
  }
  EXPECT_EQ(logged, expected);
  if (c.warnings.empty()) {
    EXPECT_EQ(r.output.find("Warning"), std::string::npos) << r.output;
    EXPECT_EQ(dry.output.find("Warning"), std::string::npos) << dry.output;
  }
  EXPECT_EQ(static_cast<int>(MsgNumbers(run.Path("out")).size()), c.copied);
}

INSTANTIATE_TEST_SUITE_P(Configurations, RunWarnings, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qf::test
