// The mover over JAM netmail areas as other programs leave them: a message
// killed the standard way between runs, a base rebuilt with new numbers and
// a base without its last-read file.
#include <filesystem>

#include "app/pairs_fixture.h"

namespace qf::test {
namespace {

// Little-endian words of the JAM files, read and written here without the
// format code.
uint32_t Word32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes.at(at + i));
  return v;
}

void SetWord32(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<char>(v >> (8 * i));
}

constexpr size_t ActiveMsgsAt = 12;
constexpr size_t BaseMsgNumAt = 20;
constexpr size_t MessageNumberAt = 48;
constexpr size_t AttributeAt = 52;
constexpr uint32_t DeletedBit = 0x80000000;

// A JAM netmail area "netmail" routed into the *.MSG folder "out".
class JamScenario {
 public:
  std::string Base() const { return run.Path("netmail"); }
  std::string SourceId() const { return AreaIdOf('J', Base()); }
  std::string CopiesId() const { return AreaIdOf('M', run.Path("out")); }
  std::vector<int32_t> Numbers() const {
    std::vector<int32_t> numbers;
    for (const Mail& m : LoadMail(SourceId())) numbers.push_back(m.Number);
    return numbers;
  }

  // The first run over [Bob, Sysop, Bob, Bob, Bob] stops at message 5.
  void FirstRun() {
    ASSERT_TRUE(AddMail(SourceId(), Batch({"Bob", "Sysop", "Bob", "Bob", "Bob"}, 1)));
    run.Config("NETMAIL JNETMAIL\nUSELASTREAD YES\nUSERNUMBER 1\nPRIORITY TO\nTO SYSOP,MOUT\n");
    RunResult r = run.Run();
    ASSERT_EQ(r.exitStatus, 0) << r.output;
    ASSERT_TRUE(Shows(r, "5 message(s) scanned")) << r.output;
    ASSERT_EQ(SubjectsOf(LoadMail(CopiesId())), (std::vector<std::string>{"number 2"}));
    ASSERT_EQ(ReadFileBytes(Base() + "/msgid"), "00000005");
  }

  // What other JAM programs do to kill a message: its index record becomes
  // 0xFFFFFFFF twice, its header gets the deleted bit, and the base header
  // counts one active message less. Nothing else moves.
  void KillTheStandardWay(uint32_t number) {
    std::string jhr = ReadFileBytes(Base() + ".jhr");
    std::string jdx = ReadFileBytes(Base() + ".jdx");
    const size_t record = (number - Word32(jhr, BaseMsgNumAt)) * 8;
    const size_t header = Word32(jdx, record + 4);
    ASSERT_EQ(Word32(jhr, header + MessageNumberAt), number);
    SetWord32(jhr, header + AttributeAt, Word32(jhr, header + AttributeAt) | DeletedBit);
    SetWord32(jhr, ActiveMsgsAt, Word32(jhr, ActiveMsgsAt) - 1);
    SetWord32(jdx, record, 0xFFFFFFFF);
    SetWord32(jdx, record + 4, 0xFFFFFFFF);
    WriteFileBytes(Base() + ".jhr", jhr);
    WriteFileBytes(Base() + ".jdx", jdx);
  }

  MoverRun run;
};

// The last-read record of another reader, as its program writes it.
std::string LastReadRecord(uint32_t userCrc, uint32_t userId, uint32_t lastRead,
                           uint32_t highRead) {
  std::string record(16, '\0');
  SetWord32(record, 0, userCrc);
  SetWord32(record, 4, userId);
  SetWord32(record, 8, lastRead);
  SetWord32(record, 12, highRead);
  return record;
}

class JamMover : public ::testing::Test, public JamScenario {};

TEST_F(JamMover, RunAfterAStandardKillResumesBehindItsLastReadMessage) {
  ASSERT_NO_FATAL_FAILURE(FirstRun());
  // Another reader stopped at message 3.
  const std::string otherReader = LastReadRecord(0x12345678, 77, 3, 3);
  WriteFileBytes(Base() + ".jlr", ReadFileBytes(Base() + ".jlr") + otherReader);
  // One message before the position and the first one behind it.
  ASSERT_TRUE(AddMail(SourceId(), Batch({"Sysop", "Sysop", "Bob"}, 6)));
  ASSERT_NO_FATAL_FAILURE(KillTheStandardWay(2));
  ASSERT_NO_FATAL_FAILURE(KillTheStandardWay(6));
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 3, 4, 5, 7, 8}));

  RunResult r = run.Run();
  ASSERT_EQ(r.exitStatus, 0) << r.output;
  EXPECT_TRUE(Shows(r, "2 message(s) scanned")) << r.output;
  EXPECT_TRUE(Shows(r, "1 message(s) founded")) << r.output;
  EXPECT_EQ(SubjectsOf(LoadMail(CopiesId())), (std::vector<std::string>{"number 2", "number 7"}));
  EXPECT_EQ(ReadFileBytes(Base() + "/msgid"), "00000008");

  // Nothing was renumbered: the killed records stay, every header keeps its
  // number, the other reader's record still names the same message.
  const std::string jhr = ReadFileBytes(Base() + ".jhr");
  const std::string jdx = ReadFileBytes(Base() + ".jdx");
  ASSERT_EQ(jdx.size(), 8u * 8);
  for (size_t killed : {1u, 5u}) {
    EXPECT_EQ(Word32(jdx, killed * 8), 0xFFFFFFFFu);
    EXPECT_EQ(Word32(jdx, killed * 8 + 4), 0xFFFFFFFFu);
  }
  EXPECT_EQ(Word32(jhr, ActiveMsgsAt), 6u);
  for (uint32_t n : {1u, 3u, 4u, 5u, 7u, 8u}) {
    EXPECT_EQ(Word32(jhr, Word32(jdx, (n - 1) * 8 + 4) + MessageNumberAt), n);
  }
  const std::string jlr = ReadFileBytes(Base() + ".jlr");
  EXPECT_NE(jlr.find(otherReader), std::string::npos);
  const std::vector<Mail> left = LoadMail(SourceId());
  ASSERT_EQ(left.size(), 6u);
  EXPECT_EQ(left[1].Number, 3);
  EXPECT_EQ(left[1].Subject, "number 3");

  r = run.Run();
  EXPECT_TRUE(Shows(r, "Nothing to scan !")) << r.output;
}

// A packer rebuilt the base: the killed message is gone and later messages
// moved down. The stored number then names another message (or none), the
// MSGID check notices, and the walk starts over.
TEST(JamMoverRebuilt, RunAfterARebuildWithNewNumbersStartsOver) {
  struct Case {
    const char* name;
    std::vector<std::string> newMail;
    int walked;
  };
  const Case cases[] = {
      {"new mail at the stored number", {"Sysop", "Bob"}, 6},
      {"fewer messages than the stored number", {}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JamScenario local;
    ASSERT_NO_FATAL_FAILURE(local.FirstRun());
    ASSERT_NO_FATAL_FAILURE(local.KillTheStandardWay(2));
    std::vector<Mail> kept = LoadMail(local.SourceId());
    const std::vector<Mail> added = Batch(c.newMail, 6);
    kept.insert(kept.end(), added.begin(), added.end());
    const std::string lastRead = ReadFileBytes(local.Base() + ".jlr");
    for (const char* ext : {".jhr", ".jdx", ".jdt", ".jlr"}) {
      std::filesystem::remove(local.Base() + ext);
    }
    ASSERT_TRUE(AddMail(local.SourceId(), kept));
    WriteFileBytes(local.Base() + ".jlr", lastRead);
    ASSERT_EQ(SubjectsOf(LoadMail(local.SourceId())), SubjectsOf(kept));

    RunResult r = local.run.Run();
    ASSERT_EQ(r.exitStatus, 0) << r.output;
    EXPECT_TRUE(Shows(r, std::to_string(c.walked) + " message(s) scanned")) << r.output;
    std::vector<std::string> copies = {"number 2"};
    if (!c.newMail.empty()) copies.push_back("number 6");
    EXPECT_EQ(SubjectsOf(LoadMail(local.CopiesId())), copies);
    EXPECT_EQ(ReadFileBytes(local.Base() + "/msgid"), MsgIdSerialOf(kept.back().Text));

    r = local.run.Run();
    EXPECT_TRUE(Shows(r, "Nothing to scan !")) << r.output;
  }
}

// Other programs make .JLR only when they first store a last-read record.
TEST_F(JamMover, AreaWithoutLastReadFileIsScanned) {
  ASSERT_TRUE(AddMail(SourceId(), Batch({"Sysop", "Bob", "Sysop"}, 1)));
  std::filesystem::remove(Base() + ".jlr");
  run.Config(
      "NETMAIL JNETMAIL\nMOVE YES\nUSELASTREAD YES\nUSERNUMBER 2\nPRIORITY TO\nTO SYSOP,JOUT\n");
  RunResult r = run.Run();
  ASSERT_EQ(r.exitStatus, 0) << r.output;
  EXPECT_TRUE(Shows(r, "3 message(s) scanned")) << r.output;
  EXPECT_TRUE(Shows(r, "2 message(s) founded")) << r.output;
  EXPECT_EQ(SubjectsOf(LoadMail(SourceId())), (std::vector<std::string>{"number 2"}));
  EXPECT_EQ(SubjectsOf(LoadMail(AreaIdOf('J', run.Path("out")))),
            (std::vector<std::string>{"number 1", "number 3"}));
  // The run made the file and keeps its position there.
  const std::string jlr = ReadFileBytes(Base() + ".jlr");
  ASSERT_EQ(jlr.size(), 16u);
  EXPECT_EQ(Word32(jlr, 4), 2u);
  EXPECT_EQ(Word32(jlr, 12), 2u);
  r = run.Run();
  EXPECT_TRUE(Shows(r, "Nothing to scan !")) << r.output;
}

}  // namespace
}  // namespace qf::test
