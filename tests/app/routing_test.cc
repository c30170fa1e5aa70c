// Routing beyond one rule, one destination: lists of destinations, copy or
// move per rule, subject rules, names at an address, and the lines a run
// refuses; each case one real run.
#include "app/mover_fixture.h"

namespace qf::test {
namespace {

// Bob Reader at 2:5020/2.4.
Msg PointMessage() {
  Msg m;
  // The header that MsgFileBytes builds holds net and node but no point, so point 4 can only come
  // from this control line. The \x01 escape ends at the T, which is no hex digit.
  m.Text = "\x01TOPT 4\rHi.\r";
  return m;
}

// Only the addressee differs from the default message. Sender, addresses, subject and text stay as
// Msg gives them, so a match on such a message comes from the name alone.
Msg ToName(const std::string& name) {
  Msg m;
  m.To = name;
  return m;
}

// One configuration, one message and what a single run must make of them: the copies per folder,
// whether message 1 stays, and the match record.
struct Case {
  const char* name;
  // These lines follow "NETMAIL MNETMAIL\n" directly and end the file, so each of them brings its
  // own line end.
  std::string rules;  // configuration lines besides NETMAIL
  Msg message;
  // The places follow the folders array in the test body, so {0, 1, 0} means one copy in b only.
  // The sum is also the number of '+' records the log must show.
  std::vector<int> copies;  // copies in the folders a, b and c
  bool originalStays;
  // The whole record in the form LogRecordsOf returns: the level character, a blank and the text,
  // with the rule's mask in upper case however the configuration wrote it.
  std::string logLine;  // the match record, or "" for none
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name
// instead of a dump of the object's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RoutingTest : public ::testing::TestWithParam<Case> {};

TEST_P(RoutingTest, RoutesAsTheRulesSay) {
  const Case& c = GetParam();
  MoverRun run;
  WriteMsg(run.Path("netmail"), 1, c.message);
  // Message 2 lifts the highest number above 1, without which an untracked run would not walk the
  // area at all.
  Msg filler = Filler(2);
  // Filler leaves the default subject "Hello", which SUBJECT HELLO and SUBJECT *EL?O would match.
  // With that subject the second message would be routed too and spoil the expected copies and
  // records.
  filler.Subject = "Nothing for the rules";
  WriteMsg(run.Path("netmail"), 2, filler);
  run.Config("NETMAIL MNETMAIL\n" + c.rules);
  const RunResult r = run.Run();
  ASSERT_EQ(r.exitStatus, 0) << r.output;

  const char* folders[] = {"a", "b", "c"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(folders[i]);
    // A destination that got nothing may not exist, so a missing folder counts as an empty list.
    // With copies {1, 1, 0} the absent folder c then equals a list of zero names.
    const std::vector<std::string> names = FileIsThere(run.Path(folders[i]))
                                               ? ToNames(run.Path(folders[i]))
                                               : std::vector<std::string>{};
    // Comparing names rather than a count checks two things at once: the number of copies and that
    // they are copies of message 1. A stray copy of the filler would show up as "Filler".
    EXPECT_EQ(names, std::vector<std::string>(static_cast<size_t>(c.copies[i]), c.message.To));
  }
  // The filler stays in both outcomes and keeps number 2 when message 1 is moved away, so a move
  // must not renumber what remains.
  EXPECT_EQ(MsgNumbers(run.Path("netmail")),
            c.originalStays ? (std::vector<int>{1, 2}) : (std::vector<int>{2}));

  // The full list of '#' records is compared, so a message that goes to two destinations must
  // still give one match record, while it gives two '+' records.
  std::vector<std::string> found;
  int copyLines = 0;
  for (const std::string& line : run.Log()) {
    if (line.rfind("# ", 0) == 0) found.push_back(line);
    // Only the start is compared, because the name of the destination area follows it.
    if (line.rfind("+ Copy message to destination messagebase - ", 0) == 0) ++copyLines;
  }
  EXPECT_EQ(found,
            c.logLine.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logLine});
  EXPECT_EQ(copyLines, c.copies[0] + c.copies[1] + c.copies[2]);
}

// A destination is a format letter and a path, so MA is the *.MSG folder the test reads as "a".
// The default message goes from Joe Sender at 5020/1 to Bob Reader at 5020/2; it carries no zone,
// yet rules written with zone 2 are expected to match it. Cases without a MOVE line or a MOVE word
// expect the original to stay. Where two lists could match, the order in PRIORITY decides: with
// "FROM TO" the FROM rule copies to b and the TO rule, which would move to a, is not applied.
const Case Cases[] = {
    // Several destinations: one copy in each, the original as MOVE says.
    {"TwoDestinationsMoveNo",
     "PRIORITY TO\nTO BOB READER, MA | MB\n",
     Msg(),
     {1, 1, 0},
     true,
     "# Found mail to `BOB READER`"},
    {"TwoDestinationsMoveYes",
     "MOVE YES\nPRIORITY TO\nTO BOB READER, MA | MB\n",
     Msg(),
     {1, 1, 0},
     false,
     "# Found mail to `BOB READER`"},
    {"ThreeDestinationsBlanksAround",
     "MOVE YES\nPRIORITY TO\nTO BOB READER,MA|MB  |  MC\n",
     Msg(),
     {1, 1, 1},
     false,
     "# Found mail to `BOB READER`"},
    // Copy or move per rule, whatever MOVE says.
    {"CopyRuleUnderMoveYes",
     "MOVE YES\nPRIORITY TO\nTO BOB READER, MA | COPY\n",
     Msg(),
     {1, 0, 0},
     true,
     "# Found mail to `BOB READER`"},
    {"MoveRuleUnderMoveNo",
     "PRIORITY TO\nTO BOB READER, move | MA\n",
     Msg(),
     {1, 0, 0},
     false,
     "# Found mail to `BOB READER`"},
    {"MoveRuleWithTwoDestinations",
     "PRIORITY TO\nTO BOB READER, MA | MB | MOVE\n",
     Msg(),
     {1, 1, 0},
     false,
     "# Found mail to `BOB READER`"},
    {"CopyRuleBesideAMovingOne",
     "PRIORITY FROM TO\nTO BOB READER, MA | MOVE\nFROM JOE SENDER, MB | COPY\n",
     Msg(),
     {0, 1, 0},
     true,
     "# Found mail from `JOE SENDER`"},
    // Subject rules: the same masks as names, over the whole subject.
    {"SubjectExact",
     "PRIORITY SUBJECT\nSUBJECT hello, MA\n",
     Msg(),
     {1, 0, 0},
     true,
     "# Found mail with subject `HELLO`"},
    {"SubjectMask",
     "PRIORITY SUBJECT\nSUBJECT *EL?O, MA | MOVE\n",
     Msg(),
     {1, 0, 0},
     false,
     "# Found mail with subject `*EL?O`"},
    {"SubjectMaskMustCoverTheWholeSubject",
     "PRIORITY SUBJECT\nSUBJECT HELL, MA\n",
     Msg(),
     {0, 0, 0},
     true,
     ""},
    {"SubjectListNotInPriority", "PRIORITY TO\nSUBJECT HELLO, MA\n", Msg(), {0, 0, 0}, true, ""},
    {"SubjectAsSixthPriorityWord",
     "PRIORITY NOT_TOUCH TO FROM TOADDR FROMADDR SUBJECT\nSUBJECT HELLO, MA\n",
     Msg(),
     {1, 0, 0},
     true,
     "# Found mail with subject `HELLO`"},
    {"SixthWordWithoutSubjectIsPassedOver",
     "PRIORITY BOGUS BOGUS BOGUS BOGUS BOGUS TO\nTO BOB READER, MA\n",
     Msg(),
     {0, 0, 0},
     true,
     ""},
    // The order of the lists.
    {"SubjectBeforeTo",
     "PRIORITY SUBJECT TO\nTO BOB READER, MA\nSUBJECT HELLO, MB\n",
     Msg(),
     {0, 1, 0},
     true,
     "# Found mail with subject `HELLO`"},
    {"ToBeforeSubject",
     "PRIORITY TO SUBJECT\nTO BOB READER, MA\nSUBJECT HELLO, MB\n",
     Msg(),
     {1, 0, 0},
     true,
     "# Found mail to `BOB READER`"},
    {"NotTouchProtectsFromSubjectRules",
     "PRIORITY NOT_TOUCH SUBJECT\nNOT_TOUCH BOB READER\nSUBJECT HELLO, MA\n",
     Msg(),
     {0, 0, 0},
     true,
     ""},
    // Names at an address: the name and the address must both match.
    {"NameAtItsAddress",
     "PRIORITY TO\nTO Bob Reader @ 2:5020/2, MA\n",
     Msg(),
     {1, 0, 0},
     true,
     "# Found mail to `BOB READER @ 2:5020/2`"},
    {"NameAtAnotherAddress",
     "PRIORITY TO\nTO Bob Reader @ 2:5020/1, MA\nTO BOB READER, MB\n",
     Msg(),
     {0, 1, 0},
     true,
     "# Found mail to `BOB READER`"},
    {"NameAtANodeMissesItsPoint",
     "PRIORITY TO\nTO Bob Reader @ 2:5020/2, MA\n",
     PointMessage(),
     {0, 0, 0},
     true,
     ""},
    {"NameAtAPointMask",
     "PRIORITY TO\nTO Bob Reader@2:5020/2.*, MA\n",
     PointMessage(),
     {1, 0, 0},
     true,
     "# Found mail to `BOB READER @ 2:5020/2.*`"},
    {"NameAtOwnAddress",
     "ADDRESS 2:5020/2\nPRIORITY TO\nTO BOB READER @ OWN, MA\n",
     Msg(),
     {1, 0, 0},
     true,
     "# Found mail to `BOB READER @ OWN`"},
    {"NameAtAPointOfAnOwnAddress",
     "ADDRESS 2:5020/1\nADDRESS 2:5020/2\nPRIORITY TO\nTO BOB READER @ OWN, MA\n",
     PointMessage(),
     {1, 0, 0},
     true,
     "# Found mail to `BOB READER @ OWN`"},
    {"NameElsewhereThanOwn",
     "ADDRESS 2:5020/1\nPRIORITY TO\nTO BOB READER @ OWN, MA\n",
     Msg(),
     {0, 0, 0},
     true,
     ""},
    {"SenderAtAddress",
     "PRIORITY FROM\nFROM JOE SENDER @ 2:5020/1, MA\n",
     Msg(),
     {1, 0, 0},
     true,
     "# Found mail from `JOE SENDER @ 2:5020/1`"},
    {"SenderAtTheAddresseesAddressMisses",
     "PRIORITY FROM\nFROM JOE SENDER @ 2:5020/2, MA\n",
     Msg(),
     {0, 0, 0},
     true,
     ""},
    {"NotTouchAtAddressProtectsThere",
     "PRIORITY NOT_TOUCH TO\nNOT_TOUCH Bob Reader @ 2:5020/2\nTO BOB READER, MA\n",
     Msg(),
     {0, 0, 0},
     true,
     ""},
    {"NotTouchAtAddressLeavesOthers",
     "PRIORITY NOT_TOUCH TO\nNOT_TOUCH Bob Reader @ 2:5020/9\nTO BOB READER, MA\n",
     Msg(),
     {1, 0, 0},
     true,
     "# Found mail to `BOB READER`"},
    {"AtWithoutAnAddressIsPartOfTheName",
     "PRIORITY TO\nTO joe@example.com, MA\n",
     ToName("joe@example.com"),
     {1, 0, 0},
     true,
     "# Found mail to `JOE@EXAMPLE.COM`"},
    {"NameMaskAtAddressMask",
     "PRIORITY TO\nTO BOB * @ 2:*, MA | MB | MOVE\n",
     Msg(),
     {1, 1, 0},
     false,
     "# Found mail to `BOB * @ 2:*`"},
};

// The case name becomes part of the test's name, so it must be unique in the table and consist of
// letters, digits and underscores, or GoogleTest refuses the suite.
INSTANTIATE_TEST_SUITE_P(Rules, RoutingTest, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A line of a new form that cannot be used stops the run before any mail is
// touched, naming the line.
TEST(RoutingRefusalTest, UnusableLinesStopTheRunBeforeAnyMailIsTouched) {
  // A configuration line and the message it must cause. The error text stops before the line
  // itself, which the check below appends.
  struct Refusal {
    std::string line;
    std::string error;
  };
  const Refusal refusals[] = {
      {"TO BOB READER, MA | KILL",
       "Unusable rule in line 5: KILL cannot be mixed with other destinations, COPY or MOVE: "},
      {"TO BOB READER, KILL | COPY",
       "Unusable rule in line 5: KILL cannot be mixed with other destinations, COPY or MOVE: "},
      {"TO BOB READER, MA | | MB", "Unusable rule in line 5: an empty destination in the list: "},
      {"TO BOB READER, MA |", "Unusable rule in line 5: an empty destination in the list: "},
      {"TO BOB READER, MA | MB | MA",
       "Unusable rule in line 5: the destination MA is named twice: "},
      {"TO BOB READER, MA | COPY | MOVE", "Unusable rule in line 5: COPY or MOVE is given twice: "},
      {"TO BOB READER, COPY | MOVE", "Unusable rule in line 5: COPY or MOVE is given twice: "},
      {"FROM JOE SENDER, COPY |", "Unusable rule in line 5: an empty destination in the list: "},
      {"SUBJECT HELLO, MOVE | ", "Unusable rule in line 5: an empty destination in the list: "},
      {"TO BOB READER @ 5020/2, MA", "Unusable rule in line 5: the address after @ has no zone: "},
      {"NOT_TOUCH BOB READER @ 5020/2",
       "Unusable rule in line 5: the address after @ has no zone: "},
      {"ADDRESS 2:5020",
       "Unusable rule in line 5: the address 2:5020 cannot be read "
       "(zone:net/node): "},
      {"ADDRESS 5020/1",
       "Unusable rule in line 5: the address 5020/1 cannot be read "
       "(zone:net/node): "},
  };
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.line);
    // A new scratch folder for every line, so that nothing an earlier pass left can hide or fake a
    // touched area.
    MoverRun run;
    WriteMsg(run.Path("netmail"), 1, Msg());
    WriteMsg(run.Path("netmail"), 2, Filler(2));
    run.Config("NETMAIL MNETMAIL\nMOVE YES\nPRIORITY TO FROM SUBJECT\n" + c.line + "\n");
    const RunResult r = run.Run();
    // The error shows the line without its trailing blanks: "SUBJECT HELLO, MOVE | " is expected
    // back as "SUBJECT HELLO, MOVE |".
    std::string shown = c.line;
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    EXPECT_EQ(r.exitStatus, 255) << r.output;
    EXPECT_NE(r.output.find("Error: " + c.error + shown + "\n"), std::string::npos) << r.output;
    EXPECT_EQ(MsgNumbers(run.Path("netmail")), (std::vector<int>{1, 2}));
    // Folder a is made only when a copy is stored there, so its absence shows that the run stopped
    // before any transfer.
    EXPECT_FALSE(FileIsThere(run.Path("a")));
  }
}

TEST(RoutingRefusalTest, OwnWithoutAddressLinesStopsTheRun) {
  // The loop variable is a std::string because the list holds plain character pointers, which
  // could not be joined to the literals below with a plus sign.
  for (const std::string line : {"TO BOB READER @ OWN, MA", "NOT_TOUCH BOB READER @ own"}) {
    MoverRun run;
    WriteMsg(run.Path("netmail"), 1, Msg());
    WriteMsg(run.Path("netmail"), 2, Filler(2));
    run.Config("NETMAIL MNETMAIL\nPRIORITY TO NOT_TOUCH\n" + line + "\n");
    const RunResult r = run.Run();
    EXPECT_EQ(r.exitStatus, 255) << r.output;
    // Both spellings give the same message, since the rule is shown in its normal form with OWN in
    // upper case. Unlike the errors above, this one names no line number.
    EXPECT_NE(r.output.find("Error: A rule for BOB READER @ OWN, but no ADDRESS line.\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(MsgNumbers(run.Path("netmail")), (std::vector<int>{1, 2}));
  }
}

// The start-up check looks at every area of a list: a run whose second
// destination could never be used copies nothing into the first.
TEST(RoutingRefusalTest, AListWithAnUnusableAreaStopsTheRunBeforeAnyCopy) {
  MoverRun run;
  WriteMsg(run.Path("netmail"), 1, Msg());
  WriteMsg(run.Path("netmail"), 2, Filler(2));
  // MA alone would work and the rule matches message 1, so only a check of the whole list before
  // the first copy keeps folder a from appearing.
  run.Config("NETMAIL MNETMAIL\nMOVE YES\nPRIORITY TO\nTO BOB READER, MA | XNOWHERE\n");
  const RunResult r = run.Run();
  EXPECT_EQ(r.exitStatus, 255) << r.output;
  EXPECT_NE(r.output.find("unable to open destination messagebase - XNOWHERE"), std::string::npos)
      << r.output;
  EXPECT_EQ(MsgNumbers(run.Path("netmail")), (std::vector<int>{1, 2}));
  EXPECT_FALSE(FileIsThere(run.Path("a")));
}

// With LOGDETAIL YES the message's detail is on the '#' line, on the '+'
// line of each of its destinations and on its '-' line.
TEST(RoutingAuditTest, EachDestinationHasItsDetailedCopyLine) {
  MoverRun run;
  WriteMsg(run.Path("netmail"), 1, Msg());
  WriteMsg(run.Path("netmail"), 2, Filler(2));
  run.Config(
      "NETMAIL MNETMAIL\nLOGDETAIL YES\nPRIORITY TO\nTO BOB READER @ 2:5020/2, MA | MB | MOVE\n");
  ASSERT_EQ(run.Run().exitStatus, 0);
  const std::string detail =
      "#1 from `Joe Sender` at 2:5020/1 to `Bob Reader` at 2:5020/2 subject `Hello` msgid ``";
  const std::vector<std::string> log = run.Log();
  EXPECT_TRUE(Contains(log, "# Found mail to `BOB READER @ 2:5020/2`: " + detail)) << log.size();
  EXPECT_TRUE(Contains(log, "+ Copy message to destination messagebase - MA: " + detail));
  EXPECT_TRUE(Contains(log, "+ Copy message to destination messagebase - MB: " + detail));
  EXPECT_TRUE(Contains(log, "- moving or kill message: move " + detail));
}

// A message a COPY rule copies under MOVE YES stays, and the marks name it
// as the last one kept: the next run copies nothing again.
TEST(RoutingMarksTest, AnOriginalACopyRuleKeepsIsNotCopiedAgain) {
  MoverRun run;
  WriteMsg(run.Path("netmail"), 1, MsgTo("Bob Reader", 1));
  WriteMsg(run.Path("netmail"), 2, MsgTo("Sysop", 2));
  WriteMsg(run.Path("netmail"), 3, Filler(3));
  run.Config(
      "NETMAIL MNETMAIL\nMOVE YES\nUSELASTREAD YES\nUSERNUMBER 1\nPRIORITY TO\n"
      "TO BOB READER, MA | MB | COPY\nTO SYSOP, MC\n");
  // After this run message 1 is still there with copies in a and b, message 2 has moved to c, and
  // the filler stays as 3.
  ASSERT_EQ(run.Run().exitStatus, 0);
  // The only new mail for the second run. It matches the COPY rule again, so the last message that
  // run sees is one it both copies and keeps.
  WriteMsg(run.Path("netmail"), 4, MsgTo("Bob Reader", 4));
  const RunResult second = run.Run();
  ASSERT_EQ(second.exitStatus, 0) << second.output;

  EXPECT_EQ(MsgNumbers(run.Path("netmail")), (std::vector<int>{1, 3, 4}));
  // Copy 1 is of message 1 and copy 2 of message 4. Had the second run taken message 1 again, a
  // third number would stand here and in b.
  EXPECT_EQ(MsgNumbers(run.Path("a")), (std::vector<int>{1, 2}));
  EXPECT_EQ(MsgNumbers(run.Path("b")), (std::vector<int>{1, 2}));
  EXPECT_EQ(MsgNumbers(run.Path("c")), (std::vector<int>{1}));
  // USERNUMBER 1 selects the second 16-bit entry of the file, bytes 2 and 3, as users count from
  // 0.
  EXPECT_EQ(LastReadEntry(run.Path("netmail"), 1), 4);
  // The serial MsgTo wrote into message 4, as eight hex digits with no line end behind them.
  EXPECT_EQ(ReadFileBytes(run.Path("netmail/msgid")), "00000004");
}

}  // namespace
}  // namespace qf::test
