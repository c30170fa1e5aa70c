// What the sysop sees of names in other charsets: the dry run on a console
// whose locale is UTF-8 and on one whose locale is not, and the lines of
// --check about the configuration's charset.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/mover_fixture.h"
#include "support/test_util.h"

namespace qf::test {
namespace {

// "Павел Соколов" in CP866 and UTF-8; "ПАВЕЛ*" in UTF-8.
const std::string PavelCp866 = "\x8f\xa0\xa2\xa5\xab \x91\xae\xaa\xae\xab\xae\xa2";
const std::string PavelUtf8 =
    "\xd0\x9f\xd0\xb0\xd0\xb2\xd0\xb5\xd0\xbb \xd0\xa1\xd0\xbe\xd0\xba\xd0\xbe\xd0\xbb\xd0\xbe\xd0"
    "\xb2";
// Already in upper case, because the dry run shows a rule's name that way (Pavel as PAVEL), so the
// expected output can reuse these bytes.
const std::string PavelMaskUtf8 = "\xd0\x9f\xd0\x90\xd0\x92\xd0\x95\xd0\x9b*";
// "Привет" in KOI8-R and UTF-8.
const std::string HelloKoi8 = "\xf0\xd2\xc9\xd7\xc5\xd4";
const std::string HelloUtf8 = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82";

class CharsetConsole : public ::testing::Test {
 protected:
  // Message 1 can match only the TO mask and message 2 only the FROM rule, as its addressee Robot
  // does not fit the mask; each expected line thus shows a different rule kind.
  void SetUp() override {
    Msg cp866;
    cp866.To = PavelCp866;
    cp866.Subject = "Hi\x1b[2J";
    // The literal is split after \x01 because a hex escape takes every hex digit that follows:
    // joined up, the C of CHRS would make it \x01C, one byte 0x1C.
    cp866.Text =
        "\x01"
        "CHRS: CP866 2\rHello.\r";
    WriteMsg(run_.Path("netmail"), 1, cp866);
    Msg koi8;
    koi8.From = "Pavel";
    koi8.To = "Robot";
    koi8.Subject = HelloKoi8;
    koi8.Text =
        "\x01"
        "CHRS: KOI8-R 2\rHello.\r";
    WriteMsg(run_.Path("netmail"), 2, koi8);
    run_.Config("NETMAIL MNETMAIL\nPRIORITY TO FROM\nTO " + PavelMaskUtf8 +
                ",MOUT\nFROM Pavel,MOUT\n");
  }

  // A null locale runs the program without setting one. The tests call this repeatedly on one
  // fixture, so they count on a dry run leaving both messages in place.
  RunResult DryRun(const char* locale) {
    const std::vector<std::string> args = {"--dry-run", "quillfer.cfg"};
    return locale == nullptr ? RunQuillfer(args, run_.Root())
                             : RunQuillferInLocale(args, run_.Root(), locale);
  }

  MoverRun run_;
};

TEST_F(CharsetConsole, AUtf8ConsoleShowsNamesConvertedAndControlsEscaped) {
  // Three spellings that must all count as UTF-8: with the hyphen, lower case without it, and with
  // an @ modifier behind it.
  for (const char* locale : {"C.UTF-8", "ru_RU.utf8", "en_US.UTF-8@euro"}) {
    const RunResult r = DryRun(locale);
    ASSERT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_NE(r.output.find(" #1 from `Joe Sender` to `" + PavelUtf8 +
                            "` subject `Hi\\x1B[2J`: TO rule 1 `" + PavelMaskUtf8 + "`, copy to"),
              std::string::npos)
        << locale << "\n"
        << r.output;
    EXPECT_NE(r.output.find(" #2 from `Pavel` to `Robot` subject `" + HelloUtf8 +
                            "`: FROM rule 1 `PAVEL`, copy to"),
              std::string::npos)
        << locale << "\n"
        << r.output;
  }
}

TEST_F(CharsetConsole, AnyOtherConsoleShowsTheBytes) {
  // The cast gives the list one element type; a bare nullptr beside string literals would not
  // compile. The KOI8-R locale shows that no conversion to another console charset is expected
  // either: the CP866 name stays CP866.
  for (const char* locale : {static_cast<const char*>(nullptr), "C", "ru_RU.KOI8-R", "POSIX"}) {
    const RunResult r = locale == nullptr ? DryRun(nullptr) : DryRun(locale);
    ASSERT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_NE(r.output.find(" #1 from `Joe Sender` to `" + PavelCp866 +
                            "` subject `Hi\x1b[2J`: TO rule 1 `" + PavelMaskUtf8 + "`, copy to"),
              std::string::npos)
        << (locale == nullptr ? "no locale" : locale) << "\n"
        << r.output;
    EXPECT_NE(r.output.find(" #2 from `Pavel` to `Robot` subject `" + HelloKoi8 + "`"),
              std::string::npos)
        << r.output;
  }
}

// A run moves the same messages whatever the console, and its copies keep
// the bytes of their originals.
TEST_F(CharsetConsole, ARunOnAUtf8ConsoleCopiesTheBytes) {
  const RunResult r = RunQuillferInLocale({"quillfer.cfg"}, run_.Root(), "C.UTF-8");
  ASSERT_EQ(r.exitStatus, 0) << r.output;
  // The addressee is still in CP866 here, though the same console shows it converted in the dry
  // run.
  EXPECT_EQ(ToNames(run_.Path("out")), (std::vector<std::string>{PavelCp866, "Robot"}));
}

// "~" stands for the folder the check runs in, in the configurations and in
// what the check shows: the areas are named from the root, and moved, so
// that the check finds nothing in them.
struct CheckCase {
  const char* name;
  std::string config;              // between the NETMAIL line and MOVE YES
  std::vector<std::string> lines;  // between the banner's empty line and the summary
  // In these cases 0 goes with no warning and 1 with at least one; an error gives 255, as the
  // console test below expects.
  int status;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

const std::string Net = "NETMAIL M~/netmail\n";
const std::string Settles = " (a line CHARSET CP866 or CHARSET UTF-8 settles it)";

const CheckCase CheckCases[] = {
    {"AsciiNamesSayNothing", "PRIORITY TO\nTO Sysop,M~/OUT\n", {}, 0},
    {"Utf8File",
     "PRIORITY TO\nTO " + PavelUtf8 + ",M~/OUT\n",
     {"Names are read as UTF-8, as the file's bytes are valid UTF-8 and read as names" + Settles},
     0},
    {"Cp866File",
     "PRIORITY TO NOT_TOUCH\nNOT_TOUCH " + PavelCp866 + "\n",
     {"Warning: no rule can ever copy or delete a message: a run moves nothing",
      "Names are read as CP866, as line 3 is not valid UTF-8" + Settles},
     1},
    // Bytes of CP866 letters that happen to be valid UTF-8 read as no letters.
    {"Cp866NameThatIsValidUtf8",
     "PRIORITY TO\nTO \xF4\x86\x80\x8A,M~/OUT\n",
     {"Names are read as CP866, as line 3 is valid UTF-8, but it reads as U+10600A, which no "
      "name holds" +
      Settles},
     0},
    {"Utf8NameInACp866File",
     "PRIORITY TO\nTO " + PavelCp866 + ",M~/OUT\nTO " + PavelUtf8 + ",M~/OUT\n",
     {"Warning: line 4 `TO " + PavelUtf8 + ",M~/OUT`: the name `" + PavelUtf8 +
          "` reads as UTF-8, but the file is read as CP866: it is compared as CP866",
      "Names are read as CP866, as line 3 is not valid UTF-8" + Settles},
     1},
    {"Cp866NameInAUtf8File",
     "CHARSET utf-8\nPRIORITY FROM\nFROM " + PavelCp866 + ",M~/OUT\n",
     {"Warning: line 4 `FROM " + PavelCp866 + ",M~/OUT`: the name `" + PavelCp866 +
          "` is not valid UTF-8: it is compared as CP866",
      "Names are read as UTF-8, as CHARSET in line 2 says"},
     1},
    {"CharsetNamesTheCharset",
     "CHARSET KOI8-R\nPRIORITY TO\nTO " + HelloKoi8 + ",M~/OUT\n",
     {"Names are read as KOI8-R, as CHARSET in line 2 says"},
     0},
    {"UnknownCharset",
     "CHARSET EBCDIC\nLOGCHARSET KOI8-R\n",
     {"Warning: line 2 `CHARSET EBCDIC`: unknown charset `EBCDIC`: the line is passed over",
      "Warning: line 3 `LOGCHARSET KOI8-R`: the value `KOI8-R` is neither UTF-8 nor CP866: the "
      "log keeps the bytes"},
     1},
    {"LastCharsetLineWins",
     "CHARSET UTF-8\nCHARSET CP866\nLOGCHARSET utf-8\n",
     {"Warning: line 2 `CHARSET UTF-8`: replaced by line 3: the last CHARSET line wins"},
     1},
};

class CharsetCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CharsetCheck, SaysWhichCharsetItUsed) {
  const CheckCase& c = GetParam();
  TempDir dir;
  WriteMsg(dir / "netmail", 1, Msg());
  const std::string folder = std::filesystem::canonical(dir.path()).string();
  std::string config = Net + c.config + "MOVE YES\n";
  for (size_t at = config.find('~'); at != std::string::npos; at = config.find('~', at)) {
    config.replace(at, 1, folder);
  }
  WriteFileBytes(dir / "quillfer.cfg", config);
  const RunResult r = RunQuillfer({"--check", "quillfer.cfg"}, dir.path());
  EXPECT_EQ(r.exitStatus, c.status) << r.output;
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < r.output.size()) {
    const size_t end = r.output.find('\n', start);
    std::string line = r.output.substr(start, end - start);
    for (size_t at = line.find(folder); at != std::string::npos; at = line.find(folder, at + 1)) {
      line.replace(at, folder.size(), "~");
    }
    lines.push_back(line);
    start = end == std::string::npos ? r.output.size() : end + 1;
  }
  ASSERT_GE(lines.size(), 3u) << r.output;
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end() - 1), c.lines) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, CharsetCheck, ::testing::ValuesIn(CheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

// On a UTF-8 console the check shows the lines of a CP866 file converted.
TEST(CharsetCheckConsole, ShowsACp866FileInUtf8) {
  TempDir dir;
  WriteMsg(dir / "netmail", 1, Msg());
  // The rule lacks its comma on purpose, so that the check has an error in which to quote the line
  // with the CP866 name.
  WriteFileBytes(dir / "quillfer.cfg", Net + "PRIORITY TO\nTO " + PavelCp866 + "\n");
  const std::string error = "Error: line 3 `TO " + PavelUtf8 +
                            "`: a run stops here: the rule has no destination (no comma after "
                            "the name or address)";
  const RunResult r = RunQuillferInLocale({"--check", "quillfer.cfg"}, dir.path(), "C.UTF-8");
  EXPECT_EQ(r.exitStatus, 255) << r.output;
  EXPECT_NE(r.output.find(error), std::string::npos) << r.output;
  // The original bytes must not appear anywhere in the output, not just be absent from the error
  // line.
  EXPECT_EQ(r.output.find(PavelCp866), std::string::npos) << r.output;
}

}  // namespace
}  // namespace qf::test
