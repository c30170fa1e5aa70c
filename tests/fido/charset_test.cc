// The charset tables and the folded form names compare in.
#include "fido/charset.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fido/folded_text.h"

namespace qf {
namespace {

// Utf8 is left out because the table test feeds one byte at a time, and a UTF-8 character above
// 0x7F takes several.
constexpr Charset SingleByte[] = {Charset::Cp866,  Charset::Cp437,    Charset::Cp850,
                                  Charset::Cp1251, Charset::Koi8R,    Charset::Koi8U,
                                  Charset::Latin1, Charset::Iso8859_5};

// Each table reads its 256 bytes as 256 different characters, ASCII below
// 0x80, and writes each of them back as its own byte.
TEST(CharsetTables, EveryByteIsItsOwnCharacterAndEncodesBack) {
  for (Charset charset : SingleByte) {
    // Collects the characters of one table. Fewer than 256 at the end would mean that two bytes
    // share a character, and then one of them could not encode back to itself.
    std::set<char32_t> seen;
    for (int b = 0; b < 256; ++b) {
      const std::string byte(1, static_cast<char>(b));
      size_t at = 0;
      // DecodeCharAt moves the position past what it read, which for these charsets must be one
      // byte, whatever its value.
      const char32_t c = DecodeCharAt(byte, at, charset);
      EXPECT_EQ(at, 1u);
      if (b < 0x80) {
        EXPECT_EQ(c, static_cast<char32_t>(b));
      }
      seen.insert(c);
      std::string back;
      EXPECT_TRUE(EncodeChar(c, charset, back)) << CharsetName(charset) << " byte " << b;
      EXPECT_EQ(back, byte) << CharsetName(charset) << " byte " << b;
    }
    EXPECT_EQ(seen.size(), 256u) << CharsetName(charset);
  }
}

// A few letters of each table where they are known to stand.
TEST(CharsetTables, KnownLetters) {
  struct Case {
    Charset charset;
    unsigned char byte;
    char32_t c;
  };
  // A table with two letters swapped would still pass the round trip above, so these rows tie
  // bytes to fixed code points. KOI8-R, for one, has the small letter at 0xC1 and its capital at
  // 0xE1, the reverse of the order in Unicode.
  const std::vector<Case> cases = {
      {Charset::Cp866, 0x80, 0x0410},     {Charset::Cp866, 0xEF, 0x044F},
      {Charset::Cp866, 0xF1, 0x0451},     {Charset::Cp866, 0xF5, 0x0457},
      {Charset::Cp437, 0x81, 0x00FC},     {Charset::Cp437, 0xE0, 0x03B1},
      {Charset::Cp850, 0x9A, 0x00DC},     {Charset::Cp850, 0xB5, 0x00C1},
      {Charset::Cp1251, 0xC0, 0x0410},    {Charset::Cp1251, 0xA5, 0x0490},
      {Charset::Koi8R, 0xC1, 0x0430},     {Charset::Koi8R, 0xE1, 0x0410},
      {Charset::Koi8U, 0xA4, 0x0454},     {Charset::Koi8U, 0xBD, 0x0490},
      {Charset::Latin1, 0xE9, 0x00E9},    {Charset::Iso8859_5, 0xB0, 0x0410},
      {Charset::Iso8859_5, 0xF1, 0x0451},
  };
  for (const Case& c : cases) {
    size_t at = 0;
    EXPECT_EQ(DecodeCharAt(std::string(1, static_cast<char>(c.byte)), at, c.charset), c.c)
        << CharsetName(c.charset) << " " << static_cast<int>(c.byte);
  }
}

TEST(CharsetNames, ControlLinesAndIdentifiers) {
  struct Case {
    std::string line;
    bool isCharsetLine;
    Charset charset;
  };
  // The 0x01 stands in a literal of its own because a hex escape takes every hex digit after it:
  // in "\x01CHRS" the C would become part of the number. The rows also show that the 0x01, the
  // space after the colon and the number after the name may each be missing.
  const std::vector<Case> cases = {
      {"\x01"
       "CHRS: CP866 2",
       true, Charset::Cp866},
      {"CHRS: KOI8-R 2", true, Charset::Koi8R},
      {"\x01"
       "CHRS: koi8-u 2",
       true, Charset::Koi8U},
      {"\x01"
       "CHRS:UTF-8 4",
       true, Charset::Utf8},
      {"\x01"
       "CHRS: IBMPC 2",
       true, Charset::Cp437},
      {"\x01"
       "CHRS: LATIN-1 2",
       true, Charset::Latin1},
      {"\x01"
       "CHRS: ISO-8859-5 2",
       true, Charset::Iso8859_5},
      {"\x01"
       "CHRS: CP1251 2",
       true, Charset::Cp1251},
      {"\x01"
       "CHARSET: CP850",
       true, Charset::Cp850},
      {"\x01"
       "CHRS: EBCDIC 2",
       true, Charset::Cp866},
      {"\x01"
       "CHRS:",
       true, Charset::Cp866},
      {"\x01"
       "CHRSX: UTF-8 4",
       false, Charset::Cp866},
      {"\x01"
       "MSGID: 2:5020/1 12345678",
       false, Charset::Cp866},
      {"CHRS", false, Charset::Cp866},
  };
  for (const Case& c : cases) {
    // Rows with an unknown name, no name or another kind of line all end with Cp866, the value set
    // here. The result tells them apart: "CHRS: EBCDIC 2" is still a charset line, "CHRSX: UTF-8
    // 4" is not.
    Charset charset = Charset::Cp866;
    EXPECT_EQ(CharsetOfControlLine(c.line, charset), c.isCharsetLine) << c.line;
    EXPECT_EQ(charset, c.charset) << c.line;
  }
}

TEST(Utf8, ValidityTable) {
  struct Case {
    std::string text;
    bool valid;
  };
  // Bit arithmetic alone would accept the rejected forms: C0 AF works out to 0x2F, a plain slash,
  // ED A0 80 to U+D800 and F4 90 80 80 to U+110000.
  const std::vector<Case> cases = {
      {"", true},
      {"plain", true},
      {"\xd0\x9f\xd0\xb0", true},
      {"\xe2\x82\xac", true},
      {"\xf0\x9f\x98\x80", true},
      {"\xd0", false},                  // cut short
      {"\xc0\xaf", false},              // overlong
      {"\xe0\x80\xaf", false},          // overlong
      {"\xed\xa0\x80", false},          // a surrogate
      {"\xf4\x90\x80\x80", false},      // beyond U+10FFFF
      {"\x8f\xa0\xa2\xa5\xab", false},  // CP866
      {"\xbf", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
}

TEST(Utf8, CutsWholeCharacters) {
  const std::string pavel = "\xd0\x9f\xd0\xb0\xd0\xb2";  // 6 bytes, 3 letters
  // The limit counts bytes. Five would split the third letter, which takes bytes 5 and 6, so the
  // cut falls back to 4; in CP866 each byte is a character and the cut stays at 5.
  EXPECT_EQ(CutTextIn(pavel, 5, Charset::Utf8), "\xd0\x9f\xd0\xb0");
  EXPECT_EQ(CutTextIn(pavel, 4, Charset::Utf8), "\xd0\x9f\xd0\xb0");
  EXPECT_EQ(CutTextIn(pavel, 5, Charset::Cp866), pavel.substr(0, 5));
  EXPECT_EQ(CutTextIn(pavel, 6, Charset::Utf8), pavel);
}

TEST(FoldCase, LettersOfEachScript) {
  struct Case {
    char32_t lower;
    char32_t upper;
  };
  // The distance between the cases is not constant: 0x0430 folds down by 0x20, 0x0451 by 0x50,
  // 0x04C2 by 1, and 0x00FF goes up to 0x0178. Final sigma, 0x03C2, folds to the ordinary capital
  // sigma.
  const std::vector<Case> cases = {
      {U'a', U'A'},     {U'z', U'Z'},     {0x00E0, 0x00C0}, {0x00FE, 0x00DE}, {0x00FF, 0x0178},
      {0x03B1, 0x0391}, {0x03C9, 0x03A9}, {0x03C2, 0x03A3}, {0x03AC, 0x0386}, {0x03AF, 0x038A},
      {0x03CC, 0x038C}, {0x03CE, 0x038F}, {0x0430, 0x0410}, {0x044F, 0x042F}, {0x0451, 0x0401},
      {0x0457, 0x0407}, {0x045E, 0x040E}, {0x0491, 0x0490}, {0x04C2, 0x04C1}, {0x04CF, 0x04C0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FoldCase(c.lower), c.upper) << std::hex << static_cast<uint32_t>(c.lower);
    // A capital folds to itself, so text that is already folded can be folded again without
    // change.
    EXPECT_EQ(FoldCase(c.upper), c.upper) << std::hex << static_cast<uint32_t>(c.upper);
  }
  // 0x00F7 is the division sign amid the small Latin letters; taking off 0x20 as for its
  // neighbours would turn it into the multiplication sign 0x00D7. Sharp s, 0x00DF, has no simple
  // one-character capital.
  for (char32_t same : {U'1', U'*', U'?', char32_t{0x00F7}, char32_t{0x00DF}, char32_t{0x2550}}) {
    EXPECT_EQ(FoldCase(same), same) << std::hex << static_cast<uint32_t>(same);
  }
}

// The same Greek name in CP437 and UTF-8 folds alike.
TEST(FoldedText, SameNameInTwoCharsets) {
  // The CP437 text has a small alpha and the UTF-8 text a capital one, so they match only if each
  // is decoded by its own charset before folding.
  EXPECT_EQ(FoldedText("\xe0\xe1\xe2", Charset::Cp437),  // CP437 alpha, sharp s, Gamma
            FoldedText("\xce\x91\xc3\x9f\xce\x93", Charset::Utf8));
  EXPECT_FALSE(FoldedText("abc", Charset::Utf8) == FoldedText("abcd", Charset::Utf8));
}

TEST(TextToUtf8, ConvertsAndEscapesControls) {
  EXPECT_EQ(TextToUtf8("\x8f\xa0\xa2\xa5\xab", Charset::Cp866, true),
            "\xd0\x9f\xd0\xb0\xd0\xb2\xd0\xb5\xd0\xbb");
  // Only the control bytes are replaced: ESC becomes the four characters \x1B, and the "[2J" after
  // it stays as ordinary text. The last argument asks for this; with false, the tab below passes
  // through.
  EXPECT_EQ(TextToUtf8("a\x1b[2Jb\x7f", Charset::Latin1, true), "a\\x1B[2Jb\\x7F");
  // Bytes 0x80 to 0x9F are control characters in Latin-1 too, so the escape is not limited to
  // ASCII controls.
  EXPECT_EQ(TextToUtf8("\x85", Charset::Latin1, true), "\\x85");
  EXPECT_EQ(TextToUtf8("a\tb", Charset::Latin1, false), "a\tb");
  // Broken UTF-8 shows as the CP866 it most likely is.
  EXPECT_EQ(TextToUtf8("\x8f\xa0", Charset::Utf8, true), "\xd0\x9f\xd0\xb0");
}

TEST(UpperCaseIn, EachCharsetKeepsItsBytes) {
  EXPECT_EQ(UpperCaseIn("\xd0\xbf\xd0\xb0 ab", Charset::Utf8), "\xd0\x9f\xd0\x90 AB");
  // KOI8-R has its capitals 0x20 above the small letters, so upper case raises these bytes where
  // ASCII would lower them.
  EXPECT_EQ(UpperCaseIn("\xd0\xc1", Charset::Koi8R), "\xf0\xe1");
  // CP866 keeps the reader's own table: 0xF1 to 0xF0, 0xF5 left alone.
  EXPECT_EQ(UpperCaseIn("\xa0\xf1\xf5", Charset::Cp866), "\x80\xf0\xf5");
  // Latin-1's y with diaeresis has no upper case in Latin-1.
  EXPECT_EQ(UpperCaseIn("\xff\xe9", Charset::Latin1), "\xff\xc9");
  // A sequence cut short at the end is copied as it is, and the letters before it are still
  // raised.
  EXPECT_EQ(UpperCaseIn("a\xd0", Charset::Utf8), "A\xd0");
}

}  // namespace
}  // namespace qf
