/*
 * Checks the small text helpers: splitting into words and lines, reading and printing numbers,
 * zero-terminated buffers, ASCII lower case and the CRC step. Most take input of any shape and
 * answer bad input with a plain value such as 0 or an empty string. The tables therefore put
 * malformed rows next to good ones.
 */
#include "fido/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace qf {
namespace {

// Words count from 1 and each character of the delimiter string separates on its own. Word 0 and
// words past the last give "", and with no delimiters the whole text is word 1.
TEST(ExtractWordTest, CountsRunsOfNonDelimiters) {
  struct {
    int n;
    const char* text;
    const char* delimiters;
    const char* word;
  } cases[] = {
      {2, ",,a,,b", ",", "b"},    {3, ",,a,,b", ",", ""},
      {1, ",,a,,b", ",", "a"},    {1, "  to sysop", " ", "to"},
      {2, "1:2/3.4", ":/.", "2"}, {4, "1:2/3", ":/.", ""},
      {1, "", ",", ""},           {0, "a", ",", ""},
      {1, "abc", "", "abc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractWord(c.n, c.text, c.delimiters), c.word) << c.n << " of " << c.text;
  }
}

// Lines of every length around the steps a search may take, ended by CR, a
// zero byte, both or the end of the text, against a plain scan.
TEST(LineEndOfTest, FirstCrOrZeroByteAtOrAfterTheStart) {
  // A start beyond the text comes back unchanged, since the loop never runs; LineEndOf must do the
  // same for text.size() + 5.
  const auto plainScan = [](const std::string& text, size_t from) {
    size_t end = from;
    while (end < text.size() && text[end] != '\r' && text[end] != '\0') ++end;
    return end;
  };
  for (size_t length : {0, 1, 255, 256, 257, 511, 512, 513, 1000}) {
    for (const std::string& ending :
         {std::string("\r"), std::string(1, '\0'), std::string("\0\r", 2), std::string("\r\0", 2),
          std::string()}) {
      const std::string text = "ab\r" + std::string(length, 'x') + ending + "tail\r";
      // The prefix "ab\r" takes three bytes, so 3 is the first x and 3 + length is the ending
      // itself, where the answer is the start. With an empty ending the search runs on to the CR
      // after "tail".
      for (size_t from :
           {size_t{0}, size_t{3}, size_t{4}, size_t{3} + length, text.size(), text.size() + 5}) {
        EXPECT_EQ(LineEndOf(text, from), plainScan(text, from))
            << length << " bytes, ending " << ending.size() << ", from " << from;
      }
    }
  }
  EXPECT_EQ(LineEndOf(std::string(5000, '\0'), 4000), 4000u);
  EXPECT_EQ(LineEndOf(std::string(5000, 'y'), 10), 5000u);
}

// Only spaces may come first, then one sign, then digits to the very end. A refused text gives 0,
// the same as "0", so a caller cannot tell the two apart. The range check includes the sign:
// 2147483648 is refused and -2147483648 is read.
TEST(ParseNumberTest, DecimalOrDollarHexFittingThirtyTwoBits) {
  struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"  +12", 12},
      {"-1", -1},
      {"$FF", 255},
      {"$ff", 255},
      {"-$10", -16},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"$7FFFFFFF", INT32_MAX},
      {"2147483648", 0},
      {"$80000000", 0},
      {"99999999999999999999", 0},
      {"", 0},
      {"+", 0},
      {"$", 0},
      {"-", 0},
      {"5.6", 0},
      {"12 ", 0},
      {"\t5", 0},
      {"1$2", 0},
      {"$G", 0},
      {"--1", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseNumber(c.text), c.value) << '"' << c.text << '"';

  // The 16-bit form keeps the low 16 bits as a signed number: 70000 - 65536 is 4464, and 65535
  // becomes -1.
  EXPECT_EQ(ParseNumber16("70000"), 4464);
  EXPECT_EQ(ParseNumber16("-1"), -1);
  EXPECT_EQ(ParseNumber16("65535"), -1);
  EXPECT_EQ(ParseNumber16("5.6"), 0);
  EXPECT_EQ(ParseDecimal("123"), 123);
  EXPECT_EQ(ParseDecimal("$10"), 0);
}

TEST(TextFormsTest, DecimalHexAndPadding) {
  EXPECT_EQ(DecimalText(0), "0");
  EXPECT_EQ(DecimalText(-42), "-42");
  EXPECT_EQ(DecimalText(INT32_MIN), "-2147483648");
  EXPECT_EQ(UpperHexText8(3054), "00000BEE");
  EXPECT_EQ(UpperHexText8(static_cast<uint32_t>(-1)), "FFFFFFFF");
  EXPECT_EQ(UpperHexText8(0x0123ABCD), "0123ABCD");
  EXPECT_EQ(PadLeft("42", '0', 5), "00042");
  // The width is a minimum: longer text is returned whole, never cut.
  EXPECT_EQ(PadLeft("abcdef", ' ', 3), "abcdef");
  EXPECT_EQ(PadLeft("abc", ' ', 3), "abc");
  EXPECT_EQ(PadLeft("", 'x', 2), "xx");
  EXPECT_EQ(CutText("abcdef", 3), "abc");
  EXPECT_EQ(CutText("ab", 3), "ab");
  EXPECT_EQ(LastChars("abcdef", 2), "ef");
  EXPECT_EQ(LastChars("ab", 3), "ab");
}

TEST(ZeroTerminatedTest, ConversionsAndComparison) {
  char buffer[400];
  std::memset(buffer, 'x', 300);
  buffer[300] = 0;
  EXPECT_EQ(ZeroTerminatedLength(buffer), 300u);
  // The length is counted in full, but the conversion to a string stops at 255 characters.
  EXPECT_EQ(FromZeroTerminated(buffer), std::string(255, 'x'));

  ToZeroTerminated("abc", buffer);
  // Four bytes are compared so that the closing zero is checked as well.
  EXPECT_EQ(std::memcmp(buffer, "abc", 4), 0);
  AppendZeroTerminated(buffer, "de");
  EXPECT_EQ(std::string(buffer), "abcde");
  AppendZeroTerminated(buffer, "");
  EXPECT_EQ(FromZeroTerminated(buffer), "abcde");
  EXPECT_EQ(FromZeroTerminated(""), "");

  EXPECT_EQ(ComparePrefixZ("abc", "abd", 2), 0);
  EXPECT_EQ(ComparePrefixZ("abc", "abd", 3), 'c' - 'd');
  // A zero byte in both texts ends the comparison, so x and y after it do not count. If just one
  // text ends, its zero is compared as a byte, giving 0 - 'c' below.
  EXPECT_EQ(ComparePrefixZ("ab\0x", "ab\0y", 4), 0);
  EXPECT_EQ(ComparePrefixZ("ab", "abc", 3), -'c');
  // Bytes compare as unsigned: as a signed char 0xE0 would be negative and sort before 'a'.
  EXPECT_EQ(ComparePrefixZ("\xE0", "a", 1), 0xE0 - 'a');
  EXPECT_EQ(ComparePrefixZ("a", "b", 0), 0);
}

TEST(LowerAsciiTest, FoldsOnlyLatinCapitals) {
  EXPECT_EQ(LowerAscii('A'), 'a');
  EXPECT_EQ(LowerAscii('Z'), 'z');
  // '@' and '[' are the neighbours of A and Z, where a range off by one would show. Bytes from
  // 0x80 up stay as they are, even where a charset has capitals there.
  const uint8_t unchanged[] = {'@', '[', 'a', 'z', '0', 0x80, 0x9F, 0xF0};
  for (uint8_t c : unchanged) EXPECT_EQ(LowerAscii(c), c) << int{c};
}

// Starts from all ones and lowers each byte before the step, so names that differ only in ASCII
// case get the same value.
uint32_t NameChecksum(const std::string& name) {
  uint32_t value = 0xFFFFFFFF;
  for (char c : name) value = CrcStep(LowerAscii(static_cast<uint8_t>(c)), value);
  return value;
}

TEST(CrcStepTest, IsTheReflectedIeeeCrc) {
  EXPECT_EQ(CrcStep(0, 0), 0u);
  // From a value of 0 the step gives the CRC table entry of the byte itself, here entry 1.
  EXPECT_EQ(CrcStep(1, 0), 0x77073096u);
  // The usual CRC-32 check value, with the final inversion the name checksum leaves out.
  EXPECT_EQ(~NameChecksum("123456789"), 0xCBF43926u);
  EXPECT_EQ(NameChecksum("abc"), 0xCADBBE3Du);
  EXPECT_EQ(NameChecksum("ABC"), 0xCADBBE3Du);
}

}  // namespace
}  // namespace qf
