// The bundled example routes as its README says, and a second run on the
// same copy has nothing to do.
#include <filesystem>

#include "app/mover_fixture.h"
#include "app/pairs_fixture.h"

namespace qf::test {
namespace {

// Senders come back in the order LoadMail returns the messages, so the comparisons below check the
// order of the mail as well as its content.
std::vector<std::string> FromNames(const std::string& areaId) {
  std::vector<std::string> names;
  for (const Mail& m : LoadMail(areaId)) names.push_back(m.From);
  return names;
}

TEST(Example, RoutesTheBundledNetmail) {
  MoverRun run;
  std::filesystem::copy(std::string(QF_SOURCE_DIR) + "/examples", run.Root(),
                        std::filesystem::copy_options::recursive);
  // The example is one a sysop can copy: the check finds nothing in it but
  // the relative paths that let it run in any copy, and a run warns of
  // nothing.
  EXPECT_TRUE(FindsOnlyRelativePaths(RunQuillfer({"--check", "quillfer.cfg"}, run.Root())));
  RunResult r = RunQuillfer({"quillfer.cfg"}, run.Root());
  ASSERT_EQ(r.exitStatus, 0) << r.output;
  EXPECT_EQ(r.output.find("Warning"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("6 message(s) scanned"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("4 message(s) founded"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("3 message(s) founded"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("1 message(s) founded"), std::string::npos) << r.output;

  EXPECT_EQ(MsgNumbers(run.Path("netmail")), (std::vector<int>{4, 5}));
  EXPECT_TRUE(LoadMail(AreaIdOf('S', run.Path("gate"))).empty());
  EXPECT_EQ(FromNames(AreaIdOf('J', run.Path("points"))), (std::vector<std::string>{"Olga Point"}));

  const std::string ivan = "\x88\xa2\xa0\xad \x8f\xa5\xe2\xe0\xae\xa2";  // CP866
  EXPECT_EQ(FromNames(AreaIdOf('S', run.Path("mail/sysop"))),
            (std::vector<std::string>{ivan, "Mary Johnson", "Olga Point"}));
  EXPECT_EQ(FromNames(AreaIdOf('J', run.Path("mail/point7"))),
            (std::vector<std::string>{"Alex Smith", ivan, "Kim Lee"}));
  EXPECT_EQ(ToNames(run.Path("mail/robots")), (std::vector<std::string>{"Areafix"}));
  EXPECT_EQ(LastReadEntry(run.Path("netmail"), 1), 5);
  EXPECT_EQ(ReadFileBytes(run.Path("netmail/msgid")), "7f000001");

  r = RunQuillfer({"quillfer.cfg"}, run.Root());
  EXPECT_EQ(r.exitStatus, 0) << r.output;
  EXPECT_NE(r.output.find("Nothing to scan !"), std::string::npos) << r.output;
  EXPECT_EQ(LoadMail(AreaIdOf('J', run.Path("mail/point7"))).size(), 3u);
  EXPECT_EQ(LoadMail(AreaIdOf('S', run.Path("mail/sysop"))).size(), 3u);
}

}  // namespace
}  // namespace qf::test
