// ReadWholeLine: a line of any length, with the line ends ReadLineZ knows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgbase/memory_text_base.h"

namespace qf {
namespace {

using test::MemoryTextBase;

std::string Pattern(size_t length) {
  std::string line;
  for (size_t i = 0; i < length; ++i) line += static_cast<char>('a' + (i / 26 + i) % 26);
  return line;
}

TEST(ReadWholeLine, GivesEveryLineWholeAndMovesPastItsEnd) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
  };
  const std::string k70 = "\x01" + Pattern(69999);
  const std::string k1 = "\x01" + Pattern(999);
  const std::vector<Case> cases = {
      {"CR ends", k1 + "\r" + k70 + "\rbody\r", {k1, k70, "body"}},
      {"CR LF ends", k70 + "\r\n" + k1 + "\r\n", {k70, k1}},
      {"NUL ends", k70 + std::string(1, '\0') + "x", {k70, "x"}},
      {"no end at all", k70, {k70}},
      {"empty lines", "\r\r" + k1 + "\r", {"", "", k1}},
      {"a line of just over a chunk", Pattern(1025) + "\r\nZ", {Pattern(1025), "Z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryTextBase base(c.text);
    std::string line = "room kept";
    std::vector<std::string> lines;
    while (!base.TextAtEnd()) {
      base.ReadWholeLine(line);
      lines.push_back(line);
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(base.TextPosition(), base.TextSize());
  }
}

TEST(ReadWholeLine, AtTheEndGivesAnEmptyLine) {
  MemoryTextBase base("abc");
  std::string line = "old";
  base.SeekText(3);
  base.ReadWholeLine(line);
  EXPECT_EQ(line, "");
  EXPECT_EQ(base.TextPosition(), 3);
}

}  // namespace
}  // namespace qf
