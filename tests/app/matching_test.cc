// Which rule routes a message: the PRIORITY walk over the lists, name and
// address comparison, and precedence, each case one real run.
#include "app/mover_fixture.h"

namespace qf::test {
namespace {

// A message to 1:2/3.4 from 1:5/6.
Msg PointMessage() {
  // Net and node go into the header fields, while the zones and the point come from the INTL and
  // TOPT lines of the text. INTL names the destination first, so the two parts have to agree with
  // each other.
  Msg m;
  m.OrigNet = 5;
  m.OrigNode = 6;
  m.DestNet = 2;
  m.DestNode = 3;
  m.Text = "\x01INTL 1:2/3 1:5/6\r\x01TOPT 4\rHi.\r";
  return m;
}

// Without the TOPT line the destination is the node 1:2/3 itself. The cases use the pair to tell
// rules for a node from rules for its points.
Msg NodeMessage() {
  Msg m = PointMessage();
  m.Text = "\x01INTL 1:2/3 1:5/6\rHi.\r";
  return m;
}

// The other fields keep the defaults of Msg, which the cases address as Bob Reader, Joe Sender and
// 2:5020/2.
Msg ToName(const std::string& name) {
  Msg m;
  m.To = name;
  return m;
}

// The addressee stays the default one, so a NOT_TOUCH rule for the sender's name has nothing to
// match.
Msg FromName(const std::string& name) {
  Msg m;
  m.From = name;
  return m;
}

// CP866: "иван петров" and "ИВАН ПЕТРОВ"; "аё" and "АЁ".
const std::string IvanLower = "\xa8\xa2\xa0\xad \xaf\xa5\xe2\xe0\xae\xa2";
// The distance between the cases is not constant in CP866: \xa8 becomes \x88, which is 0x20 less,
// but \xe2 becomes \x92, which is 0x50 less. The name has letters from both ranges.
const std::string IvanUpper = "\x88\x82\x80\x8d \x8f\x85\x92\x90\x8e\x82";
const std::string YoLower = "\xa0\xf1";
// This letter lies outside both ranges and differs by only one, \xf1 against \xf0.
const std::string YoUpper = "\x80\xf0";

struct Case {
  const char* name;
  std::string rules;  // configuration lines besides NETMAIL
  Msg message;
  // For "a", "b" and "c" this is also the folder checked on disk, so it has to agree with the MA,
  // MB or MC of the rule.
  std::string destination;  // "a", "b", "c", "kill", or "" for no match
  std::string logLine;      // the match record, or "" for none
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class MatchingTest : public ::testing::TestWithParam<Case> {};

// No case sets MOVE, so a matched message is copied and its original stays. The filler has to
// match no rule, since the expected count is exactly 1 or 0.
TEST_P(MatchingTest, RoutesAsTheRulesSay) {
  const Case& c = GetParam();
  MoverRun run;
  WriteMsg(run.Path("netmail"), 1, c.message);
  WriteMsg(run.Path("netmail"), 2, Filler(2));
  run.Config("NETMAIL MNETMAIL\n" + c.rules);
  RunResult r = run.Run();
  ASSERT_EQ(r.exitStatus, 0) << r.output;

  const bool matched = !c.destination.empty();
  EXPECT_NE(r.output.find(matched ? "1 message(s) founded" : "0 message(s) founded"),
            std::string::npos)
      << r.output;
  // All three folders are checked, so a copy sent by the wrong rule fails even if the right one
  // was made too. A folder that is absent shows that nothing was delivered there.
  for (const char* folder : {"a", "b", "c"}) {
    SCOPED_TRACE(folder);
    if (c.destination == folder) {
      EXPECT_EQ(ToNames(run.Path(folder)), (std::vector<std::string>{c.message.To}));
    } else {
      EXPECT_FALSE(FileIsThere(run.Path(folder)));
    }
  }
  // Only a kill takes the message out of the area and leaves the filler alone.
  EXPECT_EQ(MsgNumbers(run.Path("netmail")).size(), c.destination == "kill" ? 1u : 2u);

  std::vector<std::string> found;
  for (const std::string& line : run.Log()) {
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    if (line.rfind("# ", 0) == 0) found.push_back(line);
  }
  if (c.logLine.empty()) {
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(found.empty()) << found.front();
  } else {
    // The whole list is compared, so a second match record for the same message would fail as
    // well.
    EXPECT_EQ(found, (std::vector<std::string>{c.logLine}));
  }
}

const Case Cases[] = {
    {"NotTouchBeforeToProtects", "PRIORITY NOT_TOUCH TO\nNOT_TOUCH SYSOP\nTO SYSOP,MA\n",
     ToName("Sysop"), "", ""},
    {"ToBeforeNotTouchWins", "PRIORITY TO NOT_TOUCH\nNOT_TOUCH SYSOP\nTO SYSOP,MA\n",
     ToName("Sysop"), "a", "# Found mail to `SYSOP`"},
    {"NotTouchLooksAtTheAddresseeOnly", "PRIORITY NOT_TOUCH FROM\nNOT_TOUCH SYSOP\nFROM SYSOP,MA\n",
     FromName("Sysop"), "a", "# Found mail from `SYSOP`"},
    {"CyrillicNameAgainstUpperCaseRule", "PRIORITY TO\nTO " + IvanUpper + ",MA\n",
     ToName(IvanLower), "a", "# Found mail to `" + IvanUpper + "`"},
    {"CyrillicNameAgainstLowerCaseRule", "PRIORITY TO\nTO " + IvanLower + ",MA\n",
     ToName(IvanUpper), "a", "# Found mail to `" + IvanUpper + "`"},
    {"CyrillicYo", "PRIORITY TO\nTO " + YoLower + ",MA\n", ToName(YoLower), "a",
     "# Found mail to `" + YoUpper + "`"},
    {"NoPrefixMatch", "PRIORITY TO\nTO JOHN,MA\n", ToName("John Doe"), "", ""},
    {"TrailingBlankDiffers", "PRIORITY TO\nTO JOHN,MA\n", ToName("John "), "", ""},
    {"FirstOfTwoRulesForOneNameWins", "PRIORITY TO\nTO BOB READER,MA\nTO BOB READER,MB\n", Msg(),
     "a", "# Found mail to `BOB READER`"},
    {"RuleWithoutPointMissesPoint", "PRIORITY TOADDR\nTOADDR 1:2/3,MA\n", PointMessage(), "", ""},
    {"RuleWithPointMatchesPoint", "PRIORITY TOADDR\nTOADDR 1:2/3.4,MA\n", PointMessage(), "a",
     "# Found mail to address `1:2/3.4`"},
    {"RuleWithoutPointMatchesNode", "PRIORITY TOADDR\nTOADDR 1:2/3,MA\n", NodeMessage(), "a",
     "# Found mail to address `1:2/3`"},
    {"MessageWithoutZoneIsInDefaultZone", "PRIORITY TOADDR\nTOADDR 2:5020/2,MA\n", Msg(), "a",
     "# Found mail to address `2:5020/2`"},
    {"ZoneZeroRuleEndsItsList",
     "PRIORITY TOADDR FROMADDR\nTOADDR 1:9/9,MA\nTOADDR 2/3,MB\nTOADDR 1:2/3,MC\n", NodeMessage(),
     "", ""},
    {"ZoneZeroEndsOnlyItsOwnList",
     "PRIORITY TOADDR FROMADDR\nTOADDR 2/3,MA\nTOADDR 1:2/3,MB\nFROMADDR 1:5/6,MC\n", NodeMessage(),
     "c", "# Found mail from address `1:5/6`"},
    {"SenderName", "PRIORITY FROM\nFROM joe sender,MA\n", Msg(), "a",
     "# Found mail from `JOE SENDER`"},
    {"EarlierListWins", "PRIORITY FROM TO\nTO BOB READER,MA\nFROM JOE SENDER,MB\n", Msg(), "b",
     "# Found mail from `JOE SENDER`"},
    {"UnknownWordTakesASlot", "PRIORITY BOGUS TO\nTO BOB READER,MA\n", Msg(), "a",
     "# Found mail to `BOB READER`"},
    // Cut to nine bytes it would read NOT_TOUCH and protect the addressee.
    {"OverlongWordNamesNoList", "PRIORITY NOT_TOUCHX TO\nNOT_TOUCH SYSOP\nTO SYSOP,MA\n",
     ToName("Sysop"), "a", "# Found mail to `SYSOP`"},
    {"NoPriorityNoMatch", "TO BOB READER,MA\nFROM JOE SENDER,MB\n", Msg(), "", ""},
    {"KillRule", "PRIORITY TO\nTO BOB READER,Kill\n", Msg(), "kill",
     "# Found mail to `BOB READER`"},
    {"NameMaskWithStar", "PRIORITY TO\nTO bob*,MA\n", Msg(), "a", "# Found mail to `BOB*`"},
    {"NameMaskWithQuestionMark", "PRIORITY TO\nTO B?B READE?,MA\n", Msg(), "a",
     "# Found mail to `B?B READE?`"},
    {"NameMaskMustCoverTheWholeName", "PRIORITY TO\nTO BOB,MA\nTO *READ,MB\n", Msg(), "", ""},
    {"SenderNameMask", "PRIORITY FROM\nFROM *SENDER,MA\n", Msg(), "a",
     "# Found mail from `*SENDER`"},
    {"FirstMatchingMaskDecides", "PRIORITY TO\nTO BOB *,MA\nTO BOB READER,MB\n", Msg(), "a",
     "# Found mail to `BOB *`"},
    // A name fails a plain rule at its first letter, folded, or matches on.
    {"LowerCaseFirstLetterStillMatches", "PRIORITY TO\nTO ALICE,MA\nTO BOB READER,MB\n",
     ToName("bob reader"), "b", "# Found mail to `BOB READER`"},
    {"EmptyNameMissesAPlainName", "PRIORITY TO\nTO BOB,MA\n", ToName(""), "", ""},
    {"NotTouchLowerCaseNameProtects", "PRIORITY NOT_TOUCH TO\nNOT_TOUCH SYSOP\nTO S*,MA\n",
     ToName("sysop"), "", ""},
    {"NotTouchMaskProtects", "PRIORITY NOT_TOUCH TO\nNOT_TOUCH BOB*\nTO BOB READER,MA\n", Msg(), "",
     ""},
    {"NetMaskTakesNodesAndPoints", "PRIORITY TOADDR\nTOADDR 1:2/*,MA\n", PointMessage(), "a",
     "# Found mail to address `1:2/*`"},
    {"PointMaskTakesTheNodeItself", "PRIORITY TOADDR\nTOADDR 1:2/3.*,MA\n", NodeMessage(), "a",
     "# Found mail to address `1:2/3.*`"},
    {"PointMaskTakesItsPoints", "PRIORITY TOADDR\nTOADDR 1:2/3.*,MA\n", PointMessage(), "a",
     "# Found mail to address `1:2/3.*`"},
    {"ZoneMask", "PRIORITY FROMADDR\nFROMADDR 1:*,MA\n", NodeMessage(), "a",
     "# Found mail from address `1:*`"},
    {"MaskOfAnotherNet", "PRIORITY TOADDR\nTOADDR 1:5/*,MA\nTOADDR 3:*,MB\n", PointMessage(), "",
     ""},
    {"AnyZoneDoesNotEndTheList", "PRIORITY TOADDR\nTOADDR *:2/3.4,MA\n", PointMessage(), "a",
     "# Found mail to address `*:2/3.4`"},
    {"MaskWithoutZoneEndsTheList", "PRIORITY TOADDR\nTOADDR 2/*,MA\nTOADDR 1:2/*,MB\n",
     PointMessage(), "", ""},
};

// The case name becomes the end of the test name, so two cases cannot share one, and blanks or
// dashes are not allowed.
INSTANTIATE_TEST_SUITE_P(Rules, MatchingTest, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The run ends before the first message is looked at, naming the line, even
// when an earlier rule would have matched.
TEST(MaskTest, AnUnreadableAddressMaskStopsTheRunBeforeAnyMailIsTouched) {
  // One mask has a star in the middle of a number, the other a doubled star.
  for (const std::string mask : {"2:50*0/1", "**:1/2"}) {
    MoverRun run;
    WriteMsg(run.Path("netmail"), 1, Msg());
    WriteMsg(run.Path("netmail"), 2, Filler(2));
    // TOADDR is the fifth line of this text but the sixth of the file the run reads, so a change
    // to what run.Config puts ahead of it also changes the number expected below. The TO rule
    // would match message 1, and with MOVE YES a run that started on the mail would take it out of
    // the area.
    run.Config("NETMAIL MNETMAIL\nMOVE YES\nPRIORITY TO TOADDR\nTO BOB READER,MA\nTOADDR " + mask +
               " ,MB ; the mask\n");
    const RunResult r = run.Run();
    // The message quotes the line whole, with the blank before the comma and the comment behind
    // the semicolon.
    const std::string error =
        "Unreadable address mask in line 6: TOADDR " + mask + " ,MB ; the mask";
    EXPECT_EQ(r.exitStatus, 255) << r.output;
    EXPECT_NE(r.output.find("Error: " + error + "\n"), std::string::npos) << r.output;
    // The error is the only record in the log, so no scan was logged before it.
    EXPECT_EQ(run.Log(), (std::vector<std::string>{"! Error: " + error}));
    EXPECT_EQ(MsgNumbers(run.Path("netmail")), (std::vector<int>{1, 2}));
    EXPECT_FALSE(FileIsThere(run.Path("a")));
  }
}

}  // namespace
}  // namespace qf::test
