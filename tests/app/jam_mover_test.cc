// The mover over JAM netmail areas as other programs leave them: a message
// killed the standard way between runs, a base rebuilt with new numbers, a
// base without its last-read file, and netmail an independent tosser wrote.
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

// A type 2+ packet of netmail from 2:5020/1 to the tosser's AKA 2:5030/2.
struct PacketMail {
  std::string From, To, Subject;
  FidoAddress Orig, Dest;  // the header's net and node; zones and points ride in the text
  uint16_t Attributes;     // FTS-0001 bits
  std::string Date;        // "DD Mon YY  HH:MM:SS"
  std::string Text;
};

std::string Le16(uint16_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

std::string PacketOf(const std::vector<PacketMail>& mail) {
  std::string p;
  for (uint16_t v : {1, 2, 2024, 2, 5, 10, 20, 30, 0, 2, 5020, 5030}) p += Le16(v);
  p += std::string("\xfe\x01", 2) + std::string(8, '\0');  // product, revision, password
  p += Le16(2) + Le16(2) + Le16(0);                        // zones, aux net
  p += std::string("\x00\x01", 2);                         // capability word, swapped
  p += std::string(2, '\0') + Le16(1);                     // product high, minor, capability
  p += Le16(2) + Le16(2) + Le16(0) + Le16(0) + std::string(4, '\0');
  for (const PacketMail& m : mail) {
    p += Le16(2) + Le16(static_cast<uint16_t>(m.Orig.Node)) +
         Le16(static_cast<uint16_t>(m.Dest.Node)) + Le16(static_cast<uint16_t>(m.Orig.Net)) +
         Le16(static_cast<uint16_t>(m.Dest.Net)) + Le16(m.Attributes) + Le16(0);
    p += m.Date + '\0' + m.To + '\0' + m.From + '\0' + m.Subject + '\0' + m.Text + '\0';
  }
  return p + Le16(0);
}

std::string CrashmailSettings(const std::string& root) {
  std::string s = "SYSOP \"Test Sysop\"\nLOGFILE \"" + root + "/crashmail.log\"\nLOGLEVEL 6\n";
  s += "DUPEFILE \"" + root + "/dupes\" 200\nDUPEMODE IGNORE\nDEFAULTZONE 2\nNOROUTE\n";
  s += "INBOUND \"" + root + "/in\"\n";
  for (const char* key : {"OUTBOUND", "TEMPDIR", "CREATEPKTDIR", "PACKETDIR"}) {
    s += std::string(key) + " \"" + root + "/tmp\"\n";
  }
  s += "STATSFILE \"" + root + "/stats\"\nAKA 2:5030/2.0\nDOMAIN \"FidoNet\"\n";
  s += "NETMAIL \"NETMAIL\" 2:5030/2.0 JAM \"" + root + "/netmail\"\n";
  s += "AREA \"BAD\" 2:5030/2.0 JAM \"" + root + "/bad\"\n";
  return s;
}

const std::string Ivan = "\x88\xa2\xa0\xad \x8f\xa5\xe2\xe0\xae\xa2";  // CP866

// Crashmail tosses a packet into a JAM netmail area; the mover routes that
// area into all three formats, and every copy is the tossed message.
TEST(JamMoverCrashmail, TossedNetmailIsRoutedIntoEveryFormat) {
  const std::string crashmail = FindOnPath("crashmail");
  if (crashmail.empty()) {
    if (RunningUnderCi()) FAIL() << "crashmail is not installed";
    GTEST_SKIP() << "crashmail is not installed";
  }
  const std::vector<PacketMail> packet = {
      {Ivan,
       "Sysop",
       "Nodelist",
       {2, 5020, 1, 5},
       {2, 5030, 2, 0},
       0x0003,
       "05 Mar 24  10:20:30",
       "\x01INTL 2:5030/2 2:5020/1\r\x01"
       "FMPT 5\r\x01MSGID: 2:5020/1.5 65e6f2a6\r"
       "\x01PID: TinyEd 1.0\r\x01"
       "CHRS: CP866 2\r\x8f\xe0\xa8\xa2\xa5\xe2!\r\rSecond.\r"},
      {"Alex Smith",
       "Olga Point",
       "Meeting",
       {1, 261, 38, 0},
       {2, 5030, 2, 7},
       0x0200,
       "04 Mar 24  22:05:10",
       "\x01INTL 2:5030/2 1:261/38\r\x01TOPT 7\r\x01MSGID: 1:261/38 1a2b3c4d\rHi Olga,\r"
       "see you.\r\x01Via 1:261/38 @20240304.220600 Mailer 3.1\r"},
      {"Kim Lee",
       "Bob",
       "Receipt wanted",
       {3, 633, 280, 0},
       {2, 5030, 2, 0},
       0x1000,
       "05 Mar 24  01:15:00",
       "\x01INTL 2:5030/2 3:633/280\r\x01MSGID: 3:633/280 7f000001\r\x01"
       "FLAGS DIR\r"
       "Please confirm.\r"},
      {"Spammer",
       "All",
       "Cheap!",
       {2, 5020, 999, 0},
       {2, 5030, 2, 0},
       0,
       "05 Mar 24  03:33:33",
       "\x01MSGID: 2:5020/999 00000bad\rBuy now.\r"},
      {"Next Door",
       "Nobody",
       "",
       {2, 5020, 9, 0},
       {2, 5030, 2, 0},
       0,
       "05 Mar 24  04:00:00",
       "\x01MSGID: 2:5020/9 00000009\rNo subject.\r"},
  };
  MoverRun run;
  for (const char* folder : {"in", "tmp"}) std::filesystem::create_directories(run.Path(folder));
  WriteFileBytes(run.Path("in/00000001.pkt"), PacketOf(packet));
  WriteFileBytes(run.Path("crashmail.prefs"), CrashmailSettings(run.Root()));
  RunResult tossed = RunProgram(
      crashmail, {"SETTINGS", run.Path("crashmail.prefs"), "TOSS", "NOSECURITY"}, run.Root());
  ASSERT_EQ(tossed.exitStatus, 0) << tossed.output;

  const std::string source = AreaIdOf('J', run.Path("netmail"));
  const std::vector<Mail> stored = LoadMail(source);
  ASSERT_EQ(stored.size(), packet.size()) << tossed.output;
  for (size_t i = 0; i < packet.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(stored[i].From, packet[i].From);
    EXPECT_EQ(stored[i].To, packet[i].To);
    EXPECT_EQ(stored[i].Subject, packet[i].Subject);
    EXPECT_EQ(FormatAddress4D(stored[i].Orig), FormatAddress4D(packet[i].Orig));
    EXPECT_EQ(FormatAddress4D(stored[i].Dest), FormatAddress4D(packet[i].Dest));
    EXPECT_EQ(FormatDateText(stored[i].Written), packet[i].Date);
  }

  run.Config(
      "NETMAIL JNETMAIL\nMOVE YES\nPRIORITY FROM TO TOADDR FROMADDR\nTO SYSOP,MSYSOP\n"
      "TOADDR 2:5030/2.7,SPOINT\nFROMADDR 3:633/280,JFAR\nFROM SPAMMER,KILL\n");
  RunResult r = run.Run();
  ASSERT_EQ(r.exitStatus, 0) << r.output;
  EXPECT_TRUE(Shows(r, "5 message(s) scanned")) << r.output;
  EXPECT_TRUE(Shows(r, "4 message(s) founded")) << r.output;

  const std::vector<Mail> sysop = LoadMail(AreaIdOf('M', run.Path("sysop")));
  ASSERT_EQ(sysop.size(), 1u);
  // Crashmail stamps the arrival to the second; the DOS stamps of *.MSG and
  // Squish keep even seconds.
  ExpectSameMail(sysop[0], WithDosStamps(stored[0]));
  const std::vector<Mail> point = LoadMail(AreaIdOf('S', run.Path("point")));
  ASSERT_EQ(point.size(), 1u);
  ExpectSameMail(point[0], WithDosStamps(stored[1]));
  const std::vector<Mail> far = LoadMail(AreaIdOf('J', run.Path("far")));
  ASSERT_EQ(far.size(), 1u);
  ExpectSameMail(far[0], stored[2]);
  EXPECT_EQ(SubjectsOf(LoadMail(source)), (std::vector<std::string>{""}));
}

}  // namespace
}  // namespace qf::test
