#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_text_base.h"

namespace qf::test {
namespace {

const std::string Pid = Soh("PID: QF 1.07\r");
const std::string Body = "Hello\rworld\r";

// The end is exclusive. The MSGID line has 15 characters plus CR LF and covers 0 to 17; the first
// INTL line has 7 plus CR and ends at 25. The second search wants a line before the one just
// found, so it must start again from the beginning.
TEST(FindControlLine, FindsTheFirstMatchAndItsExtent) {
  MemoryTextBase base(Soh("MSGID: 2:1/1 1\r\n") + Soh("INTL a\r") + Soh("INTL b\r") + Body);
  std::string line;
  ASSERT_TRUE(base.FindControlLine(Soh("INTL"), line));
  EXPECT_EQ(line, Soh("INTL a"));
  EXPECT_EQ(base.FoundLineStart, 17);
  EXPECT_EQ(base.FoundLineEnd, 25);
  ASSERT_TRUE(base.FindControlLine(Soh("MSGID:"), line));
  EXPECT_EQ(base.FoundLineStart, 0);
  EXPECT_EQ(base.FoundLineEnd, 17) << "the LF after the CR belongs to the line";
}

TEST(FindControlLine, SearchesTheBodyAndComparesCase) {
  MemoryTextBase base(Pid + "text\r" + Soh("Via x\r"));
  std::string line;
  EXPECT_TRUE(base.FindControlLine(Soh("Via"), line));
  EXPECT_EQ(line, Soh("Via x"));
  EXPECT_FALSE(base.FindControlLine(Soh("VIA"), line));
}

// A failed search still overwrites the caller's string, so callers must go by the returned bool.
TEST(FindControlLine, WithoutMatchGivesTheLastLineRead) {
  MemoryTextBase base(Pid + "first\rlast");
  std::string line;
  EXPECT_FALSE(base.FindControlLine(Soh("MSGID:"), line));
  EXPECT_EQ(line, "last");
  EXPECT_TRUE(base.TextAtEnd());

  MemoryTextBase empty;
  line = "old";
  EXPECT_FALSE(empty.FindControlLine(Soh("MSGID:"), line));
  EXPECT_EQ(line, "");
}

// The line has 8 + 400 = 408 characters. The caller gets 254, yet FoundLineEnd is 409, behind the
// CR: an end taken from the cut copy would point into the middle of the line.
TEST(FindControlLine, CutsTheFoundLineTo254) {
  std::string longLine = Soh("MSGID: ") + std::string(400, '7');
  MemoryTextBase base(longLine + "\r" + Body);
  std::string line;
  ASSERT_TRUE(base.FindControlLine(Soh("MSGID:"), line));
  EXPECT_EQ(line, longLine.substr(0, 254));
  EXPECT_EQ(base.FoundLineEnd, static_cast<int32_t>(longLine.size() + 1));
}

TEST(FindControlLineView, GivesWhatTheStringFormGivesAndWhereItEnds) {
  const std::string longLine = Soh("MSGID: ") + std::string(400, '7');
  const struct {
    const char* name;
    std::string text;
    std::string prefix;
  } cases[] = {
      {"first line", Soh("MSGID: 2:1/1 1\r\n") + Body, Soh("MSGID")},
      {"in the body", Pid + "text\r" + Soh("Via x\r"), Soh("Via")},
      {"cut to 254", longLine + "\r" + Body, Soh("MSGID:")},
      {"no match", Pid + "first\rlast", Soh("MSGID:")},
      {"empty text", "", Soh("MSGID:")},
      {"prefix up to a zero byte", Pid + Body, Soh("PID") + std::string(1, '\0') + "x"},
  };
  for (const auto& c : cases) {
    MemoryTextBase byString(c.text);
    MemoryTextBase byView(c.text);
    std::string line = "old";
    std::string_view view;
    const bool found = byString.FindControlLine(c.prefix, line);
    EXPECT_EQ(byView.FindControlLineView(c.prefix, view), found) << c.name;
    EXPECT_EQ(std::string(view), line) << c.name;
    EXPECT_EQ(byView.TextPosition(), byString.TextPosition()) << c.name;
    if (found) {
      EXPECT_EQ(byView.FoundLineStart, byString.FoundLineStart) << c.name;
      EXPECT_EQ(byView.FoundLineEnd, byString.FoundLineEnd) << c.name;
    }
  }
}

// Four bytes hold three characters and the closing NUL, too few to compare the seven-character
// prefix.
TEST(FindControlLineZ, NeedsTheWholePrefixInsideTheCapacity) {
  MemoryTextBase base(Soh("MSGID: 1:1/1 2\r"));
  char buffer[4];
  EXPECT_FALSE(base.FindControlLineZ("\x01MSGID:", buffer, sizeof buffer));
  std::vector<char> big(MaxLineBuffer);
  EXPECT_TRUE(base.FindControlLineZ("\x01MSGID:", big.data(), MaxLineBuffer));
}

struct EditCase {
  std::string name;
  std::string before;
  std::string after;
};

// Also requires the text position to be at the end after the edit. The edit is a plain function
// pointer, so the lambdas passed in cannot capture.
void ExpectEdits(const std::vector<EditCase>& cases, void (*edit)(MemoryTextBase&)) {
  for (const EditCase& c : cases) {
    MemoryTextBase base(c.before);
    edit(base);
    EXPECT_EQ(base.AllText(), c.after) << c.name;
    EXPECT_TRUE(base.TextAtEnd()) << c.name;
  }
}

// The new line ends in a bare CR even where the old one had CR LF. A text with no control line
// gets the new one behind its last line, not in front of the first.
TEST(PutControlLine, ReplacesInPlaceOrAddsAtTheEndOfTheBlock) {
  const std::string line = Soh("MSGID: 2:5020/1 0000beef");
  ExpectEdits(
      {
          {"after the only control line", Pid + Body, Pid + line + "\r" + Body},
          {"no control line: at the end", Body, Body + line + "\r"},
          {"empty text", "", line + "\r"},
          {"replaced where it stood", Soh("MSGID: 1:1/1 1\r\n") + Pid + Body,
           line + "\r" + Pid + Body},
          {"longer old line, tail moved back",
           Pid + Soh("MSGID: 1:1/1 ") + std::string(300, 'f') + "\r" + Body,
           Pid + line + "\r" + Body},
          {"last line of the text replaced", Body + Soh("MSGID: 1:1/1 abcdef0123456789\r"),
           Body + line + "\r"},
          {"only the first match", Soh("MSGID: a\r") + Soh("MSGID: b\r") + Body,
           line + "\r" + Soh("MSGID: b\r") + Body},
          {"kludges after leading plain lines", "AREA:X\r" + Pid + Body,
           "AREA:X\r" + Pid + line + "\r" + Body},
      },
      [](MemoryTextBase& base) {
        base.PutControlLine(Soh("MSGID:"), Soh("MSGID: 2:5020/1 0000beef"));
      });
}

TEST(DeleteControlLine, RemovesTheLineWithItsEnd) {
  ExpectEdits(
      {
          {"middle", Pid + Soh("FMPT 5\r\n") + Body, Pid + Body},
          {"last", Body + Soh("FMPT 5"), Body},
          {"absent", Pid + Body, Pid + Body},
          {"empty", "", ""},
      },
      [](MemoryTextBase& base) { base.DeleteControlLine(Soh("FMPT")); });
}

TEST(AddControlLine, InsertsBehindTheControlLineBlock) {
  ExpectEdits(
      {
          {"behind the block", Pid + Soh("TZUTC: 0300\r") + Body,
           Pid + Soh("TZUTC: 0300\r") + Soh("CHRS: CP866 2\r") + Body},
          {"text without kludges", Body, Body + Soh("CHRS: CP866 2\r")},
          {"text of kludges only", Pid, Pid + Soh("CHRS: CP866 2\r")},
      },
      [](MemoryTextBase& base) { base.AddControlLine(Soh("CHRS: CP866 2")); });
}

// The tail is moved through a temporary stream; one larger than the size the
// stream is asked for must come through whole.
TEST(PutControlLine, MovesATailLargerThanTheTextBuffer) {
  // The 12000 lines come to 120890 bytes. The replacement has the same length as the old line,
  // while the deletion shifts the tail forward by 16 bytes.
  std::string tail;
  for (int i = 0; i < 12000; ++i) tail += "line " + std::to_string(i) + "\r";
  ASSERT_GT(tail.size(), TextBufferSize);
  MemoryTextBase base(Soh("MSGID: 1:1/1 1\r") + tail);
  base.PutControlLine(Soh("MSGID:"), Soh("MSGID: 2:2/2 2"));
  EXPECT_EQ(base.AllText(), Soh("MSGID: 2:2/2 2\r") + tail);
  base.DeleteControlLine(Soh("MSGID:"));
  EXPECT_EQ(base.AllText(), tail);
}

// Plain lines are passed over until a control line appears; the block then ends at the first line
// that is not one. AREA:X and its CR take 7 bytes and Pid 14, giving 21. Without a control line
// the scan reaches the end, 12 for Body. In the last case the blank line closes the block, so the
// later Via does not count.
TEST(BodyStart, IsThePositionBehindTheLeadingControlLines) {
  struct Case {
    std::string text;
    int32_t start;
  } cases[] = {
      {"", 0},
      {Body, static_cast<int32_t>(Body.size())},
      {Pid, static_cast<int32_t>(Pid.size())},
      {Pid + Body, static_cast<int32_t>(Pid.size())},
      {"AREA:X\r" + Pid + Body, static_cast<int32_t>(7 + Pid.size())},
      {Pid + "\r\n" + Soh("Via z\r"), static_cast<int32_t>(Pid.size())},
  };
  for (const Case& c : cases) {
    MemoryTextBase base(c.text);
    EXPECT_EQ(base.BodyStart(), c.start) << c.text;
  }
}

}  // namespace
}  // namespace qf::test
