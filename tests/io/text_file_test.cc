/*
 * Checks how text files are opened, read line by line, appended to, created anew and refused. The
 * tests put raw bytes into a temporary folder, go through OpenTextFile, and compare either the
 * lines read or the bytes left on disk. Open errors come back through an out parameter and are
 * mostly judged by IsMissingNameError, not by one system's numbers.
 */
#include "io/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_util.h"

namespace qf {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

std::vector<std::string> Lines(TextFile& file) {
  std::vector<std::string> lines;
  std::string line;
  while (file.ReadLine(line)) lines.push_back(line);
  return lines;
}

// A last line without a line feed still counts as a line, while a line feed at the very end starts
// no further empty one.
TEST(TextFileTest, ReadLineSplitsAtLineFeedsAndDropsTheCarriageReturn) {
  TempDir dir;
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"one\ntwo\n", {"one", "two"}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"last without end", {"last without end"}},
      {"\n\r\n", {"", ""}},
      {"a\rb\n", {"a\rb"}},
      {std::string("nul\0byte\n", 9), {std::string("nul\0byte", 8)}},
  };
  for (const Case& c : cases) {
    WriteFileBytes(dir / "cfg", c.bytes);
    auto file = OpenTextFile(dir / "cfg", TextFileMode::Read);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Lines(*file), c.lines) << c.bytes;
    EXPECT_FALSE(file->ReadFailed());
  }
}

TEST(TextFileTest, LongLinesAreCutAndTheirRestSkipped) {
  TempDir dir;
  std::string longLine(MaxTextLine + 20000, 'x');
  // The short lines on both sides show that the cut stays inside the long one: its last 20000
  // bytes are skipped up to the line feed, so "b" comes back as the third line.
  WriteFileBytes(dir / "cfg", "a\n" + longLine + "\nb\n");
  auto file = OpenTextFile(dir / "cfg", TextFileMode::Read);
  auto lines = Lines(*file);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], std::string(MaxTextLine, 'x'));
  EXPECT_EQ(lines[2], "b");
}

TEST(TextFileTest, AppendAndCreate) {
  TempDir dir;
  int error = 0;
  // Appending makes a missing file, but no missing folder.
  EXPECT_EQ(OpenTextFile(dir / "none/log", TextFileMode::AppendOrCreate, &error), nullptr);
  EXPECT_TRUE(IsMissingNameError(error));
  {
    auto first = OpenTextFile(dir / "log", TextFileMode::AppendOrCreate, &error);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(error, 0);
    // A second opener, as a second run that found the file missing too,
    // cuts nothing: both lines stay.
    auto second = OpenTextFile(dir / "log", TextFileMode::AppendOrCreate, &error);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first->Write("old\r\n"));
    EXPECT_TRUE(first->Flush());
    // Written after the other handle's flush, these 5 bytes must land at offset 5; at offset 0
    // they would replace the first line.
    EXPECT_TRUE(second->Write("new\r\n"));
    EXPECT_TRUE(second->Flush());
  }
  EXPECT_EQ(ReadFileBytes(dir / "log"), "old\r\nnew\r\n");
  {
    // The backslash and the capitals must lead to the existing log, whose 10 bytes Create
    // discards.
    auto file = OpenTextFile(dir.path() + "\\LOG", TextFileMode::Create);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->Write("fresh"));
  }
  EXPECT_EQ(ReadFileBytes(dir / "log"), "fresh");
  auto made = OpenTextFile(dir.path() + "\\QUILLFER.LOG", TextFileMode::Create);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(test::FileIsThere(dir / "quillfer.log"));
}

TEST(TextFileTest, FailuresCarryTheSystemError) {
  TempDir dir;
  int error = 0;
  EXPECT_EQ(OpenTextFile(dir / "missing", TextFileMode::Read, &error), nullptr);
  EXPECT_TRUE(IsMissingNameError(error)) << error;
  EXPECT_EQ(OpenTextFile(dir.path(), TextFileMode::Read, &error), nullptr);
  EXPECT_NE(error, 0);
  // A folder in place of a file is an error, but not a missing name.
  EXPECT_FALSE(IsMissingNameError(error)) << error;
  EXPECT_EQ(OpenTextFile(dir / "none/log", TextFileMode::Create, &error), nullptr);
  EXPECT_TRUE(IsMissingNameError(error)) << error;
}

}  // namespace
}  // namespace qf
