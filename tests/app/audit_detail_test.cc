// LOGDETAIL YES: every '#', '+' and '-' line of a run names its message by
// number, names and addresses, subject and MSGID, shown safely, and a '-' line says
// whether a move or a KILL deleted it; without the keyword the lines stay
// as they always were. Each case runs with a netmail area of every format.
#include "app/pairs_fixture.h"

namespace qf::test {
namespace {

struct AuditCase {
  const char* name;
  std::string settings;  // configuration lines besides NETMAIL
  Mail message;
  std::vector<std::string> lines;  // the run's '#', '+' and '-' records
};

void PrintTo(const AuditCase& c, std::ostream* os) { *os << c.name; }

Mail Plain() {
  Mail m;
  m.To = "Sysop";
  m.Text = "\x01MSGID: 2:5020/1 0000abcd\rHi.\r";
  return m;
}

// Bytes another program may put in a header: an escape sequence, a quote
// and a backslash, a line end, and a MSGID far longer than any real one.
Mail Odd() {
  Mail m;
  m.From = "Joe\x1b[2J";
  m.To = "Bob`s \\ box";
  m.Subject = "two\rlines";
  m.Text = "\x01MSGID: 2:5020/1 " + std::string(100, 'x') + "\rHi.\r";
  return m;
}

// A message no rule takes: a walk without last-read tracking needs a
// highest number above 1 to run at all.
Mail Filler() {
  Mail m;
  m.From = m.To = "Filler";
  m.Dest = FidoAddress{9, 9, 9, 0};
  return m;
}

const std::string PlainDetail =
    "#1 from `Joe Sender` at 2:5020/1 to `Sysop` at 2:5020/2 subject `Hello` msgid `2:5020/1 "
    "0000abcd`";
const std::string OddDetail =
    "#1 from `Joe\\x1B[2J` at 2:5020/1 to `Bob\\x60s \\x5C box` at 2:5020/2 subject "
    "`two\\x0Dlines` msgid `2:5020/1 " +
    std::string(71, 'x') + "`";
const std::string Found = "# Found mail to `SYSOP`";
const std::string Copied = "+ Copy message to destination messagebase - MOUT";
const std::string Deleted = "- moving or kill message";

const AuditCase Cases[] = {
    {"Move",
     "LOGDETAIL YES\nMOVE YES\nTO SYSOP,MOUT\n",
     Plain(),
     {Found + ": " + PlainDetail, Copied + ": " + PlainDetail, Deleted + ": move " + PlainDetail}},
    {"CopyKeepsTheOriginal",
     "LOGDETAIL YES\nMOVE NO\nTO SYSOP,MOUT\n",
     Plain(),
     {Found + ": " + PlainDetail, Copied + ": " + PlainDetail}},
    {"Kill",
     "LOGDETAIL YES\nMOVE NO\nTO SYSOP,KILL\n",
     Plain(),
     {Found + ": " + PlainDetail, Deleted + ": KILL " + PlainDetail}},
    {"OddBytesAreEscapedAndTheMsgIdCut",
     "LOGDETAIL YES\nMOVE YES\nFROM JOE*,MOUT\n",
     Odd(),
     {"# Found mail from `JOE*`: " + OddDetail, Copied + ": " + OddDetail,
      Deleted + ": move " + OddDetail}},
    {"AddressRule",
     "LOGDETAIL YES\nMOVE YES\nPRIORITY TOADDR\nTOADDR 2:5020/2,MOUT\n",
     Plain(),
     {"# Found mail to address `2:5020/2`: " + PlainDetail, Copied + ": " + PlainDetail,
      Deleted + ": move " + PlainDetail}},
    {"WithoutTheKeywordTheLinesAreAsBefore",
     "MOVE YES\nTO SYSOP,MOUT\n",
     Plain(),
     {Found, Copied, Deleted}},
    {"LogDetailNoIsOff",
     "LOGDETAIL NO\nMOVE YES\nTO SYSOP,MOUT\n",
     Plain(),
     {Found, Copied, Deleted}},
};

class AuditDetail : public ::testing::TestWithParam<std::tuple<AuditCase, char>> {};

TEST_P(AuditDetail, LinesNameTheirMessage) {
  const auto& [c, format] = GetParam();
  MoverRun run;
  ASSERT_TRUE(AddMail(AreaIdOf(format, run.Path("netmail")), {c.message, Filler()}));
  const std::string priority =
      c.settings.find("PRIORITY") == std::string::npos ? "PRIORITY TO FROM\n" : "";
  run.Config(std::string("NETMAIL ") + format + "NETMAIL\n" + priority + c.settings);
  const RunResult r = run.Run();
  ASSERT_EQ(r.exitStatus, 0) << r.output;
  std::vector<std::string> lines;
  for (const std::string& line : run.Log()) {
    if (line[0] == '#' || line[0] == '+' || line[0] == '-') lines.push_back(line);
  }
  EXPECT_EQ(lines, c.lines);
}

INSTANTIATE_TEST_SUITE_P(Cases, AuditDetail,
                         ::testing::Combine(::testing::ValuesIn(Cases),
                                            ::testing::Values('M', 'S', 'J')),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param);
                         });

// The moves an interrupted run left are finished before the walk; their
// '-' lines name the messages too, and the areas that hold their copies
// (of the two the journal names, the one the copy reached), since no '+'
// line of this run names them.
TEST(AuditDetailJournal, FinishedMovesNameTheirMessagesAndCopies) {
  MoverRun run;
  ASSERT_TRUE(AddMail(AreaIdOf('M', run.Path("netmail")), {Plain(), Filler()}));
  ASSERT_TRUE(AddMail(AreaIdOf('M', run.Path("out")), {Plain()}));
  ASSERT_TRUE(AddMail(AreaIdOf('M', run.Path("other")), {Odd()}));
  WriteFileBytes(run.Path("netmail/journal"),
                 "QUILLFER JOURNAL 1\nPROCESS 1\nFROM 1\nDEST 0 MOTHER\nDEST 0 MOUT\n");
  run.Config("NETMAIL MNETMAIL\nLOGDETAIL YES\nMOVE YES\nPRIORITY TO\n");
  const RunResult r = run.Run();
  ASSERT_EQ(r.exitStatus, 0) << r.output;
  EXPECT_TRUE(Contains(run.Log(), Deleted + ": move " + PlainDetail + " copied into MOUT"))
      << r.output;
  EXPECT_EQ(MsgNumbers(run.Path("netmail")), std::vector<int>{2});
}

}  // namespace
}  // namespace qf::test
