// FILTER rules run by the real program over a netmail area of each format:
// what each variable takes, where FILTER stands among the lists, the order
// of FILTER lines, their destinations, the log and the dry run.
#include "app/pairs_fixture.h"

namespace qf::test {
namespace {

// KOI8-R "Привет", "Павел", "отписаться"; UTF-8 "ПАВЕЛ", "отписаться".
const std::string HelloKoi8 = "\xf0\xd2\xc9\xd7\xc5\xd4";
const std::string PavelKoi8 = "\xf0\xc1\xd7\xc5\xcc";
const std::string UnsubscribeKoi8 = "\xcf\xd4\xd0\xc9\xd3\xc1\xd4\xd8\xd3\xd1";
const std::string PavelUpperUtf8 = "\xd0\x9f\xd0\x90\xd0\x92\xd0\x95\xd0\x9b";
const std::string UnsubscribeUtf8 =
    "\xd0\xbe\xd1\x82\xd0\xbf\xd0\xb8\xd1\x81\xd0\xb0\xd1\x82\xd1\x8c\xd1\x81\xd1\x8f";
// "ОТПИСАТЬСЯ": a pattern shows upper-cased in the file's charset, as names do.
const std::string UnsubscribeUpperUtf8 =
    "\xd0\x9e\xd0\xa2\xd0\x9f\xd0\x98\xd0\xa1\xd0\x90\xd0\xa2\xd0\xac\xd0\xa1\xd0\xaf";

// The netmail of every case, by subject: mail for the sysop at this
// system's address 2:5020/1, a robot's report with a file to a point of
// it, Cyrillic mail in KOI8-R, and mail for no rule.
std::vector<Mail> Netmail() {
  Mail sysop;
  sysop.To = "Sysop";
  sysop.Subject = "Hello";
  sysop.Orig = {2, 5020, 2, 0};
  sysop.Dest = {2, 5020, 1, 0};
  sysop.Text = "\x01INTL 2:5020/1 2:5020/2\rPlease unsubscribe me.\r";
  Mail robot;
  robot.From = "AreaFix";
  robot.To = "Bob Reader";
  robot.Subject = "Report";
  robot.Orig = {1, 2, 3, 0};
  robot.Dest = {2, 5020, 1, 4};
  robot.Attributes = FileAttachedAttr;
  robot.Text = "\x01INTL 2:5020/1 1:2/3\r\x01TOPT 4\r\x01PID: Robot 1.0\rBuy cheap VIAGRA now\r";
  Mail cyrillic;
  cyrillic.From = "Joe";
  cyrillic.To = PavelKoi8;
  cyrillic.Subject = HelloKoi8;
  cyrillic.Orig = {2, 5020, 1, 0};
  cyrillic.Dest = {2, 5020, 2, 0};
  cyrillic.Text =
      "\x01INTL 2:5020/2 2:5020/1\r\x01"
      "CHRS: KOI8-R 2\r" +
      UnsubscribeKoi8 + "\r";
  Mail other;
  other.From = "Somebody";
  other.To = "Somebody Else";
  other.Subject = "Nothing";
  other.Orig = {9, 9, 9, 0};
  other.Dest = {9, 9, 8, 0};
  other.Text = "\x01INTL 9:9/8 9:9/9\rNothing here.\r";
  return {sysop, robot, cyrillic, other};
}

struct Case {
  const char* name;
  std::string rules;                 // the lines besides NETMAIL; OUT is the area "out"
  std::vector<std::string> copied;   // the subjects copied into OUT
  std::vector<std::string> deleted;  // the subjects gone from the netmail area
  std::vector<std::string> found;    // the match records of the log
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case Cases[] = {
    // Each kind of test, with the common cases of the manual.
    {"TextSearch",
     "PRIORITY FILTER\nFILTER TEXT|unsubscribe, OUT\n",
     {"Hello"},
     {},
     {"# Found mail by FILTER rule 1: TEXT has \"UNSUBSCRIBE\""}},
    {"SpamByTextKilled",
     "PRIORITY FILTER\nFILTER TEXT|viagra OR TEXT|\"cheap pills\", KILL\n",
     {},
     {"Report"},
     {"# Found mail by FILTER rule 1: TEXT has \"VIAGRA\""}},
    {"TheSysopsMailAtMyAddresses",
     "ADDRESS 2:5020/1\nPRIORITY FILTER\n"
     "FILTER TONAME=Sysop AND (TOLOCALAKA OR TOLOCALPOINT), OUT | MOVE\n",
     {"Hello"},
     {"Hello"},
     {"# Found mail by FILTER rule 1: TONAME is \"SYSOP\" and TOLOCALAKA"}},
    {"MailToMyPoints",
     "ADDRESS 2:5020/1\nPRIORITY FILTER\nFILTER TOLOCALPOINT, OUT\n",
     {"Report"},
     {},
     {"# Found mail by FILTER rule 1: TOLOCALPOINT"}},
    {"MailFromMyAddresses",
     "ADDRESS 2:5020/1\nPRIORITY FILTER\nFILTER FROMLOCALAKA, OUT\n",
     {HelloKoi8},
     {},
     {"# Found mail by FILTER rule 1: FROMLOCALAKA"}},
    {"RobotsBySenderOrSubject",
     "PRIORITY FILTER\nFILTER FROMNAME=AREA* OR SUBJECT|\"ist of areas\", OUT | MOVE\n",
     {"Report"},
     {"Report"},
     {"# Found mail by FILTER rule 1: FROMNAME is \"AREA*\""}},
    {"ControlLinesAndAttachedFile",
     "PRIORITY FILTER\nFILTER KLUDGES|\"PID: Robot\" AND FILEATTACH, OUT\n",
     {"Report"},
     {},
     {"# Found mail by FILTER rule 1: KLUDGES has \"PID: ROBOT\" and FILEATTACH"}},
    {"AddressMasks",
     "PRIORITY FILTER\nFILTER FROMADDR=1:* AND TOADDR=2:5020/1.*, OUT\n",
     {"Report"},
     {},
     {"# Found mail by FILTER rule 1: FROMADDR is 1:* and TOADDR is 2:5020/1.*"}},
    {"NotAndSubjectMask",
     "PRIORITY FILTER\nFILTER NOT SUBJECT=*L* AND NOT FROMADDR=9:*, OUT\n",
     {"Report", HelloKoi8},
     {},
     {"# Found mail by FILTER rule 1: SUBJECT is not \"*L*\" and FROMADDR is not 9:*",
      "# Found mail by FILTER rule 1: SUBJECT is not \"*L*\" and FROMADDR is not 9:*"}},
    // Names and text in the message's charset against patterns in UTF-8.
    {"NameInKoi8",
     "PRIORITY FILTER\nFILTER TONAME=" + PavelUpperUtf8 + "*, OUT\n",
     {HelloKoi8},
     {},
     {"# Found mail by FILTER rule 1: TONAME is \"" + PavelUpperUtf8 + "*\""}},
    {"TextInKoi8",
     "PRIORITY FILTER\nFILTER TEXT|" + UnsubscribeUtf8 + ", OUT\n",
     {HelloKoi8},
     {},
     {"# Found mail by FILTER rule 1: TEXT has \"" + UnsubscribeUpperUtf8 + "\""}},
    // FILTER lines in file order, the first whose expression holds decides.
    {"FirstFilterLineWins",
     "PRIORITY FILTER\nFILTER TONAME=SYSOP, OUT\nFILTER TEXT|UNSUBSCRIBE, KILL\n",
     {"Hello"},
     {},
     {"# Found mail by FILTER rule 1: TONAME is \"SYSOP\""}},
    {"SecondFilterLine",
     "PRIORITY FILTER\nFILTER TONAME=NOBODY, KILL\nFILTER TONAME=SYSOP AND TEXT|UNSUBSCRIBE, OUT\n",
     {"Hello"},
     {},
     {"# Found mail by FILTER rule 2: TONAME is \"SYSOP\" and TEXT has \"UNSUBSCRIBE\""}},
    // Where FILTER stands in PRIORITY.
    {"ToBeforeFilter",
     "PRIORITY TO FILTER\nTO SYSOP, OUT\nFILTER TONAME=SYSOP, KILL\n",
     {"Hello"},
     {},
     {"# Found mail to `SYSOP`"}},
    {"FilterBeforeTo",
     "PRIORITY FILTER TO\nTO SYSOP, OUT\nFILTER TONAME=SYSOP, KILL\n",
     {},
     {"Hello"},
     {"# Found mail by FILTER rule 1: TONAME is \"SYSOP\""}},
    {"NotTouchProtectsFromFilter",
     "PRIORITY NOT_TOUCH FILTER\nNOT_TOUCH SYSOP\nFILTER TEXT|UNSUBSCRIBE, OUT\n",
     {},
     {},
     {}},
    {"FilterNotInPriority", "PRIORITY TO\nFILTER TONAME=SYSOP, OUT\n", {}, {}, {}},
    {"FilterBehindFiveWords",
     "PRIORITY NOT_TOUCH TO FROM TOADDR FROMADDR FILTER\nFILTER TONAME=SYSOP, OUT\n",
     {"Hello"},
     {},
     {"# Found mail by FILTER rule 1: TONAME is \"SYSOP\""}},
    {"FilterBehindSixWords",
     "PRIORITY NOT_TOUCH TO FROM TOADDR FROMADDR SUBJECT FILTER\nFILTER TONAME=SYSOP, OUT\n",
     {"Hello"},
     {},
     {"# Found mail by FILTER rule 1: TONAME is \"SYSOP\""}},
    // PRIORITY lines that worked before read as they did: a word behind
    // FILTER, when FILTER is among the counted words, is passed over, and
    // SUBJECT counts only among the first six.
    {"WordBehindCountedFilterIsPassedOver",
     "PRIORITY BOGUS BOGUS BOGUS BOGUS FILTER TO\nTO SYSOP, OUT\n",
     {},
     {},
     {}},
    {"SubjectBehindFilterIsPassedOver",
     "PRIORITY TO FROM TOADDR FROMADDR NOT_TOUCH FILTER SUBJECT\nSUBJECT HELLO, OUT\n",
     {},
     {},
     {}},
};

class FilterRouting : public ::testing::TestWithParam<std::tuple<Case, char>> {};

TEST_P(FilterRouting, TakesTheMessagesItsExpressionDescribes) {
  const auto& [c, format] = GetParam();
  MoverRun run;
  const std::string netmail = AreaIdOf(format, run.Path("netmail"));
  const std::string out = "M" + run.Path("out");
  ASSERT_TRUE(AddMail(netmail, Netmail()));
  std::string rules = c.rules;
  for (size_t at = rules.find("OUT"); at != std::string::npos; at = rules.find("OUT", at)) {
    rules.replace(at, 3, out);
    at += out.size();
  }
  run.Config("NETMAIL " + netmail + "\n" + rules);
  const RunResult r = run.Run();
  ASSERT_EQ(r.exitStatus, 0) << r.output;

  const std::vector<Mail> copies =
      FileIsThere(run.Path("out")) ? LoadMail(out) : std::vector<Mail>{};
  EXPECT_EQ(SubjectsOf(copies), c.copied);
  // A text read for a test is copied whole.
  for (const Mail& copy : copies) {
    for (const Mail& original : Netmail()) {
      if (original.Subject == copy.Subject) {
        EXPECT_EQ(BodyOf(copy.Text), BodyOf(original.Text));
      }
    }
  }
  std::vector<std::string> left;
  for (const Mail& m : Netmail()) {
    if (std::find(c.deleted.begin(), c.deleted.end(), m.Subject) == c.deleted.end()) {
      left.push_back(m.Subject);
    }
  }
  EXPECT_EQ(SubjectsOf(LoadMail(netmail)), left);
  std::vector<std::string> found;
  for (const std::string& line : run.Log()) {
    if (line.rfind("# ", 0) == 0) found.push_back(line);
  }
  EXPECT_EQ(found, c.found) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterRouting,
                         ::testing::Combine(::testing::ValuesIn(Cases),
                                            ::testing::Values('M', 'S', 'J')),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param);
                         });

// A run refuses a FILTER line it cannot use as it refuses other bad lines:
// before any mail is touched, naming the line (the fixture writes a LOG
// line first) and why.
TEST(FilterRefusal, ARunRefusesALineItCannotUse) {
  const struct {
    std::string line;
    std::string error;
  } cases[] = {
      {"FILTER TONAME=SYSOP AND (TOLOCALAKA OR FILEATTACH, KILL",
       "Error: Unusable rule in line 4: unbalanced parenthesis at column 25: FILTER TONAME=SYSOP "
       "AND (TOLOCALAKA OR FILEATTACH, KILL"},
      {"FILTER FROM=AreaFix, KILL",
       "Error: Unusable rule in line 4: unknown variable FROM at column 8: FILTER FROM=AreaFix, "
       "KILL"},
      {"FILTER TONAME=SYSOP",
       "Error: Unusable rule in line 4: no comma after the expression: the "
       "rule has no destination: FILTER TONAME=SYSOP"},
      {"FILTER TOLOCALAKA, KILL",
       "Error: FILTER rule 1 asks for the system's own addresses, but no ADDRESS line."},
      {"FILTER TEXT|" + std::string(240, 'x') + ", KILL",
       "Error: Unusable rule in line 4: the line is longer than 255 bytes and would be cut: FILTER "
       "TEXT|" +
           std::string(240, 'x') + ", K"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    MoverRun run;
    const std::string netmail = AreaIdOf('M', run.Path("netmail"));
    ASSERT_TRUE(AddMail(netmail, Netmail()));
    run.Config("NETMAIL " + netmail + "\nPRIORITY FILTER\n" + c.line + "\n");
    const RunResult r = run.Run();
    EXPECT_EQ(r.exitStatus, 255) << r.output;
    EXPECT_TRUE(Shows(r, c.error)) << r.output;
    EXPECT_EQ(LoadMail(netmail).size(), 4u);
  }
}

// With LOGDETAIL YES the match record names the message, as for every rule.
TEST(FilterLog, LogDetailNamesTheMessage) {
  MoverRun run;
  const std::string netmail = AreaIdOf('S', run.Path("netmail"));
  ASSERT_TRUE(AddMail(netmail, Netmail()));
  run.Config("NETMAIL " + netmail + "\nLOGDETAIL YES\nPRIORITY FILTER\nFILTER TEXT|VIAGRA, KILL\n");
  const RunResult r = run.Run();
  ASSERT_EQ(r.exitStatus, 0) << r.output;
  std::vector<std::string> found;
  for (const std::string& line : run.Log()) {
    if (line.rfind("# ", 0) == 0) found.push_back(line);
  }
  ASSERT_EQ(found.size(), 1u) << r.output;
  EXPECT_EQ(found[0].rfind("# Found mail by FILTER rule 1: TEXT has \"VIAGRA\": #2 from `AreaFix` "
                           "at 1:2/3 to `Bob Reader` at 2:5020/1.4 subject `Report`",
                           0),
            0u)
      << found[0];
}

// The dry run names the FILTER rule and the part of its expression that
// decided, and touches nothing.
TEST(FilterDryRun, ShowsThePartThatDecided) {
  MoverRun run;
  const std::string netmail = AreaIdOf('J', run.Path("netmail"));
  ASSERT_TRUE(AddMail(netmail, Netmail()));
  run.Config("NETMAIL " + netmail +
             "\nPRIORITY FILTER\nFILTER FROMNAME=NOBODY, KILL\n"
             "FILTER TONAME=SYSOP AND NOT FILEATTACH AND TEXT|\"unsubscribe me\", KILL\n"
             "FILTER FILEATTACH OR TEXT|unsubscribe, M" +
             run.Path("out") + "\n");
  const RunResult dry = run.Run({}, {"--dry-run", "quillfer.cfg"});
  ASSERT_EQ(dry.exitStatus, 0) << dry.output;
  EXPECT_NE(dry.output.find(" #1 from `Joe Sender` to `Sysop` subject `Hello`: FILTER rule 2: "
                            "TONAME is \"SYSOP\" and not FILEATTACH and TEXT has \"UNSUBSCRIBE "
                            "ME\", delete by KILL\n"),
            std::string::npos)
      << dry.output;
  EXPECT_NE(dry.output.find(" #2 from `AreaFix` to `Bob Reader` subject `Report`: FILTER rule 3: "
                            "FILEATTACH, copy to "),
            std::string::npos)
      << dry.output;
  EXPECT_EQ(LoadMail(netmail).size(), 4u);
  EXPECT_FALSE(FileIsThere(run.Path("out")));
}

}  // namespace
}  // namespace qf::test
