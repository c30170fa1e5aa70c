/*
 * Checks how a message text is read and written line by line, and how the plain text operations
 * act on the stream below. Lines end at CR or NUL, with one LF behind either counted as part of
 * the end. Reads and writes share a single text position, so the tests check where a call leaves
 * it as well as what it returns. A line too long for the caller is cut, but the position still
 * moves past the whole of it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_text_base.h"

namespace qf::test {
namespace {

// The end is tested before each read, so a trailing CR yields no extra empty line. The loop relies
// on ReadLine moving forward even when the line is empty.
std::vector<std::string> ReadAllLines(MemoryTextBase& base) {
  std::vector<std::string> lines;
  base.SeekText(0);
  while (!base.TextAtEnd()) {
    std::string line;
    base.ReadLine(line);
    lines.push_back(line);
  }
  return lines;
}

struct LineCase {
  std::string name;
  std::string text;
  std::vector<std::string> lines;
};

// Texts with a NUL need an explicit length, or the string would stop at the first one. The 7 in
// the NUL case includes the literal's own closing NUL: A ends at the first NUL, B at the second
// together with its LF, and C at the closing one.
TEST(ReadLine, SplitsTheTextAsTheLineEndsSay) {
  const std::vector<LineCase> cases = {
      {"CR LF counts as one end", std::string("A\r\nB"), {"A", "B"}},
      {"last line without CR", std::string("X\rY"), {"X", "Y"}},
      {"trailing CR adds no line", std::string("X\r"), {"X"}},
      {"NUL ends a line", std::string("A\0B\0\nC", 7), {"A", "B", "C"}},
      {"a second LF is text", std::string("A\r\n\nB\r"), {"A", "\nB"}},
      {"LF before CR is text", std::string("A\n\rB"), {"A\n", "B"}},
      {"bare LF ends nothing", std::string("A\nB"), {"A\nB"}},
      {"empty lines", std::string("\r\r\r\n"), {"", "", ""}},
      {"empty text", std::string(), {}},
  };
  for (const LineCase& c : cases) {
    MemoryTextBase base(c.text);
    EXPECT_EQ(ReadAllLines(base), c.lines) << c.name;
    EXPECT_TRUE(base.TextAtEnd()) << c.name;
    EXPECT_EQ(base.TextPosition(), static_cast<int32_t>(c.text.size())) << c.name;
  }
}

TEST(ReadLine, OnEmptyTextYieldsEmptyLine) {
  MemoryTextBase base;
  std::string line = "old";
  base.ReadLine(line);
  EXPECT_EQ(line, "");
  EXPECT_TRUE(base.TextAtEnd());
}

TEST(ReadLine, CutsAt255ButMovesPastTheLine) {
  MemoryTextBase base(std::string(300, 'x') + "\rnext");
  std::string line;
  base.ReadLine(line);
  EXPECT_EQ(line, std::string(255, 'x'));
  base.ReadLine(line);
  EXPECT_EQ(line, "next");
}

// Capacity counts the closing NUL, so 4 keeps ABC. The position still goes to 8, behind the seven
// letters and the CR. With capacity 1 no character fits, yet the line is consumed.
TEST(ReadLineZ, SmallCapacityKeepsTheFirstBytesAndSkipsTheRest) {
  MemoryTextBase base("ABCDEFG\rH");
  char buffer[8] = "zzzzzzz";
  base.ReadLineZ(buffer, 4);
  EXPECT_STREQ(buffer, "ABC");
  EXPECT_EQ(base.TextPosition(), 8);
  base.ReadLineZ(buffer, 1);
  EXPECT_STREQ(buffer, "");
  EXPECT_TRUE(base.TextAtEnd());
}

TEST(ReadLineZ, ReadsLinesLongerThanOneChunk) {
  std::string longLine;
  for (int i = 0; i < 3000; ++i) longLine.push_back(static_cast<char>('a' + i % 26));
  MemoryTextBase base(longLine + "\r\nZ");
  std::vector<char> buffer(MaxLineBuffer);
  base.ReadLineZ(buffer.data(), MaxLineBuffer);
  EXPECT_EQ(std::string(buffer.data()), longLine);
  EXPECT_EQ(base.TextPosition(), 3002);
  base.ReadLineZ(buffer.data(), MaxLineBuffer);
  EXPECT_STREQ(buffer.data(), "Z");
}

// The CR is the last byte of a 1024-byte chunk and its LF the first of the
// next one; the LF still belongs to the line end.
TEST(ReadLineZ, TakesTheLfBehindAChunkBorder) {
  // With 1023 the CR is at offset 1023 and the LF at 1024, across the first border; 2047 does the
  // same at the second. 1022 and 1024 keep the pair within one chunk, on either side of the
  // border.
  for (size_t length : {1022u, 1023u, 1024u, 2047u}) {
    MemoryTextBase base(std::string(length, 'q') + "\r\nW");
    std::vector<char> buffer(MaxLineBuffer);
    base.ReadLineZ(buffer.data(), MaxLineBuffer);
    EXPECT_EQ(std::string(buffer.data()).size(), length);
    EXPECT_EQ(base.TextPosition(), static_cast<int32_t>(length + 2)) << length;
  }
}

TEST(ReadLineZ, StartsAtTheCurrentPosition) {
  MemoryTextBase base("one\rtwo\rthree");
  base.SeekText(4);
  char buffer[16];
  base.ReadLineZ(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "two");
  EXPECT_EQ(base.TextPosition(), 8);
}

// Writing replaces bytes and does not insert: the three bytes of ab and its CR take the place of
// 234. To append, the caller first seeks to TextSize.
TEST(WriteLine, WritesOneCrAndOverwritesInTheMiddle) {
  MemoryTextBase base("0123456789");
  base.SeekText(2);
  base.WriteLine("ab");
  EXPECT_EQ(base.AllText(), "01ab\r56789");
  EXPECT_EQ(base.TextPosition(), 5);
  base.SeekText(base.TextSize());
  base.WriteLineZ("end");
  EXPECT_EQ(base.AllText(), "01ab\r56789end\r");
}

TEST(TextOperations, GoStraightToTheStream) {
  MemoryTextBase base("hello world");
  EXPECT_EQ(base.TextSize(), 11);
  EXPECT_EQ(base.TextStream(), base.Text.get());
  char bytes[5];
  base.SeekText(6);
  base.ReadText(bytes, 5);
  EXPECT_EQ(std::string(bytes, 5), "world");
  EXPECT_TRUE(base.TextAtEnd());
  // TruncateText cuts at the current position, so the seek must come first. The write then goes on
  // from the cut.
  base.SeekText(5);
  base.TruncateText();
  base.WriteText("!", 1);
  EXPECT_EQ(base.AllText(), "hello!");
}

TEST(TextOnStream, ReadsAStreamItDoesNotOwn) {
  MemoryStream stream;
  stream.Write("first\r\nsecond", 13);
  stream.Seek(0);
  {
    // The inner block destroys the reader before the stream is checked. Position 7 lies behind
    // first and its CR LF.
    TextOnStream reader(stream);
    std::string line;
    reader.ReadLine(line);
    EXPECT_EQ(line, "first");
    EXPECT_EQ(reader.TextPosition(), 7);
  }
  // Still alive and still where the reader left it.
  EXPECT_EQ(stream.Position(), 7);
  EXPECT_EQ(stream.Size(), 13);
}

}  // namespace
}  // namespace qf::test
