// What a walk cannot read as a message (a *.MSG file a crash or a full disk
// left short, a name no message number reaches, a Squish frame or a JAM
// header of noise) stays where it is, never copied and never deleted, and is
// named with why in a warning of every run that meets it; the mail around it
// moves, and the run ends with status 1. --check and --dry-run say the same.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/pairs_fixture.h"

namespace qf::test {
namespace {

constexpr int LeftUnread = 1;

// Names in the texts are compared in any case: the Windows build names a
// message file as the configuration spells its folder, in upper case.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The line of the output that holds the text; "" when none does.
std::string LineWith(const std::string& output, const std::string& text) {
  const size_t at = Lower(output).find(Lower(text));
  if (at == std::string::npos) return "";
  const size_t start = output.rfind('\n', at);
  const size_t from = start == std::string::npos ? 0 : start + 1;
  const size_t end = output.find_first_of("\r\n", at);
  return output.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

int RecordsWith(const std::vector<std::string>& log, const std::string& text) {
  int count = 0;
  for (const std::string& line : log) {
    count += Lower(line).find(Lower(text)) != std::string::npos ? 1 : 0;
  }
  return count;
}

// The numbers a walk of the area is positioned on, loading nothing.
std::vector<int32_t> NumbersIn(const std::string& areaId) {
  InstallPlatformFileLayer();
  std::vector<int32_t> numbers;
  MessageBasePtr area;
  if (!OpenAreaById(area, areaId)) {
    ADD_FAILURE() << "cannot open " << areaId;
    return numbers;
  }
  for (area->SeekFrom(1); area->IsPositioned(); area->StepForward()) {
    numbers.push_back(area->CurrentNumber());
  }
  CloseAreaById(area);
  return numbers;
}

// The warning holding the text is shown, and logged, once, and the run ends
// with the status of a run that left mail unread.
void ExpectWarned(const MoverRun& run, const RunResult& r, const std::string& text) {
  EXPECT_EQ(r.exitStatus, LeftUnread) << r.output;
  const std::string line = LineWith(r.output, text);
  ASSERT_EQ(line.rfind("Warning: ", 0), 0u) << text << "\n" << r.output;
  EXPECT_EQ(RecordsWith(run.Log(), text), 1) << text;
  EXPECT_TRUE(Contains(run.Log(), "? " + line)) << line;
}

// --check lists the warning under the NETMAIL line (status 1), and a dry run
// gives it as the run does.
void ExpectCheckAndDryRunWarn(const MoverRun& run, const std::string& text) {
  const RunResult check = RunQuillfer({"--check", "quillfer.cfg"}, run.Root());
  EXPECT_EQ(check.exitStatus, LeftUnread) << check.output;
  EXPECT_EQ(LineWith(check.output, text).rfind("Warning: line ", 0), 0u) << check.output;
  const RunResult dry = RunQuillfer({"--dry-run", "quillfer.cfg"}, run.Root());
  EXPECT_EQ(dry.exitStatus, LeftUnread) << dry.output;
  EXPECT_EQ(LineWith(dry.output, text).rfind("Warning: ", 0), 0u) << dry.output;
}

const char* const MoveToOut = "NETMAIL MNETMAIL\nMOVE YES\nPRIORITY TO\nTO SYSOP,MOUT\n";

TEST(UnreadableMessages, WhatNoWalkCanReadStaysNamedAndTheMailAroundItMoves) {
  const std::string message = MsgFileBytes(MsgTo("Sysop", 9));
  struct Case {
    const char* name;
    const char* file;
    std::string bytes;
    const char* said;  // the end of the warning
  };
  const Case cases[] = {
      {"Empty", "2.msg", "", "2.msg: 0 bytes, shorter than a message header)"},
      {"ShorterThanAHeader", "2.msg", message.substr(0, HeaderSize - 1),
       "2.msg: 189 bytes, shorter than a message header)"},
      {"LeadingZeros", "007.msg", message,
       "007.msg is no message name here (its number has leading zeros; other programs may "
       "take it for message 7), left alone"},
      {"AboveTheHighestNumber", "65534.msg", message,
       "65534.msg is no message name here (message numbers end at 61439), left alone"},
      {"NumberZero", "0.msg", message,
       "0.msg is no message name here (no message has the number 0), left alone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MoverRun run;
    const std::string netmail = run.Path("netmail");
    WriteMsg(netmail, 1, MsgTo("Bob", 1));
    WriteFileBytes(netmail + "/" + c.file, c.bytes);
    WriteMsg(netmail, 3, MsgTo("Sysop", 3));
    run.Config(MoveToOut);

    ExpectWarned(run, run.Run(), c.said);
    EXPECT_EQ(ReadFileBytes(netmail + "/" + c.file), c.bytes);
    EXPECT_TRUE(FileIsThere(netmail + "/1.msg"));
    EXPECT_FALSE(FileIsThere(netmail + "/3.msg"));
    EXPECT_EQ(ToNames(run.Path("out")), (std::vector<std::string>{"Sysop"}));
    EXPECT_EQ(MsgText(MsgFile(run.Path("out"), 1)), MsgTo("Sysop", 3).Text);
    // Every run names it again, and copies nothing twice.
    ExpectWarned(run, run.Run(), c.said);
    EXPECT_EQ(ToNames(run.Path("out")), (std::vector<std::string>{"Sysop"}));
    ExpectCheckAndDryRunWarn(run, c.said);
  }
}

// A folder full of such names costs a bounded number of warnings.
TEST(UnreadableMessages, ManyNamesNoNumberReachesAreNamedUpToALimit) {
  MoverRun run;
  const std::string netmail = run.Path("netmail");
  for (int n = 1; n <= 70; ++n) WriteMsg(netmail, n, MsgTo("Bob", static_cast<uint32_t>(n)));
  for (int n = 1; n <= 70; ++n) {
    std::rename((netmail + "/" + std::to_string(n) + ".msg").c_str(),
                (netmail + "/0" + std::to_string(n) + ".msg").c_str());
  }
  run.Config(MoveToOut);
  const RunResult r = run.Run();
  EXPECT_EQ(r.exitStatus, LeftUnread) << r.output;
  EXPECT_EQ(RecordsWith(run.Log(), "is no message name here"), 64);
  ExpectWarned(run, r, "Warning: 6 more names in MNETMAIL are no message names here, left alone");
  EXPECT_EQ(MsgNumbers(netmail).size(), 70u);
}

// Other programs may read "007.msg" as message 7: a copy into the folder
// never takes that number beside it.
TEST(UnreadableMessages, ACopyNeverTakesTheNumberOfANameWithLeadingZeros) {
  MoverRun run;
  WriteMsg(run.Path("netmail"), 1, MsgTo("Sysop", 1));
  WriteFileBytes(run.Path("out/007.msg"), MsgFileBytes(MsgTo("Other", 7)));
  run.Config(MoveToOut);
  EXPECT_EQ(run.Run().exitStatus, 0);
  std::vector<std::string> names = ListFolder(run.Path("out"));
  for (std::string& name : names) name = Lower(name);
  EXPECT_EQ(names, (std::vector<std::string>{"007.msg", "8.msg"}));
}

// With last-read tracking the stored position is the last message that
// stays and could be read. A message that cannot be read is met, and named,
// by every run until a message that stays lies behind it, so it is walked
// once it is mended; nothing is copied twice meanwhile.
TEST(UnreadableMessages, TheStoredPositionPassesOneOnlyBehindAMessageThatStays) {
  MoverRun run;
  const std::string netmail = run.Path("netmail");
  const std::string out = run.Path("out");
  WriteMsg(netmail, 1, MsgTo("Bob", 1));
  WriteFileBytes(netmail + "/2.msg", "");
  WriteMsg(netmail, 3, MsgTo("Sysop", 3));
  run.Config(std::string(MoveToOut) + "USELASTREAD YES\nUSERNUMBER 1\n");
  const std::string said = "Message 2 of MNETMAIL cannot be read and is left in the area (";

  ExpectWarned(run, run.Run(), said);
  EXPECT_EQ(LastReadEntry(netmail, 1), 1);
  ExpectWarned(run, run.Run(), said);
  EXPECT_EQ(LastReadEntry(netmail, 1), 1);
  EXPECT_EQ(ToNames(out), (std::vector<std::string>{"Sysop"}));

  WriteMsg(netmail, 2, MsgTo("Sysop", 2));
  RunResult r = run.Run();
  EXPECT_EQ(r.exitStatus, 0) << r.output;
  EXPECT_EQ(ToNames(out), (std::vector<std::string>{"Sysop", "Sysop"}));
  EXPECT_EQ(MsgText(MsgFile(out, 2)), MsgTo("Sysop", 2).Text);

  // Behind a message that stays, the next run starts behind both.
  WriteFileBytes(netmail + "/4.msg", "");
  WriteMsg(netmail, 5, MsgTo("Bob", 5));
  ExpectWarned(run, run.Run(), "Message 4 of MNETMAIL cannot be read");
  EXPECT_EQ(LastReadEntry(netmail, 1), 5);
  r = run.Run();
  EXPECT_EQ(r.exitStatus, 0) << r.output;
  EXPECT_NE(r.output.find("Nothing to scan !"), std::string::npos) << r.output;
  EXPECT_EQ(MsgNumbers(netmail), (std::vector<int>{1, 4, 5}));
}

// Damage inside a message of a Squish or JAM netmail area, which the check
// of the base at open does not see or does not stop at: the message stays,
// named with what is wrong, and the base's other messages move.
struct MessageDamage {
  const char* name;
  char format;
  const char* file;  // the extension of the file damaged
  // The file's bytes, given where message 2's frame or header lies.
  void (*apply)(std::string& bytes, uint32_t at);
  const char* said;  // what the warning says is wrong, behind its "("
};

void PrintTo(const MessageDamage& d, std::ostream* os) { *os << d.name; }

const MessageDamage MessageDamages[] = {
    {"SquishFrameOfNoise", 'S', "sqd", [](std::string& b, uint32_t at) { Put32(b, at, 7); },
     "the frame at offset # of IN.SQD has no frame signature"},
    {"SquishFreeFrame", 'S', "sqd", [](std::string& b, uint32_t at) { Put16(b, at + 24, 1); },
     "the frame at offset # of IN.SQD is no message frame"},
    {"SquishRecordBeyondTheData", 'S', "sqi",
     [](std::string& b, uint32_t) { Put32(b, 12, 123456); },
     "record 2 of IN.SQI names offset 123456 beyond the end of IN.SQD"},
    {"JamHeaderOfNoise", 'J', "jhr", [](std::string& b, uint32_t at) { Put32(b, at, 7); },
     "the header at offset # of IN.JHR has no header signature"},
    {"JamTextBeyondTheTexts", 'J', "jhr",
     [](std::string& b, uint32_t at) { Put32(b, at + 60, 0x7ffffff0); },
     "the header at offset # of IN.JHR puts its text at offset 2147483632, outside IN.JDT"},
    {"JamRecordBeyondTheHeaders", 'J', "jdx",
     [](std::string& b, uint32_t) { Put32(b, 12, 123456); },
     "record 2 of IN.JDX names offset 123456 beyond the end of IN.JHR"},
};

class DamagedMessageTest : public ::testing::TestWithParam<MessageDamage> {};

TEST_P(DamagedMessageTest, StaysNamedAndTheBasesOtherMessagesMove) {
  const MessageDamage& d = GetParam();
  MoverRun run;
  const std::string areaId = std::string(1, d.format) + "IN";
  ASSERT_TRUE(AddMail(AreaIdOf(d.format, run.Path("in")), Batch({"Sysop", "Sysop", "Sysop"}, 1)));
  // The second index record holds message 2's offset at byte 12 in both formats.
  const std::string index = ReadFileBytes(run.Path(d.format == 'S' ? "in.sqi" : "in.jdx"));
  const uint32_t at = Get32(index, 12);
  const std::string file = run.Path(std::string("in.") + d.file);
  std::string bytes = ReadFileBytes(file);
  d.apply(bytes, at);
  WriteFileBytes(file, bytes);
  std::string said = d.said;
  if (const size_t mark = said.find('#'); mark != std::string::npos) {
    said.replace(mark, 1, std::to_string(at));
  }
  run.Config("NETMAIL " + areaId + "\nMOVE YES\nPRIORITY TO\nTO Sysop,Mgood\n");

  const std::string named = "Message 2 of " + areaId + " cannot be read and is left in the area (";
  ExpectCheckAndDryRunWarn(run, named + said + ")");
  ExpectWarned(run, run.Run(), named + said + ")");
  EXPECT_EQ(SubjectsOf(LoadMail(AreaIdOf('M', run.Path("good")))),
            (std::vector<std::string>{"number 1", "number 3"}));
  EXPECT_EQ(NumbersIn(AreaIdOf(d.format, run.Path("in"))), (std::vector<int32_t>{2}));
  // A Squish index is one record shorter in front of it now.
  ExpectWarned(run, run.Run(), named);
  EXPECT_EQ(SubjectsOf(LoadMail(AreaIdOf('M', run.Path("good")))),
            (std::vector<std::string>{"number 1", "number 3"}));
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedMessageTest, ::testing::ValuesIn(MessageDamages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qf::test
