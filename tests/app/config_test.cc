// The text routines of the configuration reader, and the keyword table read
// in-process from real files (configurations that do not end the run).
#include "app/config.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "app/config_text.h"
#include "support/test_util.h"

namespace qf {
namespace {

using test::TempDir;
using test::WriteFileBytes;

// Nothing is trimmed: the blank before the semicolon stays, as in "TO Sysop, x ". The second
// argument is the character that becomes a blank, here the tab, one for one, so "\t\tword\t" keeps
// its length.
TEST(ConfigText, StripCommentCutsAtTheFirstSemicolonAndBlanksTheCharacter) {
  struct Case {
    std::string line;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"NETMAIL MC:\\A;B", "NETMAIL MC:\\A"},
      {"TO\tSysop, x ; mine ; more", "TO Sysop, x "},
      {";all comment", ""},
      {"\t\tword\t", "  word "},
      {"no comment", "no comment"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(StripComment(c.line, '\t'), c.expected) << c.line;
}

// Expectations follow the layout of code page 866. Its lower-case Cyrillic letters lie in two
// blocks, so they need two distances: 0xA0 to 0xAF move down by 0x20 and 0xE0 to 0xEF by 0x50,
// which places them at 0x80 to 0x9F without a gap. 0xF1 pairs with 0xF0, and bytes outside these
// ranges stay as they are.
TEST(ConfigText, UpperCaseTextMapsLatinAndCp866LettersOnly) {
  for (int b = 0; b < 256; ++b) {
    int expected = b;
    if (b >= 0x61 && b <= 0x7A) expected = b - 0x20;
    if (b >= 0xA0 && b <= 0xAF) expected = b - 0x20;
    if (b >= 0xE0 && b <= 0xEF) expected = b - 0x50;
    if (b == 0xF1) expected = 0xF0;
    // Built with a count, so that byte 0 too makes a string of one character.
    const std::string text(1, static_cast<char>(b));
    // Without the cast, a signed char would turn bytes from 0x80 up into negative numbers and the
    // comparison would fail.
    EXPECT_EQ(static_cast<unsigned char>(UpperCaseText(text)[0]), expected) << "byte " << b;
  }
  EXPECT_EQ(UpperCaseText("to sysop,mc:\\mail"), "TO SYSOP,MC:\\MAIL");
}

// Tabs at the ends stay. In a configuration line they have to be turned into blanks first, as
// StripComment does when given the tab.
TEST(ConfigText, TrimSpacesRemovesBlanksOnly) {
  EXPECT_EQ(TrimSpaces("  a b  "), "a b");
  EXPECT_EQ(TrimSpaces("   "), "");
  EXPECT_EQ(TrimSpaces(""), "");
  EXPECT_EQ(TrimSpaces("\ta\t"), "\ta\t");
}

// The number picks the occurrence after which the text starts, and later delimiters are left in
// it. That is how a destination may itself hold a comma. Too few delimiters and nothing behind the
// last one both give an empty string, so a caller cannot tell them apart by the result.
TEST(ConfigText, TextAfterDelimiterKeepsLaterOccurrences) {
  EXPECT_EQ(TextAfterDelimiter("A,MC:\\X,Y", 1, ','), "MC:\\X,Y");
  EXPECT_EQ(TextAfterDelimiter("A,MC:\\X,Y", 2, ','), "Y");
  EXPECT_EQ(TextAfterDelimiter("A,MC:\\X,Y", 3, ','), "");
  EXPECT_EQ(TextAfterDelimiter("no comma", 1, ','), "");
  EXPECT_EQ(TextAfterDelimiter("ends,", 1, ','), "");
}

// Negative values appear as their 32-bit pattern without a sign, so the width is eight digits over
// the whole int32_t range, INT32_MIN included.
TEST(ConfigText, HexText8IsEightLowerCaseDigitsOfTheTwosComplement) {
  EXPECT_EQ(HexText8(0), "00000000");
  EXPECT_EQ(HexText8(2), "00000002");
  EXPECT_EQ(HexText8(0xABCDEF), "00abcdef");
  EXPECT_EQ(HexText8(-1), "ffffffff");
  EXPECT_EQ(HexText8(INT32_MIN), "80000000");
}

TEST(ConfigText, FileExistsCountsFilesAndFolders) {
  TempDir dir;
  WriteFileBytes(dir / "file.cfg", "x");
  EXPECT_TRUE(FileExists(dir / "file.cfg"));
  EXPECT_TRUE(FileExists(dir.path()));
  // Starts at zero, so a nonzero value afterwards proves that the failed call stored an error
  // code. The argument is optional, as the other calls show.
  int error = 0;
  EXPECT_FALSE(FileExists(dir / "missing.cfg", &error));
  EXPECT_NE(error, 0);
  EXPECT_FALSE(FileExists(dir / "missing/deeper.cfg"));
}

// The table is the reader's own: a line with the keyword is read as that
// keyword's line.
TEST(ConfigKeywords, EachOneIsALineTheReaderTakes) {
  // The index doubles as the keyword's number: the reader must return i for entry i. The blank
  // before YES is needed because a keyword without one is not taken, and a new config for each
  // pass keeps earlier lines from having an effect.
  for (size_t i = 0; i < ConfigKeywords.size(); ++i) {
    MoverConfig config;
    const LineReading reading =
        ParseConfigurationLine(std::string(ConfigKeywords[i]) + " YES", config);
    EXPECT_EQ(reading.Keyword, static_cast<int>(i)) << ConfigKeywords[i];
  }
}

class ReadConfigurationTest : public ::testing::Test {
 protected:
  // Reads a configuration of the given text; it must not end the run.
  MoverConfig Read(const std::string& text) {
    // The name is the same for each call, so a test that reads several configurations replaces the
    // file each time.
    const std::string name = dir_ / "quillfer.cfg";
    WriteFileBytes(name, text);
    // The reader is called as from a command line. The third argument stands for surplus ones,
    // which must not disturb the reading. The pointer into name stays valid because name outlives
    // the call.
    const char* argv[] = {"quillfer", name.c_str(), "ignored"};
    MoverConfig config;
    ReadConfiguration(3, argv, config, log_);
    EXPECT_NE(log_, nullptr);
    return config;
  }

  TempDir dir_;
  // Handed to the reader by reference and kept in the fixture, so that a test can look at the log
  // after Read has returned the configuration.
  std::unique_ptr<LogFile> log_;
};

TEST_F(ReadConfigurationTest, DefaultsWithOnlyANetmailLine) {
  const MoverConfig config = Read("NETMAIL Mc:\\fido\\netmail\n");
  EXPECT_EQ(config.NetmailAreas, std::vector<std::string>{"MC:\\FIDO\\NETMAIL"});
  EXPECT_TRUE(config.ToRules.empty() && config.FromRules.empty());
  EXPECT_TRUE(config.ToAddrRules.empty() && config.FromAddrRules.empty());
  EXPECT_TRUE(config.NotTouchNames.empty());
  // Places without a word hold an empty string.
  for (const std::string& word : config.PriorityList) EXPECT_EQ(word, "");
  EXPECT_FALSE(config.MoveOriginals);
  EXPECT_FALSE(config.UseLastRead);
  EXPECT_FALSE(config.SkipLocalUnsent);
  EXPECT_EQ(config.UserNumber, 0);
  EXPECT_EQ(config.LogFileName, "");
  EXPECT_FALSE(log_->Enabled);
}

// The name is what stands before the first comma, trimmed, in upper case and cut to 36 bytes; the
// destination is all that follows, further commas included. Without a comma the rule is still
// kept, with an empty destination.
TEST_F(ReadConfigurationTest, NameRulesTable) {
  struct Case {
    std::string line;
    std::string name;
    std::string destination;
  };
  // 26 letters, 10 digits and a final Z make 37 characters, one more than a name may have, so the
  // Z is lost.
  const std::string long37 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789Z";
  const std::vector<Case> cases = {
      {"TO Sysop, Sc:\\fido\\sysop ; mine", "SYSOP", "SC:\\FIDO\\SYSOP"},
      {"to sysop,mc:\\mail", "SYSOP", "MC:\\MAIL"},
      {"TO SYSOP,MC:\\MAIL", "SYSOP", "MC:\\MAIL"},
      {"TO\tSYSOP,MC:\\MAIL", "SYSOP", "MC:\\MAIL"},
      {"TO JOHN DOE , MC:\\X", "JOHN DOE", "MC:\\X"},
      {"TO A,MC:\\X,Y", "A", "MC:\\X,Y"},
      {"TO A", "A", ""},
      {"TO A,KILL", "A", "KILL"},
      {"TO " + long37 + ",MC:\\X", long37.substr(0, 36), "MC:\\X"},
      {"TO \xA0\xE0\xF1 name,MC:\\X", "\x80\x90\xF0 NAME", "MC:\\X"},
  };
  for (const Case& c : cases) {
    for (const std::string keyword : {"TO", "FROM"}) {
      std::string line = c.line;
      // Swaps the two letters of the keyword and keeps their case, so the lower-case row tests
      // `from` as well. This relies on every line in the table starting with a two-letter TO.
      if (keyword == "FROM") line = (line[0] == 't' ? "from" : "FROM") + line.substr(2);
      // The NETMAIL line is needed in each configuration here, since one without it ends the run
      // instead of returning.
      const MoverConfig config = Read("NETMAIL MX\n" + line + "\n");
      const auto& rules = keyword == "TO" ? config.ToRules : config.FromRules;
      const auto& others = keyword == "TO" ? config.FromRules : config.ToRules;
      ASSERT_EQ(rules.size(), 1u) << line;
      EXPECT_EQ(rules[0].Name, c.name) << line;
      EXPECT_EQ(rules[0].Destination, c.destination) << line;
      EXPECT_TRUE(others.empty()) << line;
    }
  }
}

// The fields are zone, net, node and point. A part that is not given becomes 0, so "2/3" has zone
// 0, and text that cannot be read becomes all zeros. In both cases the rule is kept, not dropped.
TEST_F(ReadConfigurationTest, AddressRulesTable) {
  struct Case {
    std::string text;
    FidoAddress address;
    std::string destination;
  };
  const std::vector<Case> cases = {
      {"1:2/3.4,KILL", {1, 2, 3, 4}, "KILL"},
      {" 2:5020/1042 , mc:\\x", {2, 5020, 1042, 0}, "MC:\\X"},
      {"2/3,MC:\\X", {0, 2, 3, 0}, "MC:\\X"},
      {"garbage,MC:\\X", {0, 0, 0, 0}, "MC:\\X"},
      {"1:2/3", {1, 2, 3, 0}, ""},
  };
  for (const Case& c : cases) {
    const MoverConfig config = Read("NETMAIL MX\nTOADDR " + c.text + "\nFROMADDR " + c.text + "\n");
    ASSERT_EQ(config.ToAddrRules.size(), 1u) << c.text;
    ASSERT_EQ(config.FromAddrRules.size(), 1u) << c.text;
    for (const AddressRule& rule : {config.ToAddrRules[0], config.FromAddrRules[0]}) {
      EXPECT_EQ(rule.Address, c.address) << c.text;
      EXPECT_EQ(rule.Destination, c.destination) << c.text;
    }
  }
}

// The lines end in "\r\n", and no '\r' may remain in a value. The first semicolon starts a comment
// even inside a path, so `MC:\\A;B` is read as "MC:\\A".
TEST_F(ReadConfigurationTest, ListsKeepFileOrderAndIgnoreIndentedOrUnknownLines) {
  const MoverConfig config = Read(
      "NETMAIL MA\r\n"
      "  NETMAIL MINDENTED\r\n"
      "NETMAILMNOBLANK\r\n"
      "NETMAIL MB ; second\r\n"
      "NETMAIL MC:\\A;B\r\n"
      "\r\n"
      "UNKNOWN line\r\n"
      "NOT_TOUCH Vasya Pupkin\r\n"
      "NOT_TOUCH ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789Z\r\n");
  EXPECT_EQ(config.NetmailAreas, (std::vector<std::string>{"MA", "MB", "MC:\\A"}));
  EXPECT_EQ(config.NotTouchNames,
            (std::vector<std::string>{"VASYA PUPKIN", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"}));
}

// The mark an editor puts in front of a UTF-8 file is skipped, and says
// UTF-8 as a name's letters would; a CHARSET line still decides.
TEST_F(ReadConfigurationTest, AUtf8ByteOrderMarkIsNoPartOfTheFirstLine) {
  struct Case {
    std::string text;
    std::vector<std::string> areas;
    Charset charset;
  };
  const std::string mark = "\xEF\xBB\xBF";
  const std::vector<Case> cases = {
      {mark + "NETMAIL MA\n", {"MA"}, Charset::Utf8},
      {mark + "CHARSET CP866\nNETMAIL MA\n", {"MA"}, Charset::Cp866},
      {"NETMAIL M" + mark + "A\n", {"M" + mark + "A"}, Charset::Utf8},
      {"NETMAIL MA\n" + mark + "NETMAIL MB\n", {"MA"}, Charset::Utf8},
  };
  for (const Case& c : cases) {
    const MoverConfig config = Read(c.text);
    EXPECT_EQ(config.NetmailAreas, c.areas) << c.text;
    EXPECT_EQ(config.NamesCharset, c.charset) << c.text;
  }
}

TEST_F(ReadConfigurationTest, SwitchesTakeTheLastLineAndOnlyExactYes) {
  struct Case {
    std::string value;
    bool yes;
  };
  const std::vector<Case> cases = {{"yes", true}, {" YES ", true}, {"YES;x", true}, {"NO", false},
                                   {"", false},   {"YESS", false}, {"Y", false},    {"1", false}};
  for (const Case& c : cases) {
    // USERNUMBER 1 has to be there: with USELASTREAD YES and a number of zero the configuration is
    // refused, and the rows for yes would never return.
    const MoverConfig config =
        Read("NETMAIL MX\nUSERNUMBER 1\nMOVE " + c.value + "\nUSELASTREAD " + c.value +
             "\nDON'T_TOUCH_LOCAL_AND_UNSENT_MAIL " + c.value + "\n");
    EXPECT_EQ(config.MoveOriginals, c.yes) << c.value;
    EXPECT_EQ(config.UseLastRead, c.yes) << c.value;
    EXPECT_EQ(config.SkipLocalUnsent, c.yes) << c.value;
  }
  // A later line wins even with an empty value: the second LOG line takes the file name away
  // again.
  const MoverConfig config = Read("NETMAIL MX\nMOVE YES\nMOVE NO\nLOG A.LOG\nLOG \n");
  EXPECT_FALSE(config.MoveOriginals);
  EXPECT_EQ(config.LogFileName, "");
}

// A leading $ marks hexadecimal, so "$1F" is 16 + 15 = 31. Blanks around the number and a sign are
// accepted. Text that is no number as a whole gives 0, as does 2147483648, one more than an
// int32_t can hold.
TEST_F(ReadConfigurationTest, UserNumberValues) {
  struct Case {
    std::string value;
    int32_t number;
  };
  const std::vector<Case> cases = {
      {"12abc", 0},      {"$1F", 31},   {"$1f", 31},
      {"-1", -1},        {" +42 ", 42}, {"2147483647", INT32_MAX},
      {"2147483648", 0}, {"", 0},       {"12 3", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read("NETMAIL MX\nUSERNUMBER " + c.value + "\n").UserNumber, c.number) << c.value;
  }
}

TEST_F(ReadConfigurationTest, PriorityWords) {
  struct Case {
    std::string line;
    std::array<std::string, 5> words;
  };
  const std::vector<Case> cases = {
      {"PRIORITY not_touch to toaddr", {"NOT_TOUCH", "TO", "TOADDR", "", ""}},
      {"PRIORITY  to   from\tfromaddr toaddr not_touch to",
       {"TO", "FROM", "FROMADDR", "TOADDR", "NOT_TOUCH"}},
      {"PRIORITY fromaddrxyz to", {"FROMADDRXYZ", "TO", "", "", ""}},
      {"PRIORITY ", {"", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    // The first PRIORITY line fills all five places, so a word left over from it would show: the
    // later line must replace the whole list, and "PRIORITY " empties it. The last line has no
    // line end and must be read all the same.
    const MoverConfig config = Read("NETMAIL MX\nPRIORITY from from from from from\n" + c.line);
    EXPECT_EQ(config.PriorityList, c.words) << c.line;
  }
}

TEST_F(ReadConfigurationTest, OverlongLinesAreCutAt255Bytes) {
  const std::string area = "M" + std::string(300, 'a');
  const MoverConfig config = Read("NETMAIL " + area + "\nLOG\n");
  ASSERT_EQ(config.NetmailAreas.size(), 1u);
  // "NETMAIL M" takes 9 of the 255 bytes, which leaves 246 for the letters, out of the 300
  // written.
  EXPECT_EQ(config.NetmailAreas[0], "M" + std::string(255 - 9, 'A'));
}

// Exactly at the limit for each list. The sizes show that nothing was refused, and the last
// entries, numbered 100, show that the end of a list is not lost or overwritten.
TEST_F(ReadConfigurationTest, AHundredEntriesOfEveryListAreKept) {
  std::string text;
  for (int i = 1; i <= 100; ++i) {
    const std::string n = std::to_string(i);
    text += "NETMAIL MA" + n + "\nTO N" + n + ",MX\nFROM N" + n + ",MX\nTOADDR 1:1/" + n +
            ",MX\nFROMADDR 1:1/" + n + ",MX\nNOT_TOUCH N" + n + "\n";
  }
  const MoverConfig config = Read(text);
  EXPECT_EQ(config.NetmailAreas.size(), 100u);
  EXPECT_EQ(config.NetmailAreas.back(), "MA100");
  EXPECT_EQ(config.ToRules.size(), 100u);
  EXPECT_EQ(config.FromRules.size(), 100u);
  EXPECT_EQ(config.ToAddrRules.size(), 100u);
  EXPECT_EQ(config.FromAddrRules.back().Address, (FidoAddress{1, 1, 100, 0}));
  EXPECT_EQ(config.NotTouchNames.back(), "N100");
}

}  // namespace
}  // namespace qf
