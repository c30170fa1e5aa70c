// The dry run on real areas of all three formats: the whole tree is the same
// afterwards, down to the modification times, and what it printed is what a
// real run then does on a copy of the same tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/pairs_fixture.h"

namespace qf::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const std::map<std::string, std::string>& snapshot) {
  std::vector<std::string> names;
  for (const auto& [name, picture] : snapshot) names.push_back(name);
  return names;
}

// One printed action: "AREA #N from `F` to `T` subject `S`: LIST rule E `R`, ACTION".
struct Action {
  std::string Area;
  std::string Subject;
  std::string Rule;  // "TO 1 `SYSOP`"
  std::string Verb;  // "copy", "move" or "kill"
  std::string Destination;
};

std::vector<Action> ActionsOf(const std::string& output) {
  static const std::regex line(
      "^(\\S+) #\\d+ from `[^`]*` to `[^`]*` subject `([^`]*)`: (\\S+ rule \\d+ `[^`]*`), "
      "(copy to (\\S+)( and delete)?|delete by KILL)$");
  std::vector<Action> actions;
  std::istringstream in(output);
  std::string text;
  while (std::getline(in, text)) {
    std::smatch m;
    if (!std::regex_match(text, m, line)) continue;
    Action a{m[1], m[2], m[3], "", m[5]};
    a.Verb = m[5].matched ? (m[6].matched ? "move" : "copy") : "kill";
    actions.push_back(a);
  }
  return actions;
}

Mail Message(const std::string& subject, const std::string& to, uint32_t serial) {
  Mail m;
  m.To = to;
  m.Subject = subject;
  m.Dest = FidoAddress{2, 5020, 9, 0};
  char id[9];
  snprintf(id, sizeof id, "%08x", serial);
  m.Text = std::string("\x01MSGID: 2:5020/1 ") + id + "\rAbout " + subject + ".\r";
  return m;
}

// Netmail of every kind a rule set below treats differently, with subjects
// that name the message and its area.
std::vector<Mail> AreaMail(const std::string& area, uint32_t serial) {
  std::vector<Mail> mail = {
      Message(area + " to sysop", "Sysop", serial),
      Message(area + " for nobody", "Somebody Else", serial + 1),
      Message(area + " to areafix", "AreaFix", serial + 2),
      Message(area + " kept for postmaster", "Postmaster", serial + 3),
      Message(area + " local unsent", "Sysop", serial + 4),
      Message(area + " to the point", "Olga Point", serial + 5),
      Message(area + " spam", "All", serial + 6),
  };
  mail[4].Attributes = LocalAttr;
  mail[5].Dest = FidoAddress{2, 5020, 2, 7};
  mail[6].From = "Spam Bot";
  return mail;
}

const char* const Rules =
    "NETMAIL Mnetmail\n"
    "NETMAIL Sgate\n"
    "NETMAIL Jpoints\n"
    "PRIORITY NOT_TOUCH TO FROM TOADDR\n"
    "NOT_TOUCH Post*\n"
    "TO Sysop, Sdest\\sysop\n"
    "TO Area?ix, Mdest\\robots\n"
    "FROM Spam*, KILL\n"
    "TOADDR 2:5020/2.*, Jdest\\point\n"
    "DON'T_TOUCH_LOCAL_AND_UNSENT_MAIL YES\n"
    "LOG quillfer.log\n";

class DryRunTest : public ::testing::TestWithParam<std::string> {
 protected:
  // The three netmail areas, each of its own format; the Squish base has no
  // .SQL and the JAM base no .JLR, as other programs leave them.
  void MakeAreas(const std::string& root, uint32_t serial) {
    ASSERT_TRUE(AddMail(AreaIdOf('M', root + "/netmail"), AreaMail("msg", serial)));
    ASSERT_TRUE(AddMail(AreaIdOf('S', root + "/gate"), AreaMail("squish", serial + 100)));
    ASSERT_TRUE(AddMail(AreaIdOf('J', root + "/points"), AreaMail("jam", serial + 200)));
    fs::remove(root + "/gate.sql");
    fs::remove(root + "/points.jlr");
  }

  // A dry run that must leave the tree as it found it; its actions.
  std::vector<Action> DryRunLeavingTheTree(const std::string& root) {
    const std::map<std::string, std::string> before = TreeSnapshot(root);
    const RunResult dry = RunQuillfer({"--dry-run", "quillfer.cfg"}, root);
    EXPECT_EQ(dry.exitStatus, 0) << dry.output;
    const std::map<std::string, std::string> after = TreeSnapshot(root);
    EXPECT_EQ(Names(after), Names(before));
    EXPECT_TRUE(after == before) << "a file changed";
    dryOutput_ = dry.output;
    return ActionsOf(dry.output);
  }

  // A real run on a copy of the tree must do what the dry run printed:
  // every message printed arrives in its destination or is gone, every
  // message printed as deleted has left its area, and nothing else moves.
  void RealRunDoesTheSame(const std::string& root, const std::vector<Action>& actions,
                          const std::string& copy) {
    fs::copy(root, copy, fs::copy_options::recursive);
    std::map<std::string, std::vector<std::string>> before;
    for (const auto& [letter, area] : AreaList()) {
      before[area] = SubjectsOf(LoadMail(AreaIdOf(letter, copy + "/" + area)));
    }
    std::vector<std::vector<std::string>> destinationsBefore;
    for (const Destination& d : Destinations()) {
      destinationsBefore.push_back(DestinationSubjects(copy, d));
    }
    const RunResult real = RunQuillfer({"quillfer.cfg"}, copy);
    ASSERT_EQ(real.exitStatus, 0) << real.output;

    std::map<std::string, std::vector<std::string>> arrived;
    std::map<std::string, std::vector<std::string>> left = before;
    for (const Action& a : actions) {
      if (a.Verb != "kill") arrived[a.Destination].push_back(a.Subject);
      std::vector<std::string>& kept = left[ToLower(a.Area)];
      if (a.Verb != "copy") std::erase(kept, a.Subject);
    }
    for (const auto& [letter, area] : AreaList()) {
      EXPECT_EQ(SubjectsOf(LoadMail(AreaIdOf(letter, copy + "/" + area))), left[area]) << area;
    }
    for (size_t i = 0; i < Destinations().size(); ++i) {
      const Destination& d = Destinations()[i];
      std::vector<std::string> want = destinationsBefore[i];
      want.insert(want.end(), arrived[d.AreaId].begin(), arrived[d.AreaId].end());
      EXPECT_EQ(DestinationSubjects(copy, d), want) << d.AreaId;
    }
    // The console lines a run shows for its areas are the dry run's too.
    std::istringstream lines(real.output);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("message(s)") != std::string::npos || line.rfind("Scanning ", 0) == 0 ||
          line == "Nothing to scan !") {
        EXPECT_TRUE(Shows(RunResult{0, dryOutput_}, line)) << line;
      }
    }
  }

  struct Destination {
    char Letter;
    std::string Path;       // below the tree
    std::string FirstFile;  // whose presence shows the area was made
    std::string AreaId;     // as the dry run prints it
  };

  static const std::vector<Destination>& Destinations() {
    static const std::vector<Destination> destinations = {
        {'S', "dest/sysop", "dest/sysop.sqd", "SDEST\\SYSOP"},
        {'M', "dest/robots", "dest/robots", "MDEST\\ROBOTS"},
        {'J', "dest/point", "dest/point.jhr", "JDEST\\POINT"}};
    return destinations;
  }

  static std::vector<std::string> DestinationSubjects(const std::string& root,
                                                      const Destination& d) {
    if (!FileIsThere(root + "/" + d.FirstFile)) return {};
    return SubjectsOf(LoadMail(AreaIdOf(d.Letter, root + "/" + d.Path)));
  }

  // The words of the destination table's row for the destination.
  std::vector<std::string> TableRow(const std::string& destination) const {
    std::istringstream in(dryOutput_);
    std::string text;
    while (std::getline(in, text)) {
      if (text.rfind(destination + " ", 0) != 0) continue;
      std::istringstream words(text);
      std::vector<std::string> row;
      for (std::string word; words >> word;) row.push_back(word);
      return row;
    }
    return {};
  }

  static std::vector<std::pair<char, std::string>> AreaList() {
    return {{'M', "netmail"}, {'S', "gate"}, {'J', "points"}};
  }

  static std::string ToLower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

  TempDir dir_;
  std::string dryOutput_;
};

// Every setting that changes what a run writes: MOVE, last-read tracking.
INSTANTIATE_TEST_SUITE_P(Settings, DryRunTest,
                         ::testing::Values("MOVE YES\n", "MOVE NO\n",
                                           "MOVE YES\nUSELASTREAD YES\nUSERNUMBER 1\n",
                                           "MOVE NO\nUSELASTREAD YES\nUSERNUMBER 7\n"),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_P(DryRunTest, ChangesNothingAndShowsWhatARunDoes) {
  const std::string root = dir_ / "tree";
  MakeAreas(root, 0x1000);
  WriteFileBytes(root + "/quillfer.cfg", std::string(Rules) + GetParam());

  const std::vector<Action> actions = DryRunLeavingTheTree(root);
  EXPECT_FALSE(FileIsThere(root + "/quillfer.log"));
  EXPECT_FALSE(FileIsThere(root + "/gate.sql"));
  EXPECT_FALSE(FileIsThere(root + "/points.jlr"));
  // Per area: sysop, areafix, the point and the spam; NOT_TOUCH and the
  // local unsent one stay out.
  ASSERT_EQ(actions.size(), 12u) << dryOutput_;
  EXPECT_EQ(actions[0].Rule, "TO rule 1 `SYSOP`");
  EXPECT_EQ(actions[1].Rule, "TO rule 2 `AREA?IX`");
  EXPECT_EQ(actions[2].Rule, "TOADDR rule 1 `2:5020/2.*`");
  EXPECT_EQ(actions[3].Rule, "FROM rule 1 `SPAM*`");
  EXPECT_EQ(actions[3].Verb, "kill");
  EXPECT_EQ(TableRow("KILL"), (std::vector<std::string>{"KILL", "0", "0", "3"})) << dryOutput_;
  // What NOT_TOUCH keeps from the rules is shown, marked, and counted.
  for (const auto& [area, format] :
       {std::pair{"NETMAIL", "msg"}, std::pair{"GATE", "squish"}, std::pair{"POINTS", "jam"}}) {
    EXPECT_NE(dryOutput_.find(
                  std::string(area) + " #4 from `Joe Sender` to `Postmaster` subject `" + format +
                  " kept for postmaster`: NOT_TOUCH rule 1 `POST*`, left " + "alone (protected)\n"),
              std::string::npos)
        << dryOutput_;
  }
  EXPECT_NE(dryOutput_.find("3 message(s) left alone, protected by NOT_TOUCH"), std::string::npos);

  RealRunDoesTheSame(root, actions, dir_ / "copy");
}

// The second run starts behind the last-read message: the dry run before it
// shows only the mail that came in since.
TEST_P(DryRunTest, StartsWhereARunWouldStart) {
  const std::string root = dir_ / "tree";
  MakeAreas(root, 0x1000);
  WriteFileBytes(root + "/quillfer.cfg", std::string(Rules) + GetParam());
  ASSERT_EQ(RunQuillfer({"quillfer.cfg"}, root).exitStatus, 0);
  for (const auto& [letter, area] : AreaList()) {
    std::vector<Mail> more = {Message(area + " late for sysop", "Sysop", 0x3000)};
    more.push_back(Message(area + " late for nobody", "Nobody", 0x3001));
    ASSERT_TRUE(AddMail(AreaIdOf(letter, root + "/" + area), more));
  }

  const std::vector<Action> actions = DryRunLeavingTheTree(root);
  const bool tracking = GetParam().find("USELASTREAD YES") != std::string::npos;
  const bool moving = GetParam().find("MOVE YES") != std::string::npos;
  // Without tracking a run walks everything again; what the first run moved
  // away is not there to walk.
  const size_t perArea = tracking || moving ? 1 : 4;
  EXPECT_EQ(actions.size(), 3 * perArea) << dryOutput_;
  RealRunDoesTheSame(root, actions, dir_ / "copy");
}

}  // namespace
}  // namespace qf::test

namespace qf::test {
namespace {

// A destination a run could never copy into ends the run before any area
// is walked; the dry run ends there too, with the same error.
TEST(DryRunStopsTest, WhereTheRunWouldStop) {
  TempDir dir;
  WriteFileBytes(dir / "blocker", "a file where a folder would have to be");
  ASSERT_TRUE(AddMail(AreaIdOf('M', dir / "netmail"),
                      {Message("first", "Nobody", 1), Message("second", "Sysop", 2),
                       Message("third", "Sysop", 3)}));
  WriteFileBytes(dir / "quillfer.cfg",
                 "NETMAIL Mnetmail\nPRIORITY TO\nTO Sysop,Mblocker\\sysop\nLOG quillfer.log\n");
  const std::map<std::string, std::string> before = TreeSnapshot(dir.path());
  const RunResult dry = RunQuillfer({"--dry-run", "quillfer.cfg"}, dir.path());
  EXPECT_TRUE(TreeSnapshot(dir.path()) == before);
  const RunResult real = RunQuillfer({"quillfer.cfg"}, dir.path());

  EXPECT_EQ(real.exitStatus, 255);
  EXPECT_EQ(MsgNumbers(dir / "netmail"), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(dry.exitStatus, 255);
  const std::string error =
      "Error: line 3 `TO Sysop,Mblocker\\sysop`: a run stops here: unable to open destination "
      "messagebase - MBLOCKER\\SYSOP (its folder cannot be created)";
  EXPECT_TRUE(Shows(dry, error)) << dry.output;
  EXPECT_TRUE(Shows(real, error)) << real.output;
  EXPECT_TRUE(ActionsOf(dry.output).empty()) << dry.output;
}

// A base whose creation was cut short is finished by a run when it opens
// it; the dry run walks it the same way, and the files stay empty.
TEST(DryRunStopsTest, ABaseARunWouldRepairIsWalkedAsARunWalksIt) {
  TempDir dir;
  for (const char* file : {"gate.sqd", "gate.sqi", "points.jhr", "points.jdx", "points.jdt"}) {
    WriteFileBytes(dir / file, "");
  }
  ASSERT_TRUE(AddMail(AreaIdOf('M', dir / "netmail"), {Message("to sysop", "Sysop", 1)}));
  WriteFileBytes(dir / "quillfer.cfg",
                 "NETMAIL Sgate\nNETMAIL Jpoints\nNETMAIL Mnetmail\nPRIORITY TO\n"
                 "TO Sysop,Mdest\nUSELASTREAD YES\nUSERNUMBER 1\nMOVE YES\n");
  const std::map<std::string, std::string> before = TreeSnapshot(dir.path());
  EXPECT_TRUE(FindsOnlyRelativePaths(RunQuillfer({"--check", "quillfer.cfg"}, dir.path())));
  const RunResult dry = RunQuillfer({"--dry-run", "quillfer.cfg"}, dir.path());
  EXPECT_EQ(dry.exitStatus, 0) << dry.output;
  EXPECT_TRUE(TreeSnapshot(dir.path()) == before);
  const RunResult real = RunQuillfer({"quillfer.cfg"}, dir.path());
  ASSERT_EQ(real.exitStatus, 0) << real.output;
  std::istringstream lines(real.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("message(s)") != std::string::npos || line.rfind("Scanning ", 0) == 0) {
      EXPECT_TRUE(Shows(dry, line)) << line << "\n" << dry.output;
    }
  }
  EXPECT_EQ(ActionsOf(dry.output).size(), 1u) << dry.output;
}

// The journal of an interrupted move is finished by a run before its walk;
// the dry run leaves it as it is and says that it does not show those moves.
TEST(DryRunStopsTest, AJournalLeftByAnInterruptedRunIsNamed) {
  TempDir dir;
  ASSERT_TRUE(AddMail(AreaIdOf('M', dir / "netmail"), {Message("to sysop", "Sysop", 1)}));
  WriteFileBytes(dir / "netmail/journal", "what an interrupted run left\n");
  WriteFileBytes(dir / "quillfer.cfg", "NETMAIL Mnetmail\nPRIORITY TO\nTO Sysop,Mdest\nMOVE YES\n");
  const std::map<std::string, std::string> before = TreeSnapshot(dir.path());
  const RunResult dry = RunQuillfer({"--dry-run", "quillfer.cfg"}, dir.path());
  EXPECT_EQ(dry.exitStatus, 0) << dry.output;
  EXPECT_TRUE(TreeSnapshot(dir.path()) == before);
  EXPECT_TRUE(Shows(dry,
                    "Warning: a run would first finish the moves an interrupted run left in "
                    "NETMAIL\\journal; the dry run does not show them"))
      << dry.output;
}

// The reader's errors are the run's, and a dry run never opens the log.
TEST(DryRunStopsTest, ConfigurationErrorsAreTheRunsAndNoLogIsWritten) {
  struct Case {
    std::string config;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"LOG quillfer.log\n", "Path to netmail inbox not set. Please fix it."},
      {"LOG quillfer.log\nNETMAIL MX\nUSELASTREAD YES\n",
       "Please set some number in UserNumber, not ZERO."},
      {"LOG quillfer.log\nNETMAIL Mnet\nTOADDR 2:50*0/1,MX\n",
       "Unreadable address mask in line 3: TOADDR 2:50*0/1,MX"},
      {"LOG quillfer.log\nNETMAIL Mnet\nTO A,Mnet\\\n",
       "rule routes a netmail area into itself - MNET\\"},
      {"LOG quillfer.log\nNETMAIL Mmissing\n",
       "line 2 `NETMAIL Mmissing`: a run stops here: unable to open messagebase - MMISSING (the "
       "area does not exist: ~/missing)"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // "~" stands for the folder the run starts in.
    std::string error = c.error;
    if (error.find('~') != std::string::npos) {
      error.replace(error.find('~'), 1, std::filesystem::canonical(dir.path()).string());
    }
    WriteFileBytes(dir / "net/1.msg", MsgFileBytes(Msg()));
    WriteFileBytes(dir / "quillfer.cfg", c.config);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--dry-run", "quillfer.cfg"}, {"quillfer.cfg"}}) {
      const RunResult result = RunQuillfer(args, dir.path());
      EXPECT_EQ(result.exitStatus, 255) << c.config;
      EXPECT_TRUE(Shows(result, "Error: " + error)) << result.output;
      EXPECT_EQ(FileIsThere(dir / "quillfer.log"), args.size() == 1) << c.config;
    }
  }
  TempDir dir;
  ASSERT_TRUE(MakeFolder(dir / "folder.cfg"));
  const RunResult result = RunQuillfer({"--dry-run", "folder.cfg"}, dir.path());
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_TRUE(Shows(result, "Error: unable to open folder.cfg (not a file)")) << result.output;
}

}  // namespace
}  // namespace qf::test
