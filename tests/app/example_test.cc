// The bundled example routes as its README says, and a second run on the
// same copy has nothing to do.
#include <filesystem>

#include "app/mover_fixture.h"

namespace qf::test {
namespace {

TEST(Example, RoutesTheBundledNetmail) {
  MoverRun run;
  std::filesystem::copy(std::string(QF_SOURCE_DIR) + "/examples", run.Root(),
                        std::filesystem::copy_options::recursive);
  RunResult r = RunQuillfer({"quillfer.cfg"}, run.Root());
  ASSERT_EQ(r.exitStatus, 0) << r.output;
  EXPECT_NE(r.output.find("6 message(s) scanned"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("4 message(s) founded"), std::string::npos) << r.output;

  EXPECT_EQ(MsgNumbers(run.Path("netmail")), (std::vector<int>{4, 5}));
  EXPECT_EQ(ToNames(run.Path("mail/sysop")), (std::vector<std::string>{"Sysop"}));
  EXPECT_EQ(ToNames(run.Path("mail/point7")),
            (std::vector<std::string>{"Olga Point", "Olga Point"}));
  const std::string source = std::string(QF_SOURCE_DIR) + "/examples/netmail";
  EXPECT_EQ(MsgText(MsgFile(run.Path("mail/sysop"), 1)), MsgText(MsgFile(source, 1)));
  EXPECT_EQ(MsgText(MsgFile(run.Path("mail/point7"), 2)), MsgText(MsgFile(source, 6)));
  EXPECT_EQ(LastReadEntry(run.Path("netmail"), 1), 5);
  EXPECT_EQ(ReadFileBytes(run.Path("netmail/msgid")), "7f000001");

  r = RunQuillfer({"quillfer.cfg"}, run.Root());
  EXPECT_EQ(r.exitStatus, 0) << r.output;
  EXPECT_NE(r.output.find("Nothing to scan !"), std::string::npos) << r.output;
  EXPECT_EQ(MsgNumbers(run.Path("mail/point7")).size(), 2u);
}

}  // namespace
}  // namespace qf::test
