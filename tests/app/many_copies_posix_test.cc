// Copies into a *.MSG folder stay open, unnamed, until their batch is
// committed, up to a share of the files the process may have open; a batch
// larger than that gives the rest hidden names as before. Either way every
// message arrives once and nothing of the copies' making is left.
#include "app/pairs_fixture.h"
#include "faults/mover_scenario.h"

namespace qf::test {
namespace {

class ManyCopies : public ::testing::TestWithParam<char> {};

TEST_P(ManyCopies, PastTheLimitOfOpenFilesEveryMessageArrivesOnce) {
  MoverRun run;
  const std::string sourceId = AreaIdOf(GetParam(), run.Path("netmail"));
  ASSERT_TRUE(AddMail(sourceId, Batch(std::vector<std::string>(150, "Sysop"), 1)));
  const std::vector<Mail> originals = LoadMail(sourceId);
  run.Config(std::string("NETMAIL ") + GetParam() +
             "NETMAIL\nMOVE YES\nPRIORITY TO\nTO SYSOP,MOUT\n");

  // Room for 24 unnamed copies: one batch takes both ways.
  RunResult r = run.Run({"--files", "48"});
  ASSERT_EQ(r.exitStatus, 0) << r.output;
  EXPECT_EQ(CountOf(run.Log(), "- moving or kill message"), 150);
  EXPECT_TRUE(LoadMail(sourceId).empty());
  ExpectSameMailList(LoadMail(AreaIdOf('M', run.Path("out"))), originals);
  EXPECT_EQ(HiddenCopiesIn(run.Path("out")), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Sources, ManyCopies, ::testing::Values('J', 'S', 'M'),
                         [](const ::testing::TestParamInfo<char>& info) {
                           return std::string(1, info.param) + "toM";
                         });

}  // namespace
}  // namespace qf::test
