// Names in any FidoNet charset: a rule in the configuration's charset
// against a message's name in the charset its CHRS line names, each case one
// real run over an area of each format (*.MSG reads the CHRS line from the
// text, Squish from the control block, JAM from the kludge subfields).
#include "app/pairs_fixture.h"

namespace qf::test {
namespace {

// "Павел Соколов" in mixed, upper and lower case.
const std::string PavelUtf8 =
    "\xd0\x9f\xd0\xb0\xd0\xb2\xd0\xb5\xd0\xbb \xd0\xa1\xd0\xbe\xd0\xba\xd0\xbe\xd0\xbb\xd0\xbe\xd0"
    "\xb2";
const std::string PavelUpperUtf8 =
    "\xd0\x9f\xd0\x90\xd0\x92\xd0\x95\xd0\x9b \xd0\xa1\xd0\x9e\xd0\x9a\xd0\x9e\xd0\x9b\xd0\x9e\xd0"
    "\x92";
const std::string PavelCp866 = "\x8f\xa0\xa2\xa5\xab \x91\xae\xaa\xae\xab\xae\xa2";
const std::string PavelLowerCp1251 = "\xef\xe0\xe2\xe5\xeb \xf1\xee\xea\xee\xeb\xee\xe2";
const std::string PavelUpperKoi8 = "\xf0\xe1\xf7\xe5\xec \xf3\xef\xeb\xef\xec\xef\xf7";
const std::string PavelKoi8 = "\xf0\xc1\xd7\xc5\xcc \xf3\xcf\xcb\xcf\xcc\xcf\xd7";
const std::string PavelIso = "\xbf\xd0\xd2\xd5\xdb \xc1\xde\xda\xde\xdb\xde\xd2";
// "Jürgen Müller" and "JÜRGEN MÜLLER".
const std::string JurgenUtf8 = "J\xc3\xbcrgen M\xc3\xbcller";
const std::string JurgenUpperCp437 = "J\x9aRGEN M\x9aLLER";
const std::string JurgenCp850 = "J\x81rgen M\x81ller";
const std::string JurgenUpperLatin1 = "J\xdcRGEN M\xdcLLER";
// Ukrainian "Їжак Ґава" and "їжак ґава".
const std::string YizhakUtf8 = "\xd0\x87\xd0\xb6\xd0\xb0\xd0\xba \xd2\x90\xd0\xb0\xd0\xb2\xd0\xb0";
const std::string YizhakLowerKoi8u = "\xa7\xd6\xc1\xcb \xad\xc1\xd7\xc1";
const std::string YizhakLowerCp1251 = "\xbf\xe6\xe0\xea \xb4\xe0\xe2\xe0";
// CP866 "ЇЖАК" and "їжак": the letter pair the old upper-casing left apart.
const std::string YizhakUpperCp866 = "\xf4\x86\x80\x8a";
const std::string YizhakLowerCp866 = "\xf5\xa6\xa0\xaa";

struct Case {
  const char* name;
  std::string rule;   // the name of the TO rule, as the file holds its bytes
  std::string extra;  // further configuration lines
  std::string chrs;   // the message's CHRS line without SOH, or "" for none
  std::string to;     // the message's addressee, its bytes
  bool matches;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case Cases[] = {
    // A configuration in UTF-8 against every charset.
    {"Utf8RuleCp866Message", PavelUtf8, "", "CHRS: CP866 2", PavelCp866, true},
    {"Utf8RuleMessageWithoutChrsIsCp866", PavelUtf8, "", "", PavelCp866, true},
    {"Utf8RuleAltMessage", PavelUtf8, "", "CHRS: +7_FIDO 2", PavelCp866, true},
    {"Utf8RuleKoi8rUpperCase", PavelUtf8, "", "CHRS: KOI8-R 2", PavelUpperKoi8, true},
    {"Utf8RuleKoi8u", PavelUtf8, "", "CHRS: KOI8-U 2", PavelKoi8, true},
    {"Utf8RuleCp1251LowerCase", PavelUtf8, "", "CHRS: CP1251 2", PavelLowerCp1251, true},
    {"Utf8RuleIso8859_5", PavelUtf8, "", "CHRS: ISO-8859-5 2", PavelIso, true},
    {"Utf8RuleUtf8UpperCase", PavelUtf8, "", "CHRS: UTF-8 4", PavelUpperUtf8, true},
    {"OlderCharsetLine", PavelUtf8, "", "CHARSET: KOI8-R", PavelKoi8, true},
    {"Koi8MessageWithoutChrsReadsAsCp866", PavelUtf8, "", "", PavelKoi8, false},
    {"UnknownChrsReadsAsCp866", PavelUtf8, "", "CHRS: EBCDIC 2", PavelCp866, true},
    {"AnotherName", PavelUtf8, "", "CHRS: KOI8-R 2", YizhakLowerKoi8u, false},
    // A message that says UTF-8 and is not: its bytes are read as CP866.
    {"BrokenUtf8ComparesAsCp866Bytes", PavelUtf8, "", "CHRS: UTF-8 4", PavelCp866, true},
    {"BrokenUtf8OfAnotherCharset", PavelUtf8, "", "CHRS: UTF-8 4", PavelKoi8, false},
    {"Cp866RuleBrokenUtf8", PavelCp866, "", "CHRS: UTF-8 4", PavelCp866, true},
    // A configuration in CP866 takes the other charsets too.
    {"Cp866RuleCp866Message", PavelCp866, "", "CHRS: CP866 2", PavelCp866, true},
    {"Cp866RuleKoi8Message", PavelCp866, "", "CHRS: KOI8-R 2", PavelUpperKoi8, true},
    {"Cp866RuleUtf8Message", PavelCp866, "", "CHRS: UTF-8 4", PavelUtf8, true},
    {"Cp866RuleUtf8MessageWithoutChrs", PavelCp866, "", "", PavelUtf8, false},
    // Latin-1 letters.
    {"Latin1Cp437Upper", JurgenUtf8, "", "CHRS: IBMPC 2", JurgenUpperCp437, true},
    {"Latin1Cp437", JurgenUtf8, "", "CHRS: CP437 2", JurgenUpperCp437, true},
    {"Latin1Cp850", JurgenUtf8, "", "CHRS: CP850 2", JurgenCp850, true},
    {"Latin1Latin1", JurgenUtf8, "", "CHRS: LATIN-1 2", JurgenUpperLatin1, true},
    {"Latin1Iso8859_1", JurgenUtf8, "", "CHRS: ISO-8859-1 2", JurgenUpperLatin1, true},
    {"Latin1Utf8", JurgenUtf8, "", "CHRS: UTF-8 4", JurgenUtf8, true},
    {"Latin1MessageWithoutChrs", JurgenUtf8, "", "", JurgenCp850, false},
    // Ukrainian letters of several charsets, and the CP866 pair.
    {"UkrainianKoi8u", YizhakUtf8, "", "CHRS: KOI8-U 2", YizhakLowerKoi8u, true},
    {"UkrainianCp1251", YizhakUtf8, "", "CHRS: CP1251 2", YizhakLowerCp1251, true},
    {"Cp866YiFoldsToo", YizhakLowerCp866, "", "", YizhakUpperCp866, true},
    // Masks: '?' is one character of any length, '*' any run of them.
    {"QuestionMarkIsOneUtf8Character", "\xd0\x9f?\xd0\x92\xd0\x95\xd0\x9b*", "", "CHRS: UTF-8 4",
     PavelUtf8, true},
    {"QuestionMarkAgainstCp866", "\xd0\x9f?\xd0\x92\xd0\x95\xd0\x9b*", "", "CHRS: CP866 2",
     PavelCp866, true},
    {"QuestionMarkNeedsOneCharacter", "\xd0\x9f??\xd0\x92\xd0\x95\xd0\x9b*", "", "CHRS: UTF-8 4",
     PavelUtf8, false},
    {"StarInsideANameOfKoi8", "*\xd0\xa1\xd0\x9e\xd0\x9a*", "", "CHRS: KOI8-R 2", PavelKoi8, true},
    // CHARSET overrides the guess.
    {"CharsetKoi8rRule", PavelKoi8, "CHARSET KOI8-R\n", "CHRS: CP866 2", PavelCp866, true},
    {"CharsetCp866OverUtf8Bytes", PavelUtf8, "CHARSET CP866\n", "CHRS: UTF-8 4", PavelUtf8, false},
    {"CharsetUtf8", PavelUtf8, "CHARSET UTF-8\n", "CHRS: CP1251 2", PavelLowerCp1251, true},
};

class CharsetMatching : public ::testing::TestWithParam<std::tuple<Case, char>> {};

TEST_P(CharsetMatching, RuleAndMessageCompareAsText) {
  const auto& [c, format] = GetParam();
  MoverRun run;
  const std::string netmail = AreaIdOf(format, run.Path("netmail"));
  Mail m;
  m.To = c.to;
  m.Text = (c.chrs.empty() ? "" : "\x01" + c.chrs + "\r") + "Hello.\r";
  Mail filler;
  filler.To = "Somebody Else";
  ASSERT_TRUE(AddMail(netmail, {m, filler}));
  run.Config("NETMAIL " + netmail + "\nPRIORITY TO\n" + c.extra + "TO " + c.rule + ",KILL\n");
  const RunResult r = run.Run();
  ASSERT_EQ(r.exitStatus, 0) << r.output;

  EXPECT_TRUE(Shows(r, c.matches ? "1 message(s) founded" : "0 message(s) founded")) << r.output;
  const std::vector<Mail> left = LoadMail(netmail);
  ASSERT_EQ(left.size(), c.matches ? 1u : 2u);
  EXPECT_EQ(left.back().To, "Somebody Else");
}

INSTANTIATE_TEST_SUITE_P(Cases, CharsetMatching,
                         ::testing::Combine(::testing::ValuesIn(Cases),
                                            ::testing::Values('M', 'S', 'J')),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param);
                         });

// The rule compares only the addressee's name, which is ASCII; the sender
// and the subject of the message it takes are still read in the charset
// of its CHRS line where the log shows them.
class CharsetOfTakenMessage : public ::testing::TestWithParam<char> {};

TEST_P(CharsetOfTakenMessage, ShowsTheTextsTheRuleDidNotCompare) {
  MoverRun run;
  const std::string netmail = AreaIdOf(GetParam(), run.Path("netmail"));
  Mail m;
  m.To = "Sysop";
  m.From = PavelKoi8;
  m.Subject = "\xf0\xd2\xc9\xd7\xc5\xd4";  // "Привет"
  m.Text =
      "\x01"
      "CHRS: KOI8-R 2\rHello.\r";
  Mail filler;
  filler.To = "Somebody Else";
  ASSERT_TRUE(AddMail(netmail, {m, filler}));
  run.Config("NETMAIL " + netmail +
             "\nPRIORITY TO\nLOGDETAIL YES\nLOGCHARSET UTF-8\nTO SYSOP,KILL\n");
  const RunResult r = run.Run();
  ASSERT_EQ(r.exitStatus, 0) << r.output;
  const std::string shown = "from `" + PavelUtf8 + "`";
  const std::string subject = "subject `\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82`";
  int found = 0;
  for (const std::string& line : run.Log()) {
    if (line.find("Found mail to `SYSOP`") == std::string::npos) continue;
    ++found;
    EXPECT_NE(line.find(shown), std::string::npos) << line;
    EXPECT_NE(line.find(subject), std::string::npos) << line;
  }
  EXPECT_EQ(found, 1) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Formats, CharsetOfTakenMessage, ::testing::Values('M', 'S', 'J'));

// A copy keeps the bytes of its original, whatever charset the rule and the
// message are in; the log keeps the rule's bytes.
TEST(CharsetCopies, KeepTheirBytesAndTheLogKeepsTheRules) {
  MoverRun run;
  const std::string netmail = AreaIdOf('J', run.Path("netmail"));
  const std::string out = AreaIdOf('S', run.Path("out"));
  Mail m;
  m.To = PavelUpperKoi8;
  m.From = PavelKoi8;
  m.Subject = "\xf0\xd2\xc9\xd7\xc5\xd4";  // "Привет"
  m.Text =
      "\x01"
      "CHRS: KOI8-R 2\r\xf0\xd2\xc9\xd7\xc5\xd4!\r";
  ASSERT_TRUE(AddMail(netmail, {m, Mail()}));
  run.Config("NETMAIL " + netmail + "\nPRIORITY TO\nTO " + PavelUtf8 + "," + out + "\n");
  const RunResult r = run.Run();
  ASSERT_EQ(r.exitStatus, 0) << r.output;
  const std::vector<Mail> copies = LoadMail(out);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].To, m.To);
  EXPECT_EQ(copies[0].From, m.From);
  EXPECT_EQ(copies[0].Subject, m.Subject);
  EXPECT_NE(copies[0].Text.find("\x01"
                                "CHRS: KOI8-R 2\r"),
            std::string::npos)
      << copies[0].Text;
  EXPECT_NE(copies[0].Text.find("\r\xf0\xd2\xc9\xd7\xc5\xd4!\r"), std::string::npos)
      << copies[0].Text;
  EXPECT_EQ(CountOf(run.Log(), "# Found mail to `" + PavelUpperUtf8 + "`"), 1) << r.output;
}

}  // namespace
}  // namespace qf::test
