// The check of a configuration, run as the real program on real areas: a
// table of configurations with the lines and the status each must give, and
// the tree left exactly as it was.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/pairs_fixture.h"
#include "app/product.h"

namespace qf::test {
namespace {

// One row of the table below. The configuration is written to disk as it stands and checked by the
// real program, so a row needs no code of its own. Line numbers inside the findings count from the
// first line of the whole config, including the NETMAIL lines a row takes from Areas or Net.
struct Case {
  // Becomes the last part of the test's name, so it must be unique among the rows and hold just
  // letters, digits and underscores, or gtest rejects it at registration.
  const char* name;
  // May break the rules of the format on purpose. A backslash separates folders in it, as in
  // `Sout\\sysop`, while the fixture builds the same tree with forward slashes.
  std::string config;
  // Compared whole and in order. Findings tied to a line come in ascending line order, and one
  // about the configuration as a whole, such as the missing PRIORITY line in EmptyValues, stands
  // behind them.
  std::vector<std::string> findings;  // the lines between the banner and the summary
  // Follows from the findings: 0 when there are none, 1 when all are warnings, 255 as soon as one
  // is an error. A new row has to keep the two in step.
  int status;
};

// gtest finds this function by argument-dependent lookup, so it must stay in the namespace of
// Case. Without it a failing row would be shown as a dump of the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Areas of all three formats, a destination of each, and a file where a
// folder would have to be.
class CheckTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(AddMail(AreaIdOf('M', dir_ / "netmail"), Batch({"Sysop"}, 1)));
    ASSERT_TRUE(AddMail(AreaIdOf('S', dir_ / "gate"), Batch({"Sysop"}, 2)));
    ASSERT_TRUE(AddMail(AreaIdOf('J', dir_ / "points"), Batch({"Sysop"}, 3)));
    ASSERT_TRUE(AddMail(AreaIdOf('J', dir_ / "out/jam"), Batch({"Sysop"}, 4)));
    WriteFileBytes(dir_ / "blocker", "not a folder");
    // A folder where a Squish base's data file would be, a JAM header alone
    // (an empty one a run would take over as it makes the base).
    ASSERT_TRUE(MakeFolder(dir_ / "box.sqd"));
    WriteFileBytes(dir_ / "box.jhr", std::string("JAM\0", 4) + std::string(1020, '\0'));
  }

  // gtest builds a new fixture for each test, so a row cannot see files that another row wrote.
  TempDir dir_;
};

// Every occurrence of from in text made to.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The folder the check runs in is "~" in the configurations and findings.
// Most configurations name their areas relative to it: the warnings of
// that, one per path, are the subject of CheckTest.RelativePaths; here they
// are left out of the findings, and counted in the summary.
TEST_P(CheckTest, ReportsWhatARunWouldPassOverOrRefuse) {
  const Case& c = GetParam();
  const std::string folder = std::filesystem::canonical(dir_.path()).string();
  WriteFileBytes(dir_ / "quillfer.cfg", Replaced(c.config, "~", folder));
  const std::map<std::string, std::string> before = TreeSnapshot(dir_.path());
  const RunResult result = RunQuillfer({"--check", "quillfer.cfg"}, dir_.path());
  EXPECT_TRUE(TreeSnapshot(dir_.path()) == before) << "the check changed the tree";

  EXPECT_EQ(result.exitStatus, c.status) << result.output;
  const std::vector<std::string> lines = OutputLines(result.output);
  ASSERT_GE(lines.size(), 3u) << result.output;
  EXPECT_EQ(lines[0].substr(0, ProductLine().size() + 2), ProductLine() + ", ");
  EXPECT_EQ(lines[1], "");
  std::vector<std::string> findings(lines.begin() + 2, lines.end() - 1);
  const auto relative = std::count_if(findings.begin(), findings.end(), IsRelativePathWarning);
  findings.erase(std::remove_if(findings.begin(), findings.end(), IsRelativePathWarning),
                 findings.end());
  for (std::string& finding : findings) finding = Replaced(finding, folder, "~");
  EXPECT_EQ(findings, c.findings);
  const size_t warnings = static_cast<size_t>(
      std::count_if(c.findings.begin(), c.findings.end(),
                    [](const std::string& line) { return line.rfind("Warning: ", 0) == 0; }));
  const std::string counts = std::to_string(warnings + static_cast<size_t>(relative)) +
                             " warning(s), " + std::to_string(c.findings.size() - warnings) +
                             " error(s).";
  EXPECT_EQ(lines.back().substr(lines.back().size() - std::min(lines.back().size(), counts.size())),
            counts);
}

const std::string Areas = "NETMAIL Mnetmail\nNETMAIL Sgate\nNETMAIL Jpoints\n";
const std::string Net = "NETMAIL Mnetmail\n";
// The same areas named from the root.
const std::string RootedAreas = "NETMAIL M~/netmail\nNETMAIL S~/gate\nNETMAIL J~/points\n";
const std::string RootedNet = "NETMAIL M~/netmail\n";

// A run that copies and keeps the original, and marks no place, copies it
// again the next time.
const std::string Repeats =
    "Warning: with neither MOVE nor USELASTREAD set to YES every run walks the area from its "
    "start and copies the same messages again";
const std::string NoRuleActs =
    "Warning: no rule can ever copy or delete a message: a run moves nothing";

const Case Cases[] = {
    {"NothingToReport",
     RootedAreas + "PRIORITY NOT_TOUCH TO FROMADDR\nNOT_TOUCH Areafix\nTO Sysop*, S~/out\\sysop\n"
                   "TO Bob, J~/out\\jam\nFROMADDR 2:5020/*, KILL\nMOVE yes ; comment\n"
                   "LOG ~/log\\q.log\n",
     {},
     0},
    {"UnknownKeywordWithSuggestion",
     Net + "TOADRR 2:5020/1,Mx\n",
     {"Warning: line 2 `TOADRR 2:5020/1,Mx`: unknown keyword TOADRR (did you mean TOADDR?): the "
      "line is passed over"},
     1},
    {"UnknownKeywordFarFromAll",
     Net + "ROUTE 2:5020/1 Mx\n",
     {"Warning: line 2 `ROUTE 2:5020/1 Mx`: unknown keyword ROUTE: the line is passed over"},
     1},
    {"IndentedKeywordLine",
     Net + "  MOVE YES\n\tLOG x.log\n",
     {"Warning: line 2 `  MOVE YES`: an indented line is passed over: MOVE must stand in the "
      "first column",
      "Warning: line 3 `\tLOG x.log`: an indented line is passed over: LOG must stand in the first "
      "column"},
     1},
    {"KeywordWithoutBlank",
     Net + "MOVE\nTOADDR,2:5020/1,Mx\n",
     {"Warning: line 2 `MOVE`: the keyword MOVE has no blank after it: the line is passed over",
      "Warning: line 3 `TOADDR,2:5020/1,Mx`: the keyword TOADDR has no blank after it: the line is "
      "passed over"},
     1},
    {"EmptyValues",
     Net + "MOVE \nLOG ;\nNOT_TOUCH  \n",
     {"Warning: line 2 `MOVE `: MOVE has no value: taken as NO",
      "Warning: line 3 `LOG ;`: LOG has no value: no log file is written",
      "Warning: line 4 `NOT_TOUCH  `: NOT_TOUCH has no value: it protects only mail to an empty "
      "name",
      "Warning: there is no PRIORITY line: no rule is ever applied"},
     1},
    {"LineCutAt255",
     Net + "LOG " + std::string(260, 'x') + "\n; " + std::string(300, '-') + "\n",
     {"Warning: line 2 `LOG " + std::string(251, 'x') +
      "...`: the line is longer than 255 bytes: a run reads only the first 255"},
     1},
    {"YesNoValues",
     Net + "MOVE Yes\nUSELASTREAD on\nUSERNUMBER 1\nDON'T_TOUCH_LOCAL_AND_UNSENT_MAIL no\n",
     {"Warning: line 3 `USELASTREAD on`: the value `ON` is neither YES nor NO: taken as NO"},
     1},
    {"LogDetailIsAYesNoSetting",
     Net + "LOGDETAIL sure\nLOGDETAILS YES\n",
     {"Warning: line 2 `LOGDETAIL sure`: the value `SURE` is neither YES nor NO: taken as NO",
      "Warning: line 3 `LOGDETAILS YES`: unknown keyword LOGDETAILS (did you mean LOGDETAIL?): "
      "the line is passed over"},
     1},
    {"UserNumberNotANumber",
     Net + "USERNUMBER 12abc\n",
     {"Warning: line 2 `USERNUMBER 12abc`: the value `12ABC` is not a number: taken as 0"},
     1},
    {"LastLineOfAKindWins",
     Net + "MOVE YES\nLOG a.log\nMOVE NO\n",
     {"Warning: line 2 `MOVE YES`: replaced by line 4: the last MOVE line wins"},
     1},
    {"NoPriorityLine",
     Net + "TO Sysop,Mx\n",
     {"Warning: there is no PRIORITY line: no rule is ever applied"},
     1},
    {"ListThatPriorityDoesNotName",
     Net + "PRIORITY TO\nTO A,Mx\nFROM B,Mx\nFROM C,My\n",
     {"Warning: line 4 `FROM B,Mx`: PRIORITY does not name FROM: the 2 FROM line(s) never act",
      Repeats},
     1},
    {"PriorityWords",
     Net + "PRIORITY TO TOO TO FROM TOADDR FROMADDR NOT_TOUCH\n",
     {"Warning: line 2 `PRIORITY TO TOO TO FROM TOADDR FROMADDR NOT_TOUCH`: the PRIORITY word "
      "`TOO` "
      "names no list: its place does nothing",
      "Warning: line 2 `PRIORITY TO TOO TO FROM TOADDR FROMADDR NOT_TOUCH`: PRIORITY names TO "
      "twice: the second does nothing",
      "Warning: line 2 `PRIORITY TO TOO TO FROM TOADDR FROMADDR NOT_TOUCH`: only five PRIORITY "
      "words count: `FROMADDR` and those behind it are passed over"},
     1},
    // The run takes the word whole too, so it protects nobody.
    {"PriorityWordLongerThanAList",
     Net + "PRIORITY NOT_TOUCHX TO\nNOT_TOUCH Sysop\nTO Sysop,Mx\n",
     {"Warning: line 2 `PRIORITY NOT_TOUCHX TO`: the PRIORITY word `NOT_TOUCHX` names no list: "
      "its place does nothing",
      "Warning: line 3 `NOT_TOUCH Sysop`: PRIORITY does not name NOT_TOUCH: the 1 NOT_TOUCH "
      "line(s) never act",
      Repeats},
     1},
    {"RulesBehindAnAddressWithoutZone",
     Net + "PRIORITY TOADDR\nTOADDR 1:2/3,Mx\nTOADDR 2/3,Mx\nTOADDR 1:2/4,Mx\n",
     {"Warning: line 4 `TOADDR 2/3,Mx`: the address has no zone: this TOADDR rule and the 1 behind "
      "it never match",
      "Warning: line 5 `TOADDR 1:2/4,Mx`: never matches: the TOADDR rule in line 4 has no zone and "
      "ends the list",
      Repeats},
     1},
    {"UnreadableAddress",
     Net + "PRIORITY FROMADDR\nFROMADDR somewhere,Mx\n",
     {"Warning: line 3 `FROMADDR somewhere,Mx`: the address `SOMEWHERE` cannot be read: taken as "
      "0:0/0",
      "Warning: line 3 `FROMADDR somewhere,Mx`: the address has no zone: this FROMADDR rule and "
      "the "
      "0 behind it never match",
      NoRuleActs},
     1},
    {"SameNameTwice",
     Net + "PRIORITY TO\nTO Sysop,Mx\nTO SYSOP ,My\n",
     {"Warning: line 4 `TO SYSOP ,My`: never matches: the TO rule in line 3 takes every message it "
      "would take",
      Repeats},
     1},
    {"MaskBeforeNarrowerRule",
     Net + "PRIORITY FROM TOADDR\nFROM *Bot,KILL\nFROM Spam Bot,Mx\n"
           "TOADDR 2:5020/*,Mx\nTOADDR 2:5020/1.*,My\nTOADDR 2:5021/1,My\n",
     {"Warning: line 4 `FROM Spam Bot,Mx`: never matches: the FROM rule in line 3 takes every "
      "message it would take",
      "Warning: line 6 `TOADDR 2:5020/1.*,My`: never matches: the TOADDR rule in line 5 takes "
      "every "
      "message it would take",
      Repeats},
     1},
    {"NotTouchNameThatIsAToNameBehindIt",
     Net + "PRIORITY NOT_TOUCH TO\nNOT_TOUCH Sysop\nTO Sysop,Mx\nTO Bob,Mx\n",
     {"Warning: line 4 `TO Sysop,Mx`: never matches: NOT_TOUCH in line 3, consulted first, "
      "protects "
      "every message it would take",
      Repeats},
     1},
    {"ToRuleBeforeNotTouch",
     Net + "PRIORITY TO NOT_TOUCH FROM\nNOT_TOUCH Sys*\nTO Sys*,Mx\n",
     {"Warning: line 3 `NOT_TOUCH Sys*`: never protects: the TO rule in line 4, consulted first, "
      "takes every message to that name",
      Repeats},
     1},
    {"ListConsultedFirstTakesEverything",
     Net + "PRIORITY FROMADDR TO\nFROMADDR *,KILL\nTO Sysop,Mx\n",
     {"Warning: line 4 `TO Sysop,Mx`: never matches: the FROMADDR rule in line 3, consulted first, "
      "takes every message"},
     1},
    {"NotTouchForEveryone",
     Net + "PRIORITY NOT_TOUCH FROM\nNOT_TOUCH *\nFROM Bob,Mx\n",
     {"Warning: line 4 `FROM Bob,Mx`: never matches: NOT_TOUCH in line 3, consulted first, "
      "protects every message",
      NoRuleActs},
     1},
    // Each one a run could never copy into: the run refuses to start.
    {"DestinationProblems",
     Net + "PRIORITY TO\nTO A,Qx\nTO B,Mblocker\\b\nTO C\nTO D, \nTO E,Sblocker\\e\nTO "
           "F,Mblocker\nTO G,Sbox\nTO H,Jbox\n",
     {"Error: line 3 `TO A,Qx`: a run stops here: unable to open destination messagebase - QX "
      "(unknown format letter)",
      "Error: line 4 `TO B,Mblocker\\b`: a run stops here: unable to open destination "
      "messagebase - MBLOCKER\\B (its folder cannot be created)",
      "Error: line 5 `TO C`: a run stops here: the rule has no destination (no comma after the "
      "name or address)",
      "Error: line 6 `TO D, `: a run stops here: the rule has no destination (nothing after the "
      "comma)",
      "Error: line 7 `TO E,Sblocker\\e`: a run stops here: unable to open destination "
      "messagebase - SBLOCKER\\E (its folder cannot be created)",
      "Error: line 8 `TO F,Mblocker`: a run stops here: unable to open destination messagebase - "
      "MBLOCKER (not a folder)",
      "Error: line 9 `TO G,Sbox`: a run stops here: unable to open destination messagebase - SBOX "
      "(part of a base is there without the rest: BOX.SQD (not a file))",
      "Error: line 10 `TO H,Jbox`: a run stops here: unable to open destination messagebase - "
      "JBOX (part of a base is there without the rest: BOX.JHR)",
      Repeats},
     255},
    {"NameCutAt36",
     Net + "PRIORITY TO\nTO " + std::string(40, 'n') + ",Mx\n",
     {"Warning: line 3 `TO " + std::string(40, 'n') + ",Mx`: the name is cut to 36 bytes: `" +
          std::string(36, 'N') + "`",
      Repeats},
     1},
    {"NetmailAreasThatDoNotOpen",
     "NETMAIL Mmissing\nNETMAIL Xnet\nNETMAIL Sgate\nNETMAIL Jnone\n",
     {"Error: line 1 `NETMAIL Mmissing`: a run stops here: unable to open messagebase - MMISSING "
      "(the area does not exist: " +
          MissingEntryName("~", "MISSING") + ")",
      "Error: line 2 `NETMAIL Xnet`: a run stops here: unable to open messagebase - XNET (unknown "
      "format letter)",
      "Error: line 4 `NETMAIL Jnone`: a run stops here: unable to open messagebase - JNONE (the "
      "area does not exist: " +
          MissingEntryName("~", "NONE.JHR") + ")"},
     255},
    {"RuleIntoItsOwnNetmailArea",
     Areas + "PRIORITY TO\nTO Sysop, s.\\GATE\n",
     {"Error: line 5 `TO Sysop, s.\\GATE`: rule routes a netmail area into itself - S.\\GATE",
      Repeats},
     255},
    {"UseLastReadWithoutUserNumber",
     Net + "USELASTREAD YES\nUSERNUMBER 0\n",
     {"Error: line 2 `USELASTREAD YES`: Please set some number in UserNumber, not ZERO."},
     255},
    {"UnreadableMasks",
     Net + "PRIORITY TOADDR\nTOADDR 2:50*0/1,Mx\nTOADDR **:1/2,Mx\n",
     {"Error: line 3 `TOADDR 2:50*0/1,Mx`: unreadable address mask `2:50*0/1`: a run stops before "
      "any mail is touched",
      "Error: line 4 `TOADDR **:1/2,Mx`: unreadable address mask `**:1/2`: a run stops before any "
      "mail is touched",
      Repeats},
     255},
    {"NoNetmailLine", "LOG q.log\n", {"Error: Path to netmail inbox not set. Please fix it."}, 255},
    // The routing forms: lists of destinations, COPY and MOVE, SUBJECT,
    // names at an address and the system's own addresses.
    {"RoutingFormsWithNothingToReport",
     RootedAreas + "ADDRESS 2:5020/1\nPRIORITY NOT_TOUCH TO SUBJECT FROM TOADDR FROMADDR\n"
                   "NOT_TOUCH Areafix @ OWN\nTO Sysop @ OWN, S~/out\\sysop | J~/out\\jam | MOVE\n"
                   "TO Sysop, J~/out\\jam | COPY\nSUBJECT *spam*, KILL\nUSELASTREAD YES\n"
                   "USERNUMBER 1\n",
     {},
     0},
    {"EveryDestinationOfAListIsChecked",
     Areas + "PRIORITY TO\nTO A, Sout\\a | Xnowhere | Mblocker\\b\nTO B, Mx | S.\\gate\n",
     {"Error: line 5 `TO A, Sout\\a | Xnowhere | Mblocker\\b`: a run stops here: unable to open "
      "destination messagebase - XNOWHERE (unknown format letter)",
      "Error: line 5 `TO A, Sout\\a | Xnowhere | Mblocker\\b`: a run stops here: unable to open "
      "destination messagebase - MBLOCKER\\B (its folder cannot be created)",
      "Error: line 6 `TO B, Mx | S.\\gate`: rule routes a netmail area into itself - S.\\GATE",
      Repeats},
     255},
    {"ListsARunRefuses",
     Net + "PRIORITY TO SUBJECT\nTO A, Mx | KILL\nSUBJECT B, Mx | | My\nTO C @ OWN, Mx\n",
     {"Error: line 3 `TO A, Mx | KILL`: a run refuses to start: KILL cannot be mixed with other "
      "destinations, COPY or MOVE",
      "Error: line 4 `SUBJECT B, Mx | | My`: a run refuses to start: an empty destination in the "
      "list",
      "Error: line 5 `TO C @ OWN, Mx`: a run refuses to start: OWN, but there is no ADDRESS line",
      Repeats},
     255},
    {"RulesShadowedAcrossTheNewLists",
     Net + "ADDRESS 2:5020/1\nPRIORITY SUBJECT TO NOT_TOUCH\nSUBJECT *, Mx\nTO Sysop, My\n"
           "NOT_TOUCH Areafix\n",
     {"Warning: line 5 `TO Sysop, My`: never matches: the SUBJECT rule in line 4, consulted first, "
      "takes every message",
      "Warning: line 6 `NOT_TOUCH Areafix`: never protects: the SUBJECT rule in line 4, consulted "
      "first, takes every message",
      Repeats},
     1},
    {"NamesAtAddressesShadowOnlyWithin",
     Net + "ADDRESS 2:5020/1\nPRIORITY TO FROM\nTO Sysop, Mx\nTO Sysop @ OWN, My\n"
           "FROM Joe @ 2:5020/*, Mx\nFROM Joe @ 2:5020/1, My\nFROM Joe, Mz\nFROM Joe @ OWN, Mz\n",
     {"Warning: line 5 `TO Sysop @ OWN, My`: never matches: the TO rule in line 4 takes every "
      "message it would take",
      "Warning: line 7 `FROM Joe @ 2:5020/1, My`: never matches: the FROM rule in line 6 takes "
      "every message it would take",
      "Warning: line 9 `FROM Joe @ OWN, Mz`: never matches: the FROM rule in line 8 takes every "
      "message it would take",
      Repeats},
     1},
    {"SubjectMaskThatCannotMatch",
     Net + "PRIORITY SUBJECT\nSUBJECT " + std::string(73, 's') + "*, Mx\nSUBJECT " +
         std::string(72, 's') + "*, Mx\n",
     {"Warning: line 3 `SUBJECT " + std::string(73, 's') +
          "*, Mx`: never matches: the mask needs more than 72 bytes, and a subject is cut to 72",
      Repeats},
     1},
    {"SixPriorityWordsWithSubject",
     Net + "PRIORITY TO FROM TOADDR FROMADDR NOT_TOUCH SUBJECT TO\n",
     {"Warning: line 2 `PRIORITY TO FROM TOADDR FROMADDR NOT_TOUCH SUBJECT TO`: only six PRIORITY "
      "words count: `TO` and those behind it are passed over"},
     1},
    // Copies are made again on every run only when neither deletes the
    // original nor a last-read number keeps the place.
    {"MoveNoWithoutLastRead",
     RootedNet + "PRIORITY TO\nTO A,M~/x\nMOVE NO\nUSELASTREAD NO\n",
     {"Warning: line 4 `MOVE NO`: with neither MOVE nor USELASTREAD set to YES every run walks "
      "the area from its start and copies the same messages again"},
     1},
    {"RulesThatLeaveNoOriginal",
     RootedNet + "PRIORITY TO FROM\nTO A,KILL\nFROM B,M~/x | MOVE\nMOVE NO\n",
     {},
     0},
    {"LastReadKeepsThePlace",
     RootedNet + "PRIORITY TO\nTO A,M~/x | COPY\nUSELASTREAD YES\nUSERNUMBER 1\n",
     {},
     0},
    {"OnlyNotTouchRules", RootedNet + "PRIORITY NOT_TOUCH\nNOT_TOUCH Sysop\n", {NoRuleActs}, 1},
    {"NoRulesAtAll", RootedNet + "MOVE YES\n", {}, 0},
    // An editor's UTF-8 mark in front of the first line is no part of it.
    {"ByteOrderMark", "\xEF\xBB\xBF" + RootedNet + "PRIORITY TO\nTO A,M~/x\nMOVE YES\n", {}, 0},
    // FILTER: each expression read, a fault named with its column.
    {"FilterRulesThatCanBeUsed",
     RootedNet + "ADDRESS 2:5020/1\nPRIORITY TO FROM TOADDR FROMADDR SUBJECT NOT_TOUCH FILTER\n"
                 "FILTER TONAME=Sysop AND (TOLOCALAKA OR TOLOCALPOINT), M~/x | MOVE\n"
                 "FILTER SUBJECT|\"a, b\" OR TEXT|spam, KILL\n",
     {},
     0},
    {"FilterExpressionsThatCannotBeRead",
     RootedNet + "PRIORITY FILTER\nMOVE YES\n"
                 "FILTER TONAME=SYSOP AND (TOLOCALAKA OR TOLOCALPOINT, KILL\n"
                 "FILTER AREA=NETMAIL, KILL\n"
                 "FILTER SUBJECT=, KILL\n"
                 "FILTER TEXT=spam, KILL\n"
                 "FILTER TOADDR=5020/1, KILL\n"
                 "FILTER TONAME=X, KILL | M~/x\n"
                 "FILTER TEXT|\"spam, KILL\n"
                 "FILTER TOLOCALAKA, KILL\n",
     {"Error: line 4 `FILTER TONAME=SYSOP AND (TOLOCALAKA OR TOLOCALPOINT, KILL`: a run refuses to "
      "start: unbalanced parenthesis at column 25",
      "Error: line 5 `FILTER AREA=NETMAIL, KILL`: a run refuses to start: unknown variable AREA at "
      "column 8",
      "Error: line 6 `FILTER SUBJECT=, KILL`: a run refuses to start: a pattern is missing after = "
      "at column 16 (a pattern follows its operator without a blank; one with blanks is quoted)",
      "Error: line 7 `FILTER TEXT=spam, KILL`: a run refuses to start: TEXT takes only | (a search "
      "for the pattern) at column 12",
      "Error: line 8 `FILTER TOADDR=5020/1, KILL`: a run refuses to start: the address 5020/1 has "
      "no zone at column 15",
      "Error: line 9 `FILTER TONAME=X, KILL | M~/x`: a run refuses to start: KILL cannot be mixed "
      "with other destinations, COPY or MOVE",
      "Error: line 10 `FILTER TEXT|\"spam, KILL`: a run refuses to start: unterminated quote at "
      "column 13",
      "Error: line 11 `FILTER TOLOCALAKA, KILL`: a run refuses to start: the expression asks for "
      "the system's own addresses, but there is no ADDRESS line"},
     255},
    // A comment may run on; an expression and its destination may not.
    {"FilterLineLongerThanTheReaderTakes",
     RootedNet + "PRIORITY FILTER\nMOVE YES\nFILTER TEXT|" + std::string(225, 'y') + ", KILL ; " +
         std::string(30, 'c') + "\nFILTER TEXT|" + std::string(240, 'x') + ", KILL\n",
     {"Warning: line 5 `FILTER TEXT|" + std::string(240, 'x') +
          ", K...`: the line is longer than 255 bytes: a run reads only the first 255",
      "Error: line 5 `FILTER TEXT|" + std::string(240, 'x') +
          ", K...`: a run refuses to start: the line is longer than 255 bytes and would be cut"},
     255},
    {"FilterNotInPriority",
     RootedNet + "PRIORITY TO\nTO A,KILL\nFILTER TONAME=B, KILL\n",
     {"Warning: line 4 `FILTER TONAME=B, KILL`: PRIORITY does not name FILTER: the 1 FILTER "
      "line(s) never act"},
     1},
    {"SubjectBehindTheSixthWord",
     Net + "PRIORITY TO FROM TOADDR FROMADDR NOT_TOUCH TO SUBJECT\n",
     {"Warning: line 2 `PRIORITY TO FROM TOADDR FROMADDR NOT_TOUCH TO SUBJECT`: only five "
      "PRIORITY words count: `TO` and those behind it are passed over"},
     1},
    {"WordBehindACountedFilter",
     Net + "PRIORITY TO FROM TOADDR FROMADDR FILTER NOT_TOUCH\n",
     {"Warning: line 2 `PRIORITY TO FROM TOADDR FROMADDR FILTER NOT_TOUCH`: only five PRIORITY "
      "words count: `NOT_TOUCH` and those behind it are passed over"},
     1},
    {"WordBehindFilterBehindSixWords",
     Net + "PRIORITY TO FROM TOADDR FROMADDR NOT_TOUCH SUBJECT FILTER TO\n",
     {"Warning: line 2 `PRIORITY TO FROM TOADDR FROMADDR NOT_TOUCH SUBJECT FILTER TO`: only seven "
      "PRIORITY words count: `TO` and those behind it are passed over"},
     1},
    {"AtFollowedByNoAddress",
     Net + "PRIORITY TO\nTO Sysop @ 2:5020/1x, Mx\nTO joe@example.com, Mx\n",
     {"Warning: line 3 `TO Sysop @ 2:5020/1x, Mx`: the text after @ is no address: `2:5020/1X` is "
      "taken as part of the name",
      Repeats},
     1},
};

INSTANTIATE_TEST_SUITE_P(Configurations, CheckTest, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CheckTest, SummaryCountsAreasAndRules) {
  WriteFileBytes(dir_ / "quillfer.cfg",
                 Replaced(RootedAreas + "PRIORITY TO FROM\nTO A,M~/x\nTO B,M~/x\nFROM C,M~/x\n"
                                        "NOT_TOUCH D\nMOVE YES\n",
                          "~", std::filesystem::canonical(dir_.path()).string()));
  const RunResult result = RunQuillfer({"--check", "quillfer.cfg"}, dir_.path());
  EXPECT_EQ(OutputLines(result.output).back(),
            "3 netmail area(s); rules: TO 2, FROM 1, TOADDR 0, FROMADDR 0, NOT_TOUCH 1; 1 "
            "warning(s), 0 error(s).");
}

// Every path a run takes from the folder it starts in is named, once per
// line, with what it names from there; one that starts at a root, KILL, a
// program found along the search path and an area of no format are not.
TEST_F(CheckTest, RelativePaths) {
  struct Case {
    std::string line;                // line 2, behind a rooted netmail area
    std::vector<std::string> paths;  // each relative path and what it names
  };
  const std::string folder = std::filesystem::canonical(dir_.path()).string();
  // The folder after a drive, where a system without drives drops it.
  const std::string withDrive = folder.size() > 1 && folder[1] == ':' ? folder : "C:" + folder;
  const std::vector<Case> cases = {
      {"NETMAIL Sgate", {"GATE", MissingEntryName(folder, "GATE")}},
      {"NETMAIL J~/points", {}},
      {"TO A, Mout\\a | Jout\\a | S~/b", {"OUT\\A", MissingEntryName(folder, "OUT\\A")}},
      {"FROM A, MC:rel", {"C:REL", MissingEntryName(folder, "REL")}},
      {"TOADDR 2:5020/1, M" + withDrive + "\\x", {}},
      {"FROMADDR 2:5020/1, KILL", {}},
      {"SUBJECT *, M" + Replaced(folder, "/", "\\") + "\\x", {}},
      {"LOG quillfer.log", {"QUILLFER.LOG", MissingEntryName(folder, "QUILLFER.LOG")}},
      {"NOTIFY bin/notify --all", {"bin/notify", MissingEntryName(folder, "bin/notify")}},
      {"NOTIFY notify-send", {}},
      {"NOTIFY /usr/bin/notify-send", {}},
  };
  for (const Case& c : cases) {
    const std::string line = Replaced(c.line, "~", folder);
    WriteFileBytes(dir_ / "quillfer.cfg", Replaced(RootedNet, "~", folder) + line +
                                              "\nPRIORITY TO FROM TOADDR FROMADDR SUBJECT\n"
                                              "MOVE YES\n");
    const RunResult result = RunQuillfer({"--check", "quillfer.cfg"}, dir_.path());
    std::vector<std::string> expected;
    for (size_t i = 0; i < c.paths.size(); i += 2) {
      expected.push_back("Warning: line 2 `" + line + "`: the relative path " + c.paths[i] +
                         " depends on the folder a run starts in (from cron, the home folder): "
                         "here it is " +
                         c.paths[i + 1]);
    }
    const std::vector<std::string> lines = OutputLines(result.output);
    ASSERT_GE(lines.size(), 3u) << result.output;
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end() - 1), expected) << line;
    EXPECT_EQ(result.exitStatus, expected.empty() ? 0 : 1) << result.output;
  }
}

TEST_F(CheckTest, AHundredAndFirstEntryIsAnError) {
  std::string config = Net;
  // Goes two entries past the limit, not one, so that the count of errors below can show that the
  // second surplus entry brings no error of its own.
  for (int i = 0; i < 102; ++i) config += "NOT_TOUCH NAME" + std::to_string(i) + "\n";
  WriteFileBytes(dir_ / "quillfer.cfg", config);
  const RunResult result = RunQuillfer({"--check", "quillfer.cfg"}, dir_.path());
  EXPECT_EQ(result.exitStatus, 255);
  const std::vector<std::string> lines = OutputLines(result.output);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("Error: ", 0) == 0; }),
            1);
  EXPECT_TRUE(Shows(result,
                    "Error: line 102 `NOT_TOUCH NAME100`: Too many NOT_TOUCH lines, at "
                    "most 100 are allowed."))
      << result.output;
}

// What is not a configuration is refused by the run and by --check alike,
// with why, before a line of it is taken for settings: a folder, a missing
// file, a binary file, one far too large for a configuration, and (on
// POSIX) a device or a FIFO nobody writes, which would never end or open.
TEST_F(CheckTest, AFileThatIsNoConfigurationIsRefusedWithWhy) {
  ASSERT_TRUE(MakeFolder(dir_ / "folder.cfg"));
  WriteFileBytes(dir_ / "binary.cfg", std::string("\x7f"
                                                  "ELF\x02\x01\x01\0\0\0\nMZ\x90\0\x03",
                                                  17));
  std::string comments;
  while (comments.size() <= 1024 * 1024) comments += "; " + std::string(60, '-') + "\n";
  WriteFileBytes(dir_ / "large.cfg", comments);
  struct Case {
    std::string name;
    std::string error;
  };
  std::vector<Case> cases = {
      {"folder.cfg", "Error: unable to open folder.cfg (not a file)"},
      {"missing.cfg", "Error: Unable to open missing.cfg (no such file)"},
      {"binary.cfg",
       "Error: unable to read binary.cfg as a configuration (line 1 holds a zero byte: no text "
       "file)"},
      {"large.cfg",
       "Error: unable to read large.cfg as a configuration (it is larger than 1024 KB: no "
       "configuration file)"},
  };
#ifndef _WIN32
  ASSERT_EQ(mkfifo((dir_ / "fifo.cfg").c_str(), 0600), 0);
  cases.push_back({"fifo.cfg", "Error: unable to open fifo.cfg (not a file)"});
  cases.push_back({"/dev/zero", "Error: unable to open /dev/zero (not a file)"});
#endif
  for (const Case& c : cases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--check", c.name}, {c.name}, {"--dry-run", c.name}}) {
      const RunResult result = RunQuillfer(args, dir_.path());
      EXPECT_EQ(result.exitStatus, 255) << result.output;
      EXPECT_EQ(OutputLines(result.output).back(), c.error) << result.output;
    }
  }
}

// A text that is no configuration gets a warning for each line, up to a
// hundred, and the count of the rest; every error is listed.
TEST_F(CheckTest, ATextOfNoSettingsIsListedUpToAHundredWarnings) {
  std::string text;
  for (int i = 1; i <= 250; ++i) text += "Chapter " + std::to_string(i) + "\n";
  WriteFileBytes(dir_ / "notes.cfg", text);
  const RunResult result = RunQuillfer({"--check", "notes.cfg"}, dir_.path());
  EXPECT_EQ(result.exitStatus, 255) << result.output;
  const std::vector<std::string> lines = OutputLines(result.output);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("Warning: line ", 0) == 0; }),
            100);
  EXPECT_TRUE(Shows(result,
                    "Warning: line 100 `Chapter 100`: unknown keyword CHAPTER: the line is "
                    "passed over"))
      << result.output;
  EXPECT_TRUE(Shows(result, "Error: Path to netmail inbox not set. Please fix it."));
  EXPECT_TRUE(
      Shows(result, "Warning: 150 more warning(s) not listed; is this the configuration file?"));
  EXPECT_NE(lines.back().find("; 250 warning(s), 1 error(s)."), std::string::npos);
}

}  // namespace
}  // namespace qf::test
