// Rules that reply to the sender (REPLY) and feed a message to a command
// (EXEC): what a reply holds in every format, that no reply of ours is ever
// answered, that a command's end decides whether the message moves, and
// that each is done once per message however often the area is walked.
#include <sys/stat.h>

#include "app/config.h"
#include "app/mover_fixture.h"
#include "support/mail_check.h"

namespace qf::test {
namespace {

const std::string BounceText = "Subject: No such user\nFrom: Postmaster\n\nNobody here.\n";

StoredMail Letter(const std::string& to, const std::string& serial) {
  StoredMail m;
  m.From = "Joe Sender";
  m.To = to;
  m.Subject = "Hello " + to;
  m.Text = "\x01MSGID: 2:5020/7 " + serial + "\r\x01INTL 2:5020/1 2:5020/7\rFor " + to + ".\r";
  return m;
}

std::vector<StoredMail> MailIn(const std::string& areaId) {
  std::vector<StoredMail> mail;
  std::string problem;
  EXPECT_TRUE(ReadStoredMail(areaId, mail, problem)) << problem;
  return mail;
}

int RepliesIn(const std::vector<StoredMail>& mail) {
  return static_cast<int>(std::count_if(mail.begin(), mail.end(), [](const StoredMail& m) {
    return m.Text.find("\x01QFREPLY: ") != std::string::npos;
  }));
}

// A script in the run folder: it appends its input to the file "input",
// a line to "runs" per start, then does what the tail says.
std::string Script(MoverRun& run, const std::string& name, const std::string& tail) {
  const std::string path = run.Path(name);
  WriteFileBytes(path,
                 "#!/bin/sh\n"
                 "cd \"$(dirname \"$0\")\"\n"
                 "printf '%s\\n' \"$@\" > args\n"
                 "env > env\n"
                 "cat >> input\n"
                 "echo run >> runs\n" +
                     tail);
  chmod(path.c_str(), 0755);
  return path;
}

struct ReplyCase {
  char Format;
  std::string ReplyArea;  // "" for the netmail area
};

class ReplyInEveryFormat : public testing::TestWithParam<ReplyCase> {};

// The reply: from the first ADDRESS to the sender's name and address, the
// file's subject and text over the original's quoted header, a MSGID of its
// own, REPLY naming the original's MSGID, our mark; the original killed as
// the rule says, the other mail untouched; a second run adds nothing.
TEST_P(ReplyInEveryFormat, HoldsWhatTheRuleGives) {
  UsePlatformFileLayer();
  const ReplyCase c = GetParam();
  MoverRun run;
  const std::string netmail = std::string(1, c.Format) + run.Path("netmail");
  std::string problem;
  ASSERT_TRUE(
      AddMail(netmail, {Letter("Nobody", "0000abcd"), Letter("Sysop", "0000abce")}, problem))
      << problem;
  WriteFileBytes(run.Path("bounce.txt"), BounceText);
  run.Config(std::string("NETMAIL ") + c.Format +
             "netmail\nADDRESS 2:5020/1\nADDRESS 2:5020/2\n"
             "PRIORITY TO\nTO Nobody, REPLY " +
             run.Path("bounce.txt") + (c.ReplyArea.empty() ? "" : " " + c.ReplyArea) + " | KILL\n");
  for (int pass = 0; pass < 2; ++pass) {
    const RunResult r = run.Run();
    ASSERT_EQ(r.exitStatus, 0) << r.output;
  }
  const std::string replyArea =
      c.ReplyArea.empty() ? netmail : c.ReplyArea.substr(0, 1) + run.Path(c.ReplyArea.substr(1));
  std::vector<StoredMail> left = MailIn(netmail);
  std::vector<StoredMail> replies = c.ReplyArea.empty() ? left : MailIn(replyArea);
  std::erase_if(replies, [](const StoredMail& m) { return m.To != "Joe Sender"; });
  ASSERT_EQ(replies.size(), 1u);
  const StoredMail& reply = replies[0];
  EXPECT_EQ(reply.From, "Postmaster");
  EXPECT_EQ(reply.Subject, "No such user");
  EXPECT_EQ(MsgIdOf(reply.Text).rfind("\x01MSGID: 2:5020/1 ", 0), 0u) << reply.Text;
  EXPECT_EQ(MsgIdOf(reply.Text).size(), std::string("\x01MSGID: 2:5020/1 ").size() + 8);
  EXPECT_NE(reply.Text.find("\x01REPLY: 2:5020/7 0000abcd\r"), std::string::npos) << reply.Text;
  EXPECT_NE(reply.Text.find("\x01QFREPLY: "), std::string::npos) << reply.Text;
  EXPECT_EQ(BodyOf(reply.Text),
            "Nobody here.\r\r > From:    Joe Sender, 2:5020/7\r > To:      Nobody, 2:5020/1\r"
            " > Subject: Hello Nobody\r > Date:    " +
                reply.Text.substr(reply.Text.find(" > Date:    ") + 12, 19) + "\r");
  // The original is gone, the sysop's letter stays.
  std::erase_if(left, [](const StoredMail& m) { return m.To == "Joe Sender"; });
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].To, "Sysop");
}

INSTANTIATE_TEST_SUITE_P(Formats, ReplyInEveryFormat,
                         testing::Values(ReplyCase{'M', ""}, ReplyCase{'S', ""}, ReplyCase{'J', ""},
                                         ReplyCase{'M', "Sreplies"}, ReplyCase{'J', "Mreplies"}),
                         [](const testing::TestParamInfo<ReplyCase>& info) {
                           return std::string(1, info.param.Format) + (info.param.ReplyArea.empty()
                                                                           ? "IntoTheNetmailArea"
                                                                           : "IntoAnotherArea");
                         });

// A rule that answers every message meets its own reply in the walk and
// leaves it unanswered, as it leaves one another system's run of ours
// wrote; the letters it answered stay and are never answered twice.
TEST(RuleActions, NoReplyToAReplyOfOursAndOnePerMessage) {
  UsePlatformFileLayer();
  MoverRun run;
  StoredMail foreign = Letter("Nobody", "0000abcf");
  foreign.From = "Far Away";
  foreign.Text = "\x01MSGID: 1:2/3 12345678\r\x01QFREPLY: 0123456789abcdef\rBounced.\r";
  std::string problem;
  ASSERT_TRUE(AddMail("M" + run.Path("netmail"), {Letter("Nobody", "0000abcd"), foreign}, problem))
      << problem;
  WriteFileBytes(run.Path("bounce.txt"), BounceText);
  run.Config("NETMAIL Mnetmail\nADDRESS 2:5020/1\nPRIORITY TO\nTO *, REPLY " +
             run.Path("bounce.txt") + "\n");
  for (int pass = 0; pass < 3; ++pass) {
    const RunResult r = run.Run();
    ASSERT_EQ(r.exitStatus, 0) << r.output;
  }
  const std::vector<StoredMail> mail = MailIn("M" + run.Path("netmail"));
  ASSERT_EQ(mail.size(), 3u);
  EXPECT_EQ(RepliesIn(mail), 2);  // ours and the foreign one
  EXPECT_EQ(std::count_if(mail.begin(), mail.end(),
                          [](const StoredMail& m) { return m.To == "Joe Sender"; }),
            1);
  EXPECT_EQ(ReadFileBytes(run.Path("netmail/actions")).find("REPLIED "), 19u);
}

// The command's end decides: 0 moves the message, another status, the time
// limit or a program that does not start leave it where it is, with a
// warning; ANY_STATUS moves it whatever the end.
TEST(RuleActions, TheCommandsEndDecidesWhetherTheMessageMoves) {
  struct Case {
    std::string tail;   // of the script; "" runs a program that is not there
    std::string more;   // configuration lines
    std::string items;  // behind EXEC
    bool moves;
    std::string warning;  // "" for none
  };
  const Case cases[] = {
      {"exit 0\n", "", "", true, ""},
      {"echo busy; exit 3\n", "", "", false, " ended with status 3: the message stays"},
      {"exit 3\n", "", "|ANY_STATUS", true, " ended with status 3"},
      {"sleep 30\n", "EXEC_TIMEOUT 1\n", "", false, " ran longer than 1 s and was stopped"},
      {"", "", "", false, "Unable to start the command /nonexistent/robot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail + c.items);
    MoverRun run;
    WriteMsg(run.Path("netmail"), 1, MsgTo("Robot", 1));
    WriteMsg(run.Path("netmail"), 2, Filler(2));
    const std::string command = c.tail.empty() ? "/nonexistent/robot" : Script(run, "r.sh", c.tail);
    run.Config("NETMAIL Mnetmail\nPRIORITY TO\n" + c.more + "TO Robot, EXEC " + command + c.items +
               "|Mout|MOVE\n");
    const RunResult r = run.Run();
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    const std::vector<int> left = c.moves ? std::vector<int>{2} : std::vector<int>{1, 2};
    EXPECT_EQ(MsgNumbers(run.Path("netmail")), left);
    EXPECT_EQ(MsgNumbers(run.Path("out")).size(), c.moves ? 1u : 0u);
    if (c.warning.empty()) {
      EXPECT_EQ(r.output.find("Warning:"), std::string::npos) << r.output;
    } else {
      EXPECT_NE(r.output.find(c.warning), std::string::npos) << r.output;
    }
    if (c.tail.rfind("echo busy", 0) == 0) {
      EXPECT_TRUE(Contains(run.Log(), "  Exec: busy"));
    }
  }
}

// The command reads the header lines and the text; its arguments are the
// ones written (case kept), and nothing of the message reaches its command
// line or environment.
TEST(RuleActions, TheCommandReadsTheMessageAndNothingElse) {
  MoverRun run;
  Msg m = MsgTo("Robot", 0x2a);
  m.Subject = "$(touch pwned) `id`";
  m.From = "-rf ; PATH=";
  WriteMsg(run.Path("netmail"), 1, m);
  run.Config("NETMAIL Mnetmail\nPRIORITY TO\nTO Robot, EXEC " + Script(run, "r.sh", "") +
             " Subscribe  Now\n");
  ASSERT_EQ(run.Run().exitStatus, 0);
  EXPECT_EQ(ReadFileBytes(run.Path("input")),
            "Area: MNETMAIL\nNumber: 1\nFrom: -rf ; PATH=\nFrom-Address: 2:5020/1\nTo: Robot\n"
            "To-Address: 2:5020/2\nSubject: $(touch pwned) `id`\nDate: " +
                m.DateText + "\n\n\x01MSGID: 2:5020/1 0000002a\nMessage to Robot.\n");
  EXPECT_EQ(ReadFileBytes(run.Path("args")), "Subscribe\nNow\n");
  const std::string env = ReadFileBytes(run.Path("env"));
  EXPECT_EQ(env.find("touch pwned"), std::string::npos);
  EXPECT_EQ(env.find("-rf ;"), std::string::npos);
  EXPECT_FALSE(FileIsThere(run.Path("pwned")));
  // A rule of actions alone leaves the message in place.
  EXPECT_EQ(MsgNumbers(run.Path("netmail")), std::vector<int>{1});
}

// A message that stays is walked by every run: its command runs and its
// reply goes once; a message that arrives later gets its own. Once the
// messages are gone, the record of them goes too.
TEST(RuleActions, EachActionOncePerMessageThatStays) {
  UsePlatformFileLayer();
  MoverRun run;
  WriteMsg(run.Path("netmail"), 1, MsgTo("Robot", 1));
  WriteFileBytes(run.Path("ack.txt"), "Subject: Done\n\nYour request is done.\n");
  const std::string rule =
      "TO Robot, EXEC " + Script(run, "r.sh", "") + "|REPLY " + run.Path("ack.txt") + "\n";
  run.Config("NETMAIL Mnetmail\nADDRESS 2:5020/1\nPRIORITY TO\n" + rule);
  ASSERT_EQ(run.Run().exitStatus, 0);
  ASSERT_EQ(run.Run().exitStatus, 0);
  WriteMsg(run.Path("netmail"), 5, MsgTo("Robot", 5));
  ASSERT_EQ(run.Run().exitStatus, 0);
  ASSERT_EQ(run.Run().exitStatus, 0);
  EXPECT_EQ(ReadFileBytes(run.Path("runs")), "run\nrun\n");
  EXPECT_EQ(RepliesIn(MailIn("M" + run.Path("netmail"))), 2);

  run.Config("NETMAIL Mnetmail\nADDRESS 2:5020/1\nPRIORITY TO\nTO Robot, KILL\n");
  ASSERT_EQ(run.Run().exitStatus, 0);
  run.Config("NETMAIL Mnetmail\nADDRESS 2:5020/1\nPRIORITY TO\n" + rule);
  ASSERT_EQ(run.Run().exitStatus, 0);
  EXPECT_FALSE(FileIsThere(run.Path("netmail/actions")));
}

// A FILTER rule's actions are done once per message as any rule's, its
// record is kept and emptied alike, and a reply of one needs an ADDRESS.
TEST(RuleActions, AFilterRuleActsOnceToo) {
  UsePlatformFileLayer();
  MoverRun run;
  WriteMsg(run.Path("netmail"), 1, MsgTo("Robot", 1));
  WriteFileBytes(run.Path("ack.txt"), "Subject: Done\n\nYour request is done.\n");
  const std::string rule = "FILTER TONAME=Robot AND NOT TEXT|nothing, EXEC " +
                           Script(run, "r.sh", "") + "|REPLY " + run.Path("ack.txt") + "\n";
  run.Config("NETMAIL Mnetmail\nADDRESS 2:5020/1\nPRIORITY FILTER\n" + rule);
  ASSERT_EQ(run.Run().exitStatus, 0);
  ASSERT_EQ(run.Run().exitStatus, 0);
  EXPECT_EQ(ReadFileBytes(run.Path("runs")), "run\n");
  EXPECT_EQ(RepliesIn(MailIn("M" + run.Path("netmail"))), 1);
  EXPECT_TRUE(FileIsThere(run.Path("netmail/actions")));

  run.Config("NETMAIL Mnetmail\nPRIORITY FILTER\n" + rule);
  const RunResult refused = run.Run();
  EXPECT_EQ(refused.exitStatus, 255);
  EXPECT_NE(refused.output.find("Unusable rule FILTER 1: "), std::string::npos) << refused.output;

  run.Config("NETMAIL Mnetmail\nADDRESS 2:5020/1\nPRIORITY FILTER\nFILTER TONAME=Robot, KILL\n");
  ASSERT_EQ(run.Run().exitStatus, 0);
  run.Config("NETMAIL Mnetmail\nADDRESS 2:5020/1\nPRIORITY FILTER\n" + rule);
  ASSERT_EQ(run.Run().exitStatus, 0);
  EXPECT_FALSE(FileIsThere(run.Path("netmail/actions")));
}

// --check names the line of a reply file that is missing or cannot be
// used, of a program that is not there, and refuses a REPLY without an
// ADDRESS line as a run does; the dry run tells what would be done and
// does none of it.
TEST(RuleActions, CheckAndDryRunKnowTheActions) {
  MoverRun run;
  WriteMsg(run.Path("netmail"), 1, MsgTo("Robot", 1));
  WriteMsg(run.Path("netmail"), 2, MsgTo("Nobody", 2));
  WriteFileBytes(run.Path("nosubject.txt"), "From: Me\n\nText.\n");
  const std::string script = Script(run, "r.sh", "");
  const std::string rules =
      "NETMAIL " + run.Path("netmail").insert(0, "M") + "\nLOG " + run.Path("quillfer.log") +
      "\nPRIORITY TO\n"
      "TO Robot, EXEC " +
      script + "|REPLY " + run.Path("missing.txt") + "\nTO Nobody, REPLY " +
      run.Path("nosubject.txt") + "|KILL\nTO Other, EXEC /nonexistent/robot\n";
  WriteFileBytes(run.Path("quillfer.cfg"), rules);
  RunResult check = RunQuillfer({"--check", "quillfer.cfg"}, run.Root());
  EXPECT_EQ(check.exitStatus, 255) << check.output;
  EXPECT_NE(check.output.find("Error: line 4 `TO Robot, EXEC " + script + "|REPLY " +
                              run.Path("missing.txt") +
                              "`: a run refuses to start: REPLY, but there is no ADDRESS line"),
            std::string::npos)
      << check.output;
  EXPECT_NE(check.output.find("Warning: line 4 `TO Robot, EXEC " + script + "|REPLY " +
                              run.Path("missing.txt") + "`: the reply file " +
                              run.Path("missing.txt") + " cannot be read"),
            std::string::npos)
      << check.output;
  EXPECT_NE(check.output.find("Warning: line 5 `TO Nobody, REPLY " + run.Path("nosubject.txt") +
                              "|KILL`: the reply file " + run.Path("nosubject.txt") +
                              " has no Subject: line: a run leaves the messages of this rule "
                              "where they are"),
            std::string::npos)
      << check.output;
  EXPECT_NE(check.output.find("Warning: line 6 `TO Other, EXEC /nonexistent/robot`: the program "
                              "/nonexistent/robot of EXEC is not there"),
            std::string::npos)
      << check.output;
  const RunResult refused = run.Run();
  EXPECT_EQ(refused.exitStatus, 255);
  EXPECT_NE(refused.output.find("REPLY, but there is no ADDRESS line"), std::string::npos)
      << refused.output;

  WriteFileBytes(run.Path("quillfer.cfg"), "ADDRESS 2:5020/1\n" + rules);
  const RunResult dry = RunQuillfer({"--dry-run", "quillfer.cfg"}, run.Root());
  EXPECT_EQ(dry.exitStatus, 0) << dry.output;
  EXPECT_NE(dry.output.find(": TO rule 1 `ROBOT`, run " + script + ", reply with " +
                            run.Path("missing.txt") + ", then leave it in place"),
            std::string::npos)
      << dry.output;
  EXPECT_NE(dry.output.find(": TO rule 2 `NOBODY`, reply with " + run.Path("nosubject.txt") +
                            ", then delete by KILL"),
            std::string::npos)
      << dry.output;
  EXPECT_FALSE(FileIsThere(run.Path("runs")));
  EXPECT_EQ(MsgNumbers(run.Path("netmail")), (std::vector<int>{1, 2}));
}

// Lines that work today read the same: an area whose name merely starts
// with the words, and a list without action items.
TEST(RuleActions, ConfigurationsOfTodayReadTheSame) {
  MoverConfig config;
  ParseConfigurationLine("TO Sysop, Mreply\\x", config);
  ParseConfigurationLine("TO Joe, Mexec|Sreplyto|MOVE", config);
  ASSERT_EQ(config.ToRules.size(), 2u);
  EXPECT_EQ(config.ToRules[0].Target.Areas, std::vector<std::string>{"MREPLY\\X"});
  EXPECT_FALSE(config.ToRules[0].Target.Actions.Any());
  EXPECT_EQ(config.ToRules[1].Target.Areas, (std::vector<std::string>{"MEXEC", "SREPLYTO"}));
  EXPECT_FALSE(config.ToRules[1].Target.Actions.Any());

  struct Case {
    std::string line;
    std::string replyFile, replyArea, command;
    bool anyStatus;
    std::string fault;
  };
  const Case cases[] = {
      {"TO Nobody, REPLY /Etc/Bounce.txt|KILL", "/Etc/Bounce.txt", "", "", false, ""},
      {"FROM Bot, REPLY /r.txt Sreplies | Ma", "/r.txt", "SREPLIES", "", false, ""},
      {"TOADDR 2:5020/*, EXEC /bin/Robot -v  X|ANY_STATUS", "", "", "/bin/Robot -v  X", true, ""},
      {"SUBJECT help*, EXEC robot", "", "", "robot", false, ""},
      {"TO A, REPLY", "", "", "", false, "REPLY names no file"},
      {"TO A, REPLY a b c", "a", "B", "", false, "REPLY takes a file and an area, no more"},
      {"TO A, EXEC x|EXEC y", "", "", "x", false, "EXEC is given twice"},
      {"TO A, ANY_STATUS now|EXEC y", "", "", "", true, "ANY_STATUS takes nothing behind it"},
      {"TO A, REPLY r|Ma|KILL", "r", "", "", false,
       "KILL cannot be mixed with other destinations, COPY or MOVE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    MoverConfig one;
    const LineReading reading = ParseConfigurationLine(c.line, one);
    EXPECT_EQ(reading.BadRoute, c.fault);
    if (!c.fault.empty()) continue;
    const std::vector<RuleTarget> targets = [&] {
      std::vector<RuleTarget> all;
      ForEachRuleTarget(one, [&](const std::string&, const RuleTarget& t) { all.push_back(t); });
      return all;
    }();
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].Actions.ReplyFile, c.replyFile);
    EXPECT_EQ(targets[0].Actions.ReplyArea, c.replyArea);
    EXPECT_EQ(targets[0].Actions.Command, c.command);
    EXPECT_EQ(targets[0].Actions.AnyStatus, c.anyStatus);
  }
}

}  // namespace
}  // namespace qf::test
