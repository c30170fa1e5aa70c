// Bases written by an independent implementation of the format, each with a
// dump of what it holds: every message must read back as dumped.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fido/address.h"
#include "fido/coding.h"
#include "msgbase/squish/squish_base.h"
#include "squish/squish_test_support.h"

namespace qf::test {
namespace {

// One line of the dump: a flat object of strings and numbers. Strings come
// back as bytes, one per character (the dump writes byte b as U+00bb).
using DumpObject = std::map<std::string, std::string>;

// Reads one flat object from left to right with a single index i shared by the helpers. Numbers
// are kept as their text, so {"msgnum": 3, "to": "Al"} gives "3" and "Al", and all comparisons are
// between strings. Wrong punctuation answers false; a line that ends too early can make at() throw
// instead, which GoogleTest reports as a failed test.
bool ParseDumpLine(const std::string& line, DumpObject& object) {
  size_t i = 0;
  auto skip = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  };
  // Expects i on the opening quote and leaves it just behind the closing one.
  auto parseString = [&](std::string& out) {
    if (line[i] != '"') return false;
    ++i;
    while (i < line.size() && line[i] != '"') {
      char c = line[i++];
      if (c != '\\') {
        out += c;
        continue;
      }
      char e = line.at(i++);
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          unsigned code = std::stoul(line.substr(i, 4), nullptr, 16);
          i += 4;
          if (code > 0xFF) return false;
          out += static_cast<char>(code);
          break;
        }
        // A quote, a backslash or a slash behind a backslash stands for itself.
        default:
          out += e;
      }
    }
    ++i;
    return true;
  };
  skip();
  if (line.at(i++) != '{') return false;
  for (;;) {
    skip();
    // Reached at the start and after each pair, so an empty object is accepted too.
    if (line.at(i) == '}') return true;
    std::string key;
    if (!parseString(key)) return false;
    skip();
    if (line.at(i++) != ':') return false;
    skip();
    std::string value;
    if (line.at(i) == '"') {
      if (!parseString(value)) return false;
    } else {
      while (i < line.size() && line[i] != ',' && line[i] != '}') value += line[i++];
    }
    object[key] = value;
    skip();
    if (line.at(i) == ',') ++i;
  }
}

// Gives the form of the dump's attr values once UpperHex has raised their digits, for example
// 0x00020000.
std::string HexWord(uint32_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

std::string IsoDate(const MsgDateTime& dt) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", dt.Year, dt.Month, dt.Day,
                dt.Hour, dt.Minute, dt.Second);
  return text;
}

// The dump shows the control byte SOH as the two characters ^A, so loaded control text is
// converted before it is compared.
std::string Carets(const std::string& control) {
  std::string out;
  for (char c : control) out += c == SOH ? std::string("^A") : std::string(1, c);
  return out;
}

std::string FixtureDir() { return SharedDir() + "/fixtures/squish"; }

// Answers the base names without extension, reused.sqd giving "reused", and an empty list if the
// folder is missing, which SetUp then handles.
std::vector<std::string> FixtureNames() {
  std::vector<std::string> names;
  if (!FileIsThere(FixtureDir())) return names;
  for (const std::string& file : ListFolder(FixtureDir())) {
    if (file.size() > 4 && file.ends_with(".sqd")) names.push_back(file.substr(0, file.size() - 4));
  }
  return names;
}

// Works on real files: a fixture is copied to a temporary folder, opened there and walked beside
// its dump. The dump's first line describes the base and line n describes message n. The originals
// are only read, so they can serve as the reference afterwards.
class SquishFixtureTest : public SquishTestOn<DiskFolder> {
 protected:
  void SetUp() override {
    SquishTestOn<DiskFolder>::SetUp();
    names_ = FixtureNames();
    if (names_.empty()) {
      // Missing fixtures are a failure under CI, where a skip could go unnoticed, and only a skip
      // elsewhere. Either way the test body does not run.
      if (RunningUnderCi()) FAIL() << "no Squish fixtures in " << FixtureDir();
      GTEST_SKIP() << "no Squish fixtures in " << FixtureDir();
    }
  }

  // The fixture's files copied into the temporary folder (the base is opened
  // for writing); answers its base path.
  std::string CopyFixture(const std::string& name) {
    // A file the fixture lacks is passed over, so a base without an .sql file can be used as well.
    for (const char* ext : {".sqd", ".sqi", ".sql"}) {
      std::string from = FixtureDir() + "/" + name + ext;
      if (FileIsThere(from)) WriteFileBytes(temp_ / (name + ext), ReadFileBytes(from));
    }
    return temp_.path() + "/" + name;
  }

  std::vector<DumpObject> Dump(const std::string& name) {
    std::vector<DumpObject> lines;
    std::string text = ReadFileBytes(FixtureDir() + "/" + name + ".jsonl");
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      // The last line may lack its newline; it then runs to the end of the text, and start moves
      // past the end and stops the loop.
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      start = end + 1;
      if (line.empty()) continue;
      DumpObject object;
      // EXPECT, because ASSERT cannot be used in a function that returns a value. A line that
      // fails to parse is still added, so the following lines keep their message numbers.
      EXPECT_TRUE(ParseDumpLine(line, object)) << line.substr(0, 80);
      lines.push_back(object);
    }
    return lines;
  }

  // Walks the base and compares every message with its dump line.
  void CompareWithDump(const std::string& path, const std::vector<DumpObject>& dump) {
    ASSERT_FALSE(dump.empty());
    SquishBase base;
    ASSERT_TRUE(base.OpenArea(path)) << base.Status;
    EXPECT_EQ(DecimalOf(base.MessageCount()), dump[0].at("num_msg"));
    EXPECT_EQ(DecimalOf(static_cast<int32_t>(base.BaseHeader.HighMsg)), dump[0].at("high_msg"));
    EXPECT_EQ(DecimalOf(static_cast<int32_t>(base.BaseHeader.HighWater)), dump[0].at("high_water"));
    // Starts at 1 because dump[0] holds the counts of the base. From here n is both the message
    // number and the index of its dump line.
    size_t n = 1;
    base.SeekFrom(1);
    for (; base.IsPositioned(); base.StepForward(), ++n) {
      // Has to come before dump[n] is read, as a base with extra messages would otherwise index
      // past the end.
      ASSERT_LT(n, dump.size()) << "more messages than dumped";
      const DumpObject& m = dump[n];
      SCOPED_TRACE("message " + m.at("msgnum"));
      EXPECT_EQ(DecimalOf(static_cast<int32_t>(n)), m.at("msgnum"));
      // The position and the unique id are separate: in the reused base, message 11 has id 41.
      EXPECT_EQ(DecimalOf(base.CurrentNum), m.at("umsgid"));
      ASSERT_TRUE(base.LoadMessage()) << base.Status;
      EXPECT_EQ(HexWord(base.MsgHdr.MsgAttr), UpperHex(m.at("attr")));
      // Goes through the attribute flags one bit at a time. A flag without a Squish counterpart
      // maps to 0 and must read as not set, whatever the stored bits are.
      for (uint32_t flag = 1; flag <= UpdateRequestAttr; flag <<= 1) {
        uint32_t bit = MapSquishAttribute(flag);
        EXPECT_EQ(base.TestAttribute(flag), bit != 0 && (base.MsgHdr.MsgAttr & bit) != 0);
      }
      EXPECT_EQ(base.GetFromName(), m.at("from"));
      EXPECT_EQ(base.GetToName(), m.at("to"));
      EXPECT_EQ(base.GetSubject(), m.at("subj"));
      FidoAddress orig;
      FidoAddress dest;
      base.GetBothAddresses(orig, dest);
      EXPECT_EQ(FormatAddress4D(orig), m.at("orig"));
      EXPECT_EQ(FormatAddress4D(dest), m.at("dest"));
      // The addresses are checked once more from the raw header, so that an error in either way of
      // reading them shows.
      EXPECT_EQ(FormatAddress4D(FromSquishAddress(base.MsgHdr.OrigAddr)), m.at("orig"));
      EXPECT_EQ(FormatAddress4D(FromSquishAddress(base.MsgHdr.DestAddr)), m.at("dest"));
      MsgDateTime written;
      MsgDateTime arrived;
      base.GetWrittenDate(written);
      base.GetArrivedDate(arrived);
      EXPECT_EQ(IsoDate(written), m.at("date_written"));
      EXPECT_EQ(IsoDate(arrived), m.at("date_arrived"));
      EXPECT_EQ(DecodeTextField(base.MsgHdr.DateText.data(), base.MsgHdr.DateText.size()),
                m.at("ftsc_date"));

      std::string text = LoadedText(base);
      size_t bodyStart = 0;
      std::string control;
      // Splits the loaded text at the first line that does not begin with SOH. The carriage return
      // of each control line is dropped: "\x01MSGID: 1\rHi\r" gives the control text "\x01MSGID:
      // 1" and the body "Hi\r".
      while (bodyStart < text.size() && text[bodyStart] == SOH) {
        size_t end = text.find('\r', bodyStart);
        control += text.substr(bodyStart, end - bodyStart);
        bodyStart = end + 1;
      }
      EXPECT_EQ(Carets(control), m.at("ctrl"));
      EXPECT_EQ(text.substr(bodyStart), m.at("text"));
      EXPECT_EQ(DecimalOf(static_cast<int32_t>(base.CurFrame.ControlLength)), m.at("ctrl_get_len"));
      // What remains of MsgLength after the message header and the control part is the stored
      // length of the text.
      EXPECT_EQ(DecimalOf(static_cast<int32_t>(base.CurFrame.MsgLength - SquishMsgHeaderSize -
                                               base.CurFrame.ControlLength)),
                m.at("text_raw_len"));
      base.ReleaseMessage();
    }
    // The loop ends with n one past the last message, which equals the number of dump lines when
    // every one was matched.
    EXPECT_EQ(n, dump.size()) << "fewer messages than dumped";
  }

  static std::string DecimalOf(int32_t value) { return std::to_string(value); }
  static std::string UpperHex(std::string text) {
    // Starts behind the "0x", whose x has to stay small to match HexWord.
    for (size_t i = 2; i < text.size(); ++i) text[i] = static_cast<char>(std::toupper(text[i]));
    return text;
  }

  std::vector<std::string> names_;
};

TEST_F(SquishFixtureTest, EveryMessageReadsAsDumped) {
  for (const std::string& name : names_) {
    SCOPED_TRACE(name);
    std::string path = CopyFixture(name);
    CompareWithDump(path, Dump(name));
    // Reading changes nothing on disk.
    EXPECT_EQ(ReadFileBytes(path + ".sqd"), ReadFileBytes(FixtureDir() + "/" + name + ".sqd"));
    // The base is local to CompareWithDump and already destroyed here, so a write made while
    // closing would show as well.
    EXPECT_EQ(ReadFileBytes(path + ".sqi"), ReadFileBytes(FixtureDir() + "/" + name + ".sqi"));
  }
}

TEST_F(SquishFixtureTest, ForeignFreeChainTakesOurMessages) {
  if (!FileIsThere(FixtureDir() + "/reused.sqd")) GTEST_SKIP() << "no reused fixture";
  std::string path = CopyFixture("reused");
  std::vector<DumpObject> dump = Dump("reused");
  std::string sqd = ReadFileBytes(path + ".sqd");
  uint32_t firstFree = Le32(sqd, FirstFreeAt);
  // Without a free frame the new message would simply be appended, and the test would say nothing
  // about the foreign chain.
  ASSERT_NE(firstFree, 0u);
  {
    SquishBase base;
    ASSERT_TRUE(base.OpenArea(path));
    EXPECT_EQ(AddMessage(base, "Newcomer", "\x01MSGID: 2:5020/1 0000abcd\rshort\r"), 41);
  }
  std::string after = ReadFileBytes(path + ".sqd");
  EXPECT_EQ(after.size(), sqd.size()) << "the message went into a free frame";
  std::vector<uint32_t> offsets = IndexOffsets(ReadFileBytes(path + ".sqi"));
  ASSERT_EQ(offsets.size(), 11u);
  EXPECT_EQ(offsets.back(), firstFree);
  // Type 0 marks a frame in use, so the frame has left the free state it had before.
  EXPECT_EQ(FrameAt(after, firstFree).Type, 0);

  // The ten older messages read as before, the new one behind them.
  dump[0]["num_msg"] = "11";
  dump[0]["high_msg"] = "11";
  // The two lengths are each one byte more than the text they belong to: the control line has 25
  // bytes and is stored as 26, "short\r" has 6 and is stored as 7.
  dump.push_back(DumpObject{{"msgnum", "11"},
                            {"umsgid", "41"},
                            {"attr", "0x00020000"},
                            {"from", "Sender"},
                            {"to", "Newcomer"},
                            {"subj", "Hi"},
                            {"orig", "2:5020/1.0"},
                            {"dest", "0:0/0.0"},
                            {"date_written", "2024-03-09 14:30:12"},
                            {"date_arrived", "2024-03-09 14:30:12"},
                            {"ftsc_date", "09 Mar 24  14:30:12"},
                            {"ctrl", "^AMSGID: 2:5020/1 0000abcd"},
                            {"ctrl_get_len", "26"},
                            {"text", "short\r"},
                            {"text_raw_len", "7"}});
  CompareWithDump(path, dump);
}

}  // namespace
}  // namespace qf::test
