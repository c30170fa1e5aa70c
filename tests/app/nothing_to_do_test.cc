// A run that copies, moves and deletes nothing leaves every file and folder
// of every area as it found it, bytes and times: readers and mailers that
// watch a base's time are not woken for nothing. Only a last-read number or
// last MSGID that changed is stored. Each case runs with a netmail area and
// a destination of every format.
#include <cctype>

#include "app/pairs_fixture.h"

namespace qf::test {
namespace {

struct Quiet {
  const char* name;
  std::string settings;  // besides NETMAIL and the TO SYSOP rule
  std::vector<std::string> addressees;
  // The runs before the one that must change nothing.
  int earlierRuns;
};

void PrintTo(const Quiet& c, std::ostream* os) { *os << c.name; }

const Quiet Cases[] = {
    // Tracked: the second run finds nothing new ("Nothing to scan !").
    {"MovedSomeNothingNew", "MOVE YES\nUSELASTREAD YES\nUSERNUMBER 1\n", {"Sysop", "Other"}, 1},
    {"MovedAllNothingNew", "MOVE YES\nUSELASTREAD YES\nUSERNUMBER 1\n", {"Sysop", "Sysop"}, 1},
    {"KeptAllNothingNew", "MOVE NO\nUSELASTREAD YES\nUSERNUMBER 1\n", {"Other", "Other"}, 1},
    // Untracked: every run walks every message and no rule takes one. (The
    // first run into a *.MSG area makes its lock file, which then stays.)
    {"UntrackedNothingMatches", "MOVE NO\nUSELASTREAD NO\n", {"Other", "Other"}, 1},
    {"UntrackedMoveNothingMatches", "MOVE YES\n", {"Other", "Other"}, 1},
};

class NothingToDo : public ::testing::TestWithParam<std::tuple<Quiet, std::string>> {};

// The folder's entries without the log, which every run extends, by their
// names in lower case: the Windows build keeps the upper case that the
// configuration gives a new file.
std::map<std::string, std::string> AreasOf(const MoverRun& run) {
  std::map<std::string, std::string> tree;
  for (auto& [name, picture] : TreeSnapshot(run.Root())) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    tree.emplace(std::move(lower), std::move(picture));
  }
  tree.erase("quillfer.log");
  return tree;
}

TEST_P(NothingToDo, LeavesEveryFileAsItWas) {
  const auto& [c, pair] = GetParam();
  MoverRun run;
  std::vector<Mail> mail;
  for (size_t i = 0; i < c.addressees.size(); ++i) {
    Mail m;
    m.To = c.addressees[i];
    m.Text = "\x01MSGID: 2:5020/1 0000000" + std::to_string(i + 1) + "\rHi.\r";
    mail.push_back(m);
  }
  ASSERT_TRUE(AddMail(AreaIdOf(pair[0], run.Path("netmail")), mail));
  // The destination exists already and holds a message of its own.
  ASSERT_TRUE(AddMail(AreaIdOf(pair[1], run.Path("out")), {Mail()}));
  run.Config(std::string("NETMAIL ") + pair[0] + "NETMAIL\nPRIORITY TO\nTO SYSOP," + pair[1] +
             "OUT\n" + c.settings);
  for (int i = 0; i < c.earlierRuns; ++i) {
    const RunResult r = run.Run();
    ASSERT_EQ(r.exitStatus, 0) << r.output;
  }
  const auto before = AreasOf(run);
  const RunResult r = run.Run();
  ASSERT_EQ(r.exitStatus, 0) << r.output;
  EXPECT_TRUE(Contains(run.Log(), "* 0 message(s) founded") ||
              Contains(run.Log(), "  Nothing to scan !"))
      << r.output;
  const auto after = AreasOf(run);
  for (const auto& [name, picture] : before) {
    auto found = after.find(name);
    if (found == after.end()) {
      ADD_FAILURE() << name << " is gone";
    } else if (found->second != picture) {
      ADD_FAILURE() << name << " changed";
    }
  }
  for (const auto& [name, picture] : after) {
    if (before.count(name) == 0) ADD_FAILURE() << name << " is new";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, NothingToDo,
                         ::testing::Combine(::testing::ValuesIn(Cases),
                                            ::testing::Values("MM", "SS", "JJ", "MJ", "SM", "JS")),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param);
                         });

// A tracked run that walks new mail and keeps all of it stores the new
// position, and only that: the base itself and its other files stay.
TEST(NothingToDoPosition, ANewPositionIsAllThatIsStored) {
  MoverRun run;
  ASSERT_TRUE(AddMail(AreaIdOf('J', run.Path("netmail")), {Mail(), Mail()}));
  run.Config(
      "NETMAIL JNETMAIL\nPRIORITY TO\nTO NOBODY,MOUT\nMOVE NO\nUSELASTREAD YES\n"
      "USERNUMBER 1\n");
  const auto before = AreasOf(run);
  const RunResult r = run.Run();
  ASSERT_EQ(r.exitStatus, 0) << r.output;
  const auto after = AreasOf(run);
  for (const char* unchanged : {"netmail.jhr", "netmail.jdx", "netmail.jdt"}) {
    ASSERT_TRUE(before.count(unchanged)) << unchanged;
    EXPECT_EQ(after.at(unchanged), before.at(unchanged)) << unchanged;
  }
  EXPECT_NE(after.at("netmail.jlr"), before.at("netmail.jlr"));
  EXPECT_TRUE(after.count("netmail/msgid"));
}

}  // namespace
}  // namespace qf::test
