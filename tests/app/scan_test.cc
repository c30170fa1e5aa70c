// The walk of a netmail area across runs: where it starts, what it leaves in
// the area, and what it stores for the next run.
#include <sys/stat.h>

#include <cctype>
#include <filesystem>

#include "app/mover_fixture.h"

namespace qf::test {
namespace {

bool Shows(const RunResult& r, const std::string& line) {
  return r.output.find(line + "\n") != std::string::npos ||
         r.output.find(line + "\r\n") != std::string::npos;
}

class ScanTest : public ::testing::Test {
 protected:
  std::string Netmail() const { return run.Path("netmail"); }
  std::string Out() const { return run.Path("out"); }
  std::string LastMsgId() const { return ReadFileBytes(Netmail() + "/msgid"); }

  // Messages 1..count to "Bob", each with its number as MSGID serial.
  void FillNetmail(int count) {
    for (int n = 1; n <= count; ++n) WriteMsg(Netmail(), n, MsgTo("Bob", n));
  }

  MoverRun run;
};

TEST_F(ScanTest, FirstRunWithLastReadZeroWalksAllAndStoresTheLastMessage) {
  FillNetmail(3);
  run.Config("NETMAIL MNETMAIL\nUSELASTREAD YES\nUSERNUMBER 1\nPRIORITY TO\nTO NOBODY,MOUT\n");
  RunResult r = run.Run();
  EXPECT_EQ(r.exitStatus, 0) << r.output;
  EXPECT_TRUE(Shows(r, "Scanning NETMAIL")) << r.output;
  EXPECT_TRUE(Shows(r, "3 message(s) scanned")) << r.output;
  EXPECT_TRUE(Shows(r, "0 message(s) founded")) << r.output;
  EXPECT_TRUE(Contains(run.Log(), "* 3 message(s) scanned"));
  EXPECT_EQ(LastReadEntry(Netmail(), 1), 3);
  EXPECT_EQ(LastMsgId(), "00000003");
  EXPECT_EQ(MsgNumbers(Netmail()), (std::vector<int>{1, 2, 3}));
}

TEST_F(ScanTest, EmptyArea) {
  WriteFileBytes(Netmail() + "/readme.txt", "not a message");
  // Without last-read tracking an empty area has nothing to scan and gets
  // no files.
  run.Config("NETMAIL MNETMAIL\nPRIORITY TO\n");
  RunResult r = run.Run();
  EXPECT_EQ(r.exitStatus, 0) << r.output;
  EXPECT_TRUE(Shows(r, "Nothing to scan !")) << r.output;
  EXPECT_FALSE(FileIsThere(Netmail() + "/lastread"));
  EXPECT_FALSE(FileIsThere(Netmail() + "/msgid"));
  // With it, the stored 0 makes the walk run over nothing (its counter line
  // stays empty), and the position is written where it changes: the last
  // MSGID, but no lastread entry, since a missing one reads 0 already.
  run.Config("NETMAIL MNETMAIL\nUSELASTREAD YES\nUSERNUMBER 2\nPRIORITY TO\n");
  r = run.Run();
  EXPECT_TRUE(Shows(r, "Scanning NETMAIL\n\n0 message(s) founded")) << r.output;
  EXPECT_TRUE(Contains(run.Log(), "* 0 message(s) scanned"));
  EXPECT_FALSE(FileIsThere(Netmail() + "/lastread"));
  EXPECT_TRUE(FileIsThere(Netmail() + "/msgid"));
}

TEST_F(ScanTest, SecondRunWalksOnlyNewMessagesAndThenNothing) {
  FillNetmail(3);
  run.Config("NETMAIL MNETMAIL\nUSELASTREAD YES\nUSERNUMBER 1\nPRIORITY TO\nTO SYSOP,MOUT\n");
  ASSERT_EQ(run.Run().exitStatus, 0);
  const std::string lastRead = ReadFileBytes(Netmail() + "/lastread");

  RunResult r = run.Run();
  EXPECT_TRUE(Shows(r, "Nothing to scan !")) << r.output;
  EXPECT_FALSE(Shows(r, "0 message(s) founded")) << r.output;
  EXPECT_EQ(CountOf(run.Log(), "* 0 message(s) scanned"), 0);
  EXPECT_EQ(ReadFileBytes(Netmail() + "/lastread"), lastRead);
  EXPECT_EQ(LastMsgId(), "00000003");

  // New mail behind the last-read message: only it is walked. The last one
  // is copied and, with MOVE NO, stays: it is the new position.
  WriteMsg(Netmail(), 4, MsgTo("Bob", 4));
  WriteMsg(Netmail(), 5, MsgTo("Sysop", 5));
  r = run.Run();
  EXPECT_TRUE(Shows(r, "2 message(s) scanned")) << r.output;
  EXPECT_TRUE(Shows(r, "1 message(s) founded")) << r.output;
  EXPECT_EQ(MsgNumbers(Out()), (std::vector<int>{1}));
  EXPECT_EQ(LastReadEntry(Netmail(), 1), 5);
  EXPECT_EQ(LastMsgId(), "00000005");

  r = run.Run();
  EXPECT_TRUE(Shows(r, "Nothing to scan !")) << r.output;
  EXPECT_EQ(MsgNumbers(Out()), (std::vector<int>{1}));
}

TEST_F(ScanTest, ChangedAreaIsWalkedFromTheStart) {
  struct Case {
    const char* name;
    void (*disturb)(const std::string& netmail);
  };
  const Case cases[] = {
      {"renumbered: another message at the stored number",
       [](const std::string& netmail) { WriteMsg(netmail, 3, MsgTo("Bob", 0x99)); }},
      {"last-MSGID file lost",
       [](const std::string& netmail) { std::remove((netmail + "/msgid").c_str()); }},
      {"stored message deleted",
       [](const std::string& netmail) { std::remove((netmail + "/3.msg").c_str()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MoverRun local;
    for (int n = 1; n <= 3; ++n) WriteMsg(local.Path("netmail"), n, MsgTo("Bob", n));
    local.Config("NETMAIL MNETMAIL\nUSELASTREAD YES\nUSERNUMBER 1\nPRIORITY TO\n");
    ASSERT_EQ(local.Run().exitStatus, 0);
    WriteMsg(local.Path("netmail"), 4, MsgTo("Bob", 4));
    c.disturb(local.Path("netmail"));
    RunResult r = local.Run();
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    const int expected = static_cast<int>(MsgNumbers(local.Path("netmail")).size());
    EXPECT_TRUE(Shows(r, std::to_string(expected) + " message(s) scanned")) << r.output;
    EXPECT_EQ(LastReadEntry(local.Path("netmail"), 1), 4);
  }
}

// Messages without a MSGID line all give the same empty serial. When the
// stored message is gone, the one found behind it is new mail, not the
// message the last run stopped at: it is walked at once.
TEST_F(ScanTest, NewMailBehindAGonePositionWithoutMsgIdIsWalked) {
  Msg bob;
  bob.To = "Bob";
  bob.Text = "No MSGID here.\r";
  WriteMsg(Netmail(), 1, bob);
  WriteMsg(Netmail(), 2, bob);
  run.Config("NETMAIL MNETMAIL\nUSELASTREAD YES\nUSERNUMBER 1\nPRIORITY TO\nTO SYSOP,MOUT\n");
  ASSERT_EQ(run.Run().exitStatus, 0);
  ASSERT_EQ(LastReadEntry(Netmail(), 1), 2);

  std::remove((Netmail() + "/2.msg").c_str());
  Msg sysop = bob;
  sysop.To = "Sysop";
  WriteMsg(Netmail(), 3, sysop);
  RunResult r = run.Run();
  EXPECT_EQ(r.exitStatus, 0) << r.output;
  EXPECT_TRUE(Shows(r, "1 message(s) founded")) << r.output;
  EXPECT_EQ(MsgNumbers(Out()), (std::vector<int>{1}));
  EXPECT_EQ(LastReadEntry(Netmail(), 1), 3);

  r = run.Run();
  EXPECT_TRUE(Shows(r, "Nothing to scan !")) << r.output;
  EXPECT_EQ(MsgNumbers(Out()), (std::vector<int>{1}));
}

TEST_F(ScanTest, WithoutLastReadTheWalkAlwaysStartsAtOne) {
  // A lone message is walked too, on every run.
  WriteMsg(Netmail(), 1, MsgTo("Bob", 1));
  run.Config("NETMAIL MNETMAIL\nPRIORITY TO\n");
  EXPECT_TRUE(Shows(run.Run(), "1 message(s) scanned"));
  WriteMsg(Netmail(), 2, MsgTo("Bob", 2));
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(Shows(run.Run(), "2 message(s) scanned"));
  EXPECT_FALSE(FileIsThere(Netmail() + "/lastread"));
}

TEST_F(ScanTest, LocalUnsentMailIsLeftAloneWhenAsked) {
  Msg localUnsent = MsgTo("Sysop", 1);
  localUnsent.Attributes = MsgLocal;
  Msg localSent = MsgTo("Sysop", 2);
  localSent.Attributes = MsgLocal | MsgSent;
  Msg received = MsgTo("Sysop", 3);
  const std::string rules =
      "NETMAIL MNETMAIL\nMOVE YES\nUSELASTREAD YES\nUSERNUMBER 1\nPRIORITY TO\nTO SYSOP,MOUT\n";
  for (bool skip : {true, false}) {
    SCOPED_TRACE(skip ? "DON'T_TOUCH YES" : "DON'T_TOUCH NO");
    MoverRun local;
    WriteMsg(local.Path("netmail"), 1, localUnsent);
    WriteMsg(local.Path("netmail"), 2, localSent);
    WriteMsg(local.Path("netmail"), 3, received);
    local.Config(rules + "DON'T_TOUCH_LOCAL_AND_UNSENT_MAIL " + (skip ? "yes" : "no") + "\n");
    RunResult r = local.Run();
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_TRUE(Shows(r, "3 message(s) scanned")) << r.output;
    if (skip) {
      EXPECT_TRUE(Shows(r, "2 message(s) founded")) << r.output;
      EXPECT_EQ(MsgNumbers(local.Path("netmail")), (std::vector<int>{1}));
      EXPECT_EQ(MsgNumbers(local.Path("out")), (std::vector<int>{1, 2}));
      EXPECT_EQ(LastReadEntry(local.Path("netmail"), 1), 1);
      EXPECT_EQ(ReadFileBytes(local.Path("netmail/msgid")), "00000001");
    } else {
      EXPECT_TRUE(Shows(r, "3 message(s) founded")) << r.output;
      EXPECT_EQ(MsgNumbers(local.Path("netmail")), (std::vector<int>{}));
      // Position 0: a missing entry reads so, and none is written.
      EXPECT_LE(LastReadEntry(local.Path("netmail"), 1), 0);
    }
  }
}

TEST_F(ScanTest, ProtectedMessageStaysAndIsTheNewPosition) {
  WriteMsg(Netmail(), 1, MsgTo("Sysop", 1));
  WriteMsg(Netmail(), 2, MsgTo("Sysop", 2));
  run.Config(
      "NETMAIL MNETMAIL\nMOVE YES\nUSELASTREAD YES\nUSERNUMBER 1\n"
      "PRIORITY NOT_TOUCH TO\nNOT_TOUCH SYSOP\nTO SYSOP,MOUT\n");
  RunResult r = run.Run();
  EXPECT_TRUE(Shows(r, "0 message(s) founded")) << r.output;
  EXPECT_EQ(MsgNumbers(Netmail()), (std::vector<int>{1, 2}));
  EXPECT_FALSE(FileIsThere(Out()));
  EXPECT_EQ(LastReadEntry(Netmail(), 1), 2);
}

TEST_F(ScanTest, KillRuleDeletesEvenWithMoveNo) {
  WriteMsg(Netmail(), 1, MsgTo("Spammer", 1));
  WriteMsg(Netmail(), 2, MsgTo("Bob", 2));
  WriteMsg(Netmail(), 3, MsgTo("Spammer", 3));
  run.Config("NETMAIL MNETMAIL\nMOVE NO\nPRIORITY TO\nTO SPAMMER,kill\n");
  RunResult r = run.Run();
  EXPECT_EQ(r.exitStatus, 0) << r.output;
  EXPECT_TRUE(Shows(r, "2 message(s) founded")) << r.output;
  EXPECT_EQ(MsgNumbers(Netmail()), (std::vector<int>{2}));
  const std::vector<std::string> log = run.Log();
  EXPECT_EQ(CountOf(log, "# Found mail to `SPAMMER`"), 2);
  EXPECT_EQ(CountOf(log, "- moving or kill message"), 2);
  for (const std::string& line : log) EXPECT_EQ(line.rfind("+ ", 0), std::string::npos) << line;
  EXPECT_FALSE(FileIsThere(run.Path("kill")));
}

TEST_F(ScanTest, MoveYesDeletingSeveralInARowVisitsEveryMessageOnce) {
  const char* names[] = {"Bob", "Sysop", "Sysop", "Sysop", "Sysop", "Bob", "Sysop"};
  for (int n = 1; n <= 7; ++n) {
    Msg m = MsgTo(names[n - 1], n);
    m.Subject = "number " + std::to_string(n);
    WriteMsg(Netmail(), n, m);
  }
  run.Config("NETMAIL MNETMAIL\nMOVE YES\nPRIORITY TO\nTO SYSOP,MOUT\n");
  RunResult r = run.Run();
  EXPECT_EQ(r.exitStatus, 0) << r.output;
  EXPECT_TRUE(Shows(r, "7 message(s) scanned")) << r.output;
  EXPECT_TRUE(Shows(r, "5 message(s) founded")) << r.output;
  EXPECT_EQ(MsgNumbers(Netmail()), (std::vector<int>{1, 6}));
  std::vector<std::string> subjects;
  for (int n : MsgNumbers(Out())) subjects.push_back(GetField(MsgFile(Out(), n), 72, 72));
  EXPECT_EQ(subjects,
            (std::vector<std::string>{"number 2", "number 3", "number 4", "number 5", "number 7"}));
  EXPECT_EQ(CountOf(run.Log(), "- moving or kill message"), 5);
  // MOVE YES stores the position without USELASTREAD, for user 0: the last
  // message that stayed.
  EXPECT_EQ(LastReadEntry(Netmail(), 0), 6);
  EXPECT_EQ(LastMsgId(), "00000006");
}

TEST_F(ScanTest, TwoAreasKeepTheirOwnState) {
  const std::string a = run.Path("area1"), b = run.Path("area2");
  for (int n = 1; n <= 2; ++n) WriteMsg(a, n, MsgTo("Bob", n));
  for (int n = 1; n <= 3; ++n) WriteMsg(b, n, MsgTo(n == 3 ? "Sysop" : "Bob", 0x100 + n));
  run.Config(
      "NETMAIL MAREA1\nNETMAIL MAREA2\nUSELASTREAD YES\nUSERNUMBER 1\nPRIORITY TO\n"
      "TO SYSOP,MOUT\n");
  ASSERT_EQ(run.Run().exitStatus, 0);
  EXPECT_EQ(LastReadEntry(a, 1), 2);
  EXPECT_EQ(ReadFileBytes(a + "/msgid"), "00000002");
  EXPECT_EQ(LastReadEntry(b, 1), 3);
  EXPECT_EQ(ReadFileBytes(b + "/msgid"), "00000103");

  // The first area has nothing new; the second lost its position and is
  // walked again from the start.
  std::remove((b + "/msgid").c_str());
  RunResult r = run.Run();
  EXPECT_EQ(r.exitStatus, 0) << r.output;
  const std::string expected =
      "Scanning AREA1\n\nNothing to scan !\nScanning AREA2\n3 message(s) scanned\n"
      "1 message(s) founded\n";
  std::string console = r.output;
  console.erase(std::remove(console.begin(), console.end(), '\r'), console.end());
  EXPECT_NE(console.find(expected), std::string::npos) << console;
  EXPECT_EQ(ReadFileBytes(b + "/msgid"), "00000103");
  EXPECT_EQ(LastReadEntry(a, 1), 2);
}

// However MOVE and USELASTREAD are set, the stored number and the last-MSGID
// file name the same message, so an unchanged area copies nothing again;
// with both NO every run starts at message 1 by design.
TEST_F(ScanTest, SecondRunOverUnchangedAreaCopiesNothing) {
  struct Case {
    const char* move;
    const char* lastRead;
    int copiesAfterTwoRuns;
  };
  const Case cases[] = {
      {"NO", "YES", 1},
      {"YES", "NO", 1},
      {"YES", "YES", 1},
      {"NO", "NO", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("MOVE ") + c.move + ", USELASTREAD " + c.lastRead);
    MoverRun local;
    WriteMsg(local.Path("netmail"), 1, MsgTo("Bob", 1));
    WriteMsg(local.Path("netmail"), 2, MsgTo("Sysop", 2));
    WriteMsg(local.Path("netmail"), 3, MsgTo("Sysop", 3));
    local.Config(std::string("NETMAIL MNETMAIL\nMOVE ") + c.move + "\nUSELASTREAD " + c.lastRead +
                 "\nUSERNUMBER 1\nPRIORITY TO\nTO SYSOP,MOUT\n");
    ASSERT_EQ(local.Run().exitStatus, 0);
    EXPECT_EQ(MsgNumbers(local.Path("out")).size(), 2u);
    RunResult r = local.Run();
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_EQ(MsgNumbers(local.Path("out")).size(), 2u * c.copiesAfterTwoRuns);
  }
}

// A run whose every walked message is deleted keeps the position of the run
// before it, so the messages copied but kept then are not copied again.
TEST_F(ScanTest, PositionSurvivesARunThatKeepsNothing) {
  WriteMsg(Netmail(), 1, MsgTo("Sysop", 1));
  run.Config(
      "NETMAIL MNETMAIL\nUSELASTREAD YES\nUSERNUMBER 1\nPRIORITY TO\nTO SYSOP,MOUT\n"
      "TO SPAMMER,KILL\n");
  ASSERT_EQ(run.Run().exitStatus, 0);
  EXPECT_EQ(MsgNumbers(Out()), (std::vector<int>{1}));
  WriteMsg(Netmail(), 2, MsgTo("Spammer", 2));
  ASSERT_EQ(run.Run().exitStatus, 0);
  EXPECT_EQ(MsgNumbers(Netmail()), (std::vector<int>{1}));
  EXPECT_EQ(LastReadEntry(Netmail(), 1), 1);
  EXPECT_EQ(LastMsgId(), "00000001");
  WriteMsg(Netmail(), 3, MsgTo("Bob", 3));
  RunResult r = run.Run();
  EXPECT_TRUE(Shows(r, "1 message(s) scanned")) << r.output;
  EXPECT_EQ(MsgNumbers(Out()), (std::vector<int>{1}));
}

// Builds the area "<letter>AREA" through a first run that copies the given
// *.MSG messages there.
void SeedArea(MoverRun& run, char letter, const std::vector<Msg>& messages) {
  for (size_t i = 0; i < messages.size(); ++i) {
    WriteMsg(run.Path("seed"), static_cast<int>(i + 1), messages[i]);
  }
  run.Config(std::string("NETMAIL MSEED\nMOVE YES\nPRIORITY FROM\nFROM JOE SENDER,") + letter +
             "AREA\n");
  RunResult r = run.Run();
  ASSERT_EQ(r.exitStatus, 0) << r.output;
  ASSERT_TRUE(Shows(r, std::to_string(messages.size()) + " message(s) founded")) << r.output;
}

// Squish and JAM kills move the position back, *.MSG numbers stay: either
// way a walk that deletes as it goes sees every message once.
TEST(ScanFormats, MoveYesVisitsEveryMessageOnceInEveryFormat) {
  for (char letter : {'M', 'S', 'J'}) {
    SCOPED_TRACE(letter);
    MoverRun run;
    std::vector<Msg> messages;
    for (int n = 1; n <= 9; ++n) {
      Msg m = MsgTo(n % 3 == 1 ? "Bob" : "Sysop", n);
      m.Subject = "number " + std::to_string(n);
      messages.push_back(m);
    }
    SeedArea(run, letter, messages);
    const std::string area = std::string(1, letter) + "AREA";
    run.Config("NETMAIL " + area + "\nMOVE YES\nPRIORITY TO\nTO SYSOP,MOUT\n");
    RunResult r = run.Run();
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_TRUE(Shows(r, "9 message(s) scanned")) << r.output;
    EXPECT_TRUE(Shows(r, "6 message(s) founded")) << r.output;
    std::vector<std::string> subjects;
    for (int n : MsgNumbers(run.Path("out"))) {
      subjects.push_back(GetField(MsgFile(run.Path("out"), n), 72, 72));
    }
    EXPECT_EQ(subjects, (std::vector<std::string>{"number 2", "number 3", "number 5", "number 6",
                                                  "number 8", "number 9"}));
    // What is left: the three messages to Bob.
    run.Config("NETMAIL " + area + "\nPRIORITY TO\nTO BOB,MLEFT\n");
    r = run.Run();
    EXPECT_TRUE(Shows(r, "3 message(s) founded")) << r.output;
  }
}

// The last-MSGID file of a Squish or JAM area lies in a folder named like the
// base, which the scan makes when it is missing.
TEST(ScanFormats, SquishAndJamAreasGetTheirLastMsgIdFolder) {
  for (char letter : {'S', 'J'}) {
    SCOPED_TRACE(letter);
    MoverRun run;
    SeedArea(run, letter, {MsgTo("Bob", 1), MsgTo("Bob", 2), MsgTo("Bob", 3)});
    ASSERT_FALSE(FileIsThere(run.Path("area")));
    run.Config(std::string("NETMAIL ") + letter +
               "AREA\nUSELASTREAD YES\nUSERNUMBER 1\nPRIORITY TO\nTO SYSOP,MOUT\n");
    RunResult r = run.Run();
    EXPECT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_TRUE(Shows(r, "3 message(s) scanned")) << r.output;
    EXPECT_EQ(ReadFileBytes(run.Path("area/msgid")), "00000003");
    EXPECT_TRUE(Shows(run.Run(), "Nothing to scan !"));
  }
}

TEST_F(ScanTest, FailedKillIsAWarningAndTheMessageStays) {
  // The restrictions are POSIX ones (a file-size limit, a user without rights).
  if (!FileIsThere(TestProgramPath("run_restricted"))) GTEST_SKIP() << "no run_restricted here";
  WriteMsg(Netmail(), 1, MsgTo("Spammer", 1));
  WriteMsg(Netmail(), 2, MsgTo("Sysop", 2));
  run.Config("NETMAIL MNETMAIL\nPRIORITY TO\nTO SPAMMER,KILL\nTO SYSOP,MOUT\n");
  run.OpenToEveryone();
  const std::string closed = FolderClosedToOthers(run.Root());
  if (!closed.empty()) GTEST_SKIP() << "an unprivileged run cannot enter " << closed;
  ASSERT_EQ(chmod(Netmail().c_str(), 0555), 0);
  RunResult r = run.Run({"--unprivileged"});
  EXPECT_EQ(r.exitStatus, 0) << r.output;
  const std::string warning = "Unable to delete message 1 from MNETMAIL";
  EXPECT_NE(r.output.find("Warning: " + warning), std::string::npos) << r.output;
  const std::vector<std::string> log = run.Log();
  bool logged = false;
  for (const std::string& line : log) logged |= line.rfind("? Warning: " + warning, 0) == 0;
  EXPECT_TRUE(logged);
  EXPECT_EQ(CountOf(log, "- moving or kill message"), 0);
  EXPECT_EQ(MsgNumbers(Netmail()), (std::vector<int>{1, 2}));
  EXPECT_EQ(MsgNumbers(Out()), (std::vector<int>{1}));
  EXPECT_TRUE(Shows(r, "2 message(s) founded")) << r.output;
}

// A folder this account may not add to: the last-MSGID file cannot be
// made, and the run says which file and why; the originals stay.
TEST_F(ScanTest, ALastMsgIdFileThatCannotBeWrittenSaysWhy) {
  if (!FileIsThere(TestProgramPath("run_restricted"))) GTEST_SKIP() << "no run_restricted here";
  WriteMsg(Netmail(), 1, MsgTo("Sysop", 1));
  WriteMsg(Netmail(), 2, MsgTo("Bob", 2));
  run.Config("NETMAIL MNETMAIL\nUSELASTREAD YES\nUSERNUMBER 1\nPRIORITY TO\nTO SYSOP,MOUT\n");
  run.OpenToEveryone();
  const std::string closed = FolderClosedToOthers(run.Root());
  if (!closed.empty()) GTEST_SKIP() << "an unprivileged run cannot enter " << closed;
  WriteFileBytes(Netmail() + "/msgid", "00000000");
  ASSERT_EQ(chmod((Netmail() + "/msgid").c_str(), 0444), 0);
  const RunResult r = run.Run({"--unprivileged"});
  EXPECT_EQ(r.exitStatus, 255) << r.output;
  EXPECT_NE(r.output.find("Error: Unable to open file with last msgid NETMAIL\\msgid (permission "
                          "denied)"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(MsgNumbers(Netmail()), (std::vector<int>{1, 2}));
}

// A message file cut short stays where it is, named with why; the walk
// moves the mail behind it and the run ends with status 1.
TEST_F(ScanTest, UnreadableMessageIsLeftNamedAndTheWalkGoesOn) {
  WriteMsg(Netmail(), 1, MsgTo("Bob", 1));
  WriteFileBytes(Netmail() + "/2.msg", std::string(100, 'x'));
  WriteMsg(Netmail(), 3, MsgTo("Sysop", 3));
  run.Config("NETMAIL MNETMAIL\nMOVE YES\nPRIORITY TO\nTO SYSOP,MOUT\n");
  RunResult r = run.Run();
  EXPECT_EQ(r.exitStatus, 1) << r.output;
  const std::string warning =
      "Warning: Message 2 of MNETMAIL cannot be read and is left in the area (";
  const size_t at = r.output.find(warning);
  ASSERT_NE(at, std::string::npos) << r.output;
  const std::string line = r.output.substr(at, r.output.find('\n', at) - at);
  // The name in any case: the Windows build spells it as the folder is given.
  std::string lower = line;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_TRUE(lower.ends_with("2.msg: 100 bytes, shorter than a message header)")) << line;
  EXPECT_TRUE(Contains(run.Log(), "? " + line));
  EXPECT_EQ(MsgNumbers(Netmail()), (std::vector<int>{1, 2}));
  EXPECT_EQ(ReadFileBytes(Netmail() + "/2.msg"), std::string(100, 'x'));
  EXPECT_EQ(MsgNumbers(Out()), (std::vector<int>{1}));
  EXPECT_EQ(MsgText(MsgFile(Out(), 1)), MsgTo("Sysop", 3).Text);
}

// A message file this account may not open stays so until the sysop
// changes it: it is named with the reason, and the walk goes on.
TEST_F(ScanTest, AMessageThisAccountMayNotOpenIsLeftNamed) {
  if (!FileIsThere(TestProgramPath("run_restricted"))) GTEST_SKIP() << "no run_restricted here";
  WriteMsg(Netmail(), 1, MsgTo("Sysop", 1));
  WriteMsg(Netmail(), 2, MsgTo("Sysop", 2));
  run.Config("NETMAIL MNETMAIL\nMOVE YES\nPRIORITY TO\nTO SYSOP,MOUT\n");
  run.OpenToEveryone();
  const std::string closed = FolderClosedToOthers(run.Root());
  if (!closed.empty()) GTEST_SKIP() << "an unprivileged run cannot enter " << closed;
  ASSERT_EQ(chmod((Netmail() + "/1.msg").c_str(), 0600), 0);
  RunResult r = run.Run({"--unprivileged"});
  EXPECT_EQ(r.exitStatus, 1) << r.output;
  const std::string warning =
      "Warning: Message 1 of MNETMAIL cannot be read and is left in the "
      "area (" +
      Netmail() + "/1.msg cannot be opened (permission denied))";
  EXPECT_TRUE(Shows(r, warning)) << r.output;
  EXPECT_EQ(MsgNumbers(Netmail()), (std::vector<int>{1}));
  EXPECT_EQ(MsgNumbers(Out()), (std::vector<int>{1}));
  EXPECT_EQ(MsgText(MsgFile(Out(), 1)), MsgTo("Sysop", 2).Text);
}

// Found missing before any area is walked, also the areas in front of it.
TEST_F(ScanTest, MissingAreaEndsTheRunBeforeAnyArea) {
  WriteMsg(run.Path("earlier"), 1, MsgTo("Sysop", 1));
  WriteMsg(run.Path("later"), 1, MsgTo("Sysop", 1));
  WriteMsg(run.Path("later"), 2, MsgTo("Sysop", 2));
  run.Config(
      "NETMAIL MEARLIER\nNETMAIL MMISSING\nNETMAIL MLATER\nMOVE YES\nPRIORITY TO\nTO "
      "SYSOP,MOUT\n");
  RunResult r = run.Run();
  EXPECT_EQ(r.exitStatus, 255);
  EXPECT_NE(r.output.find(
                "`NETMAIL MMISSING`: a run stops here: unable to open messagebase - "
                "MMISSING (the area does not exist: " +
                MissingEntryName(std::filesystem::canonical(run.Root()).string(), "MISSING") + ")"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(MsgNumbers(run.Path("earlier")), (std::vector<int>{1}));
  EXPECT_EQ(MsgNumbers(run.Path("later")), (std::vector<int>{1, 2}));
  EXPECT_FALSE(FileIsThere(Out()));
}

}  // namespace
}  // namespace qf::test
