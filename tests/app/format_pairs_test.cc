// The mover between every pair of the three formats, as source netmail area
// and as destination: a walk that moves every message, and the last-read
// position across runs.
#include "app/pairs_fixture.h"

namespace qf::test {
namespace {

const std::string Ivan = "\x88\xa2\xa0\xad \x8f\xa5\xe2\xe0\xae\xa2";  // CP866

// Netmail that every rule below matches, each in its own way: by name to,
// by name from, by the addressee's 4D address, by the sender's.
std::vector<Mail> EveryKindOfNetmail() {
  std::vector<Mail> mail(6);
  mail[0].From = Ivan;
  mail[0].Subject = "Nodelist \x8f\xe0\xa8\xa2\xa5\xe2";
  mail[0].Orig = {2, 5020, 1, 5};
  mail[0].Attributes = PrivateAttr | CrashAttr | LocalAttr;
  mail[0].Text =
      "\x01INTL 2:5020/2 2:5020/1\r\x01"
      "FMPT 5\r\x01MSGID: 2:5020/1.5 65e6f2a6\r"
      "\x01PID: TinyEd 1.0\r\x01"
      "CHRS: CP866 2\r\x8f\xe0\xa8\xa2\xa5\xe2!\r\r"
      "Second paragraph.\r";

  mail[1].From = "Alex Smith";
  mail[1].To = "Olga Point";
  mail[1].Subject = "Meeting";
  mail[1].Orig = {1, 261, 38, 0};
  mail[1].Dest = {2, 5020, 2, 7};
  mail[1].Written = DateOf(2023, 12, 31, 23, 59, 58);
  mail[1].Arrived = DateOf(2024, 1, 1, 0, 0, 2);
  mail[1].Attributes = HoldAttr | KillSentAttr | InTransitAttr | SentAttr;
  mail[1].Text =
      "\x01INTL 2:5020/2 1:261/38\r\x01TOPT 7\r\x01MSGID: 1:261/38 1a2b3c4d\r"
      "\x01REPLY: 2:5020/2.7 0badf00d\rHi Olga,\rsee you.\r"
      "\x01Via 1:261/38 @20231231.235958 Mailer 3.1\r";

  mail[2].From = "Kim Lee";
  mail[2].To = "Bob";
  mail[2].Subject = "Receipt wanted";
  mail[2].Orig = {3, 633, 280, 1};
  mail[2].Dest = {2, 5020, 3, 0};
  mail[2].Attributes = ReceiptRequestAttr | FileRequestAttr | AuditRequestAttr;
  mail[2].Text =
      "\x01INTL 2:5020/3 3:633/280\r\x01"
      "FMPT 1\r\x01MSGID: 3:633/280.1 7f000001\r"
      "\x01"
      "FLAGS IMM\rPlease confirm.\r";

  // Names and subject as long as the formats hold them, every attribute.
  mail[3].From = "Konstantin Konstantinopolsky-Petrov";
  mail[3].To = "Sysop";
  mail[3].Subject = std::string(71, 's');
  mail[3].Orig = {2, 5020, 4, 0};
  mail[3].Attributes = AllCommonAttributes();
  mail[3].Text = "\x01INTL 2:5020/2 2:5020/4\r\x01MSGID: 2:5020/4 00000004\r" +
                 std::string(300, 'x') + "\r\r\r";

  // An empty subject, intra-zone without INTL, no kludge but the MSGID.
  mail[4].From = "Point Five";
  mail[4].To = "Someone";
  mail[4].Subject = "";
  mail[4].Orig = {2, 5020, 1, 0};
  mail[4].Dest = {2, 5020, 8, 0};
  mail[4].Attributes = 0;
  mail[4].Text = "\x01MSGID: 2:5020/1 00000005\rNo subject.\r";

  // No MSGID at all: a copy must not get one.
  mail[5].From = "Old Mailer";
  mail[5].Subject = "no msgid";
  mail[5].Orig = {2, 5020, 6, 0};
  mail[5].Attributes = PrivateAttr;
  mail[5].Text = "\x01INTL 2:5020/2 2:5020/6\rNo MSGID here.\r";
  return mail;
}

std::string RulesInto(char dest) {
  const std::string out = std::string(1, dest) + "OUT";
  return "PRIORITY TO FROM TOADDR FROMADDR\nTO SYSOP," + out + "\nFROM POINT FIVE," + out +
         "\nTOADDR 2:5020/2.7," + out + "\nFROMADDR 3:633/280.1," + out + "\n";
}

class FormatPairs : public ::testing::TestWithParam<std::string> {
 protected:
  char Source() const { return GetParam()[0]; }
  char Dest() const { return GetParam()[1]; }
  std::string SourceId() const { return AreaIdOf(Source(), run.Path("netmail")); }
  std::string DestId() const { return AreaIdOf(Dest(), run.Path("out")); }

  MoverRun run;
};

TEST_P(FormatPairs, MoveYesMovesEveryMessageOnceAndInOrder) {
  ASSERT_TRUE(AddMail(SourceId(), EveryKindOfNetmail()));
  const std::vector<Mail> originals = LoadMail(SourceId());
  // The library stores in the source what the test meant.
  ExpectSameMailList(originals, EveryKindOfNetmail());

  run.Config(std::string("NETMAIL ") + Source() + "NETMAIL\nMOVE YES\n" + RulesInto(Dest()));
  RunResult r = run.Run();
  ASSERT_EQ(r.exitStatus, 0) << r.output;
  EXPECT_TRUE(Shows(r, "6 message(s) scanned")) << r.output;
  EXPECT_TRUE(Shows(r, "6 message(s) founded")) << r.output;
  const std::vector<std::string> log = run.Log();
  EXPECT_EQ(CountOf(log, "- moving or kill message"), 6);
  EXPECT_EQ(
      CountOf(log, "+ Copy message to destination messagebase - " + std::string(1, Dest()) + "OUT"),
      6);

  EXPECT_TRUE(LoadMail(SourceId()).empty());
  ExpectSameMailList(LoadMail(DestId()), originals);
}

// An area that holds a single message is walked as any other: the message
// moves (or, with MOVE NO, is copied) on the first run, with and without
// last-read tracking.
TEST_P(FormatPairs, ALoneMessageIsWalked) {
  const struct {
    const char* settings;
    bool stays;
  } Cases[] = {
      {"MOVE YES\n", false},
      {"MOVE NO\n", true},
      {"MOVE YES\nUSELASTREAD YES\nUSERNUMBER 1\n", false},
      {"MOVE NO\nUSELASTREAD YES\nUSERNUMBER 1\n", true},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.settings);
    MoverRun lone;
    const std::string source = AreaIdOf(Source(), lone.Path("netmail"));
    const std::string dest = AreaIdOf(Dest(), lone.Path("out"));
    ASSERT_TRUE(AddMail(source, {EveryKindOfNetmail()[3]}));
    lone.Config(std::string("NETMAIL ") + Source() + "NETMAIL\n" + c.settings + RulesInto(Dest()));
    const RunResult r = lone.Run();
    ASSERT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_TRUE(Shows(r, "1 message(s) founded")) << r.output;
    EXPECT_EQ(LoadMail(source).size(), c.stays ? 1u : 0u);
    ExpectSameMailList(LoadMail(dest), {EveryKindOfNetmail()[3]});
  }
}

// Across runs the stored position and the last-MSGID file keep the walk
// behind what it has seen: an unchanged area copies nothing, and new mail is
// all that a later run walks. With MOVE NO everything is copied and stays;
// with MOVE YES the copied mail leaves and the position is the last message
// that stayed, though Squish and JAM still count the killed last message in
// their highest number.
TEST_P(FormatPairs, LastReadAcrossRunsWalksOnlyNewMail) {
  struct Case {
    const char* move;
    std::vector<std::string> first, second;
    std::vector<std::string> stays, copied;  // subjects after the third run
  };
  const std::vector<Case> cases = {
      {"NO",
       {"Sysop", "Sysop", "Sysop"},
       {"Sysop", "Sysop"},
       {"number 1", "number 2", "number 3", "number 4", "number 5"},
       {"number 1", "number 2", "number 3", "number 4", "number 5"}},
      {"YES",
       {"Bob", "Sysop", "Sysop", "Bob", "Sysop"},
       {"Sysop", "Bob", "Sysop"},
       {"number 1", "number 4", "number 7"},
       {"number 2", "number 3", "number 5", "number 6", "number 8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("MOVE ") + c.move);
    MoverRun local;
    const std::string source = AreaIdOf(Source(), local.Path("netmail"));
    const std::string dest = AreaIdOf(Dest(), local.Path("out"));
    ASSERT_TRUE(AddMail(source, Batch(c.first, 1)));
    if (Source() != 'M') {
      ASSERT_FALSE(FileIsThere(local.Path("netmail")));
    }
    local.Config(std::string("NETMAIL ") + Source() + "NETMAIL\nMOVE " + c.move +
                 "\nUSELASTREAD YES\nUSERNUMBER 3\nPRIORITY TO\nTO SYSOP," + Dest() + "OUT\n");

    RunResult r = local.Run();
    ASSERT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_TRUE(Shows(r, std::to_string(c.first.size()) + " message(s) scanned")) << r.output;
    const size_t copiedFirst = LoadMail(dest).size();
    const std::vector<Mail> left = LoadMail(source);
    ASSERT_FALSE(left.empty());
    // The last-MSGID file names the last message that stayed; for Squish and
    // JAM it lies in a folder named like the base, made by the run.
    EXPECT_EQ(ReadFileBytes(local.Path("netmail/msgid")), MsgIdSerialOf(left.back().Text));

    r = local.Run();
    ASSERT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_TRUE(Shows(r, "Nothing to scan !")) << r.output;
    EXPECT_EQ(LoadMail(dest).size(), copiedFirst);
    EXPECT_EQ(CountOf(local.Log(), "- moving or kill message"), 0);

    ASSERT_TRUE(AddMail(source, Batch(c.second, static_cast<int>(c.first.size()) + 1)));
    r = local.Run();
    ASSERT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_TRUE(Shows(r, std::to_string(c.second.size()) + " message(s) scanned")) << r.output;
    EXPECT_EQ(SubjectsOf(LoadMail(source)), c.stays);
    EXPECT_EQ(SubjectsOf(LoadMail(dest)), c.copied);
    const std::vector<Mail> leftAtEnd = LoadMail(source);
    EXPECT_EQ(ReadFileBytes(local.Path("netmail/msgid")), MsgIdSerialOf(leftAtEnd.back().Text));

    r = local.Run();
    EXPECT_TRUE(Shows(r, "Nothing to scan !")) << r.output;
    EXPECT_EQ(SubjectsOf(LoadMail(dest)), c.copied);
  }
}

// The last-MSGID file takes the first MSGID line of the whole text, also
// where that line comes only behind the body's first line.
TEST_P(FormatPairs, TheLastMsgIdIsTheFirstMsgIdLineOfTheWholeText) {
  MoverRun local;
  const std::string source = AreaIdOf(Source(), local.Path("netmail"));
  std::vector<Mail> mail = Batch({"Bob", "Sysop", "Bob"}, 1);
  mail[2].Text = "First line of the body.\r\x01MSGID: 2:5020/1 000000ab\rMore.\r";
  ASSERT_TRUE(AddMail(source, mail));
  local.Config(std::string("NETMAIL ") + Source() +
               "NETMAIL\nMOVE NO\nUSELASTREAD YES\nUSERNUMBER 3\nPRIORITY TO\nTO SYSOP," + Dest() +
               "OUT\n");
  const RunResult r = local.Run();
  ASSERT_EQ(r.exitStatus, 0) << r.output;
  const std::vector<Mail> left = LoadMail(source);
  ASSERT_EQ(left.size(), 3u);
  const std::string serial = MsgIdSerialOf(left.back().Text);
  EXPECT_FALSE(serial.empty()) << left.back().Text;
  EXPECT_EQ(ReadFileBytes(local.Path("netmail/msgid")), serial);
}

// A KILL rule deletes behind the last message that stays, even with MOVE NO.
// Squish and JAM still count the killed message in their highest number, so
// the next run must not take that for new mail and walk (and copy) the
// stayed message again.
TEST(LastReadPosition, KilledTailDoesNotBringTheLastMessageBack) {
  for (char source : {'M', 'S', 'J'}) {
    SCOPED_TRACE(source);
    MoverRun run;
    const std::string sourceId = AreaIdOf(source, run.Path("netmail"));
    ASSERT_TRUE(AddMail(sourceId, Batch({"Sysop", "Spammer"}, 1)));
    run.Config(std::string("NETMAIL ") + source +
               "NETMAIL\nUSELASTREAD YES\nUSERNUMBER 1\nPRIORITY TO\nTO SYSOP,MOUT\n"
               "TO SPAMMER,KILL\n");
    RunResult r = run.Run();
    ASSERT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_TRUE(Shows(r, "2 message(s) founded")) << r.output;
    EXPECT_EQ(SubjectsOf(LoadMail(sourceId)), (std::vector<std::string>{"number 1"}));

    r = run.Run();
    ASSERT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_TRUE(Shows(r, "Nothing to scan !")) << r.output;
    EXPECT_EQ(SubjectsOf(LoadMail(AreaIdOf('M', run.Path("out")))),
              (std::vector<std::string>{"number 1"}));

    ASSERT_TRUE(AddMail(sourceId, Batch({"Bob"}, 3)));
    r = run.Run();
    ASSERT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_TRUE(Shows(r, "1 message(s) scanned")) << r.output;
    EXPECT_EQ(SubjectsOf(LoadMail(AreaIdOf('M', run.Path("out")))),
              (std::vector<std::string>{"number 1"}));
  }
}

INSTANTIATE_TEST_SUITE_P(AllPairs, FormatPairs,
                         ::testing::Values("MM", "MS", "MJ", "SM", "SS", "SJ", "JM", "JS", "JJ"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return std::string(1, info.param[0]) + "to" + info.param[1];
                         });

}  // namespace
}  // namespace qf::test
