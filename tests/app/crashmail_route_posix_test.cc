// Interoperation with an independent tosser: a packet made here is tossed by
// crashmail into a *.MSG netmail folder, and the mover routes that folder.
// Every moved message must keep what crashmail stored: names, subject, the
// addresses (header words and the zone and point lines), dates, attributes
// and the text.
#include <map>
#include <utility>
#include <vector>

#include "app/mover_fixture.h"

namespace qf::test {
namespace {

// Builds a FidoNet packet in memory, lets the installed crashmail toss it into a *.MSG folder,
// then runs the mover on that folder and compares the outcome with the packet's own data and, in
// the first test, with the bytes crashmail stored. Packet and CrashmailSettings produce the two
// input files each test writes before tossing. Order matters: what crashmail left is checked
// before the mover runs, because the mover takes messages out of the folder. A message's position
// in the packet ties it to its file number and later to its copy.
struct PacketMessage {
  std::string From, To, Subject;
  uint16_t OrigNet, OrigNode, DestNet, DestNode;
  uint16_t Attributes;
  std::string DateText;
  std::string Text;
  const char* Destination;  // folder the message must end in ("" stays, "-" killed)
};

// Packet words go low byte first whatever the host's byte order: 5020 is 0x139C and becomes the
// bytes 9C 13.
std::string U16(uint16_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// A type 2+ packet from 2:5020/1 to 2:5020/9999 (the tosser's own AKA).
std::string Packet(const std::vector<PacketMessage>& messages) {
  std::string p;
  // The first 24 bytes of the 58-byte header: origin node 1, destination node 9999, date and time,
  // baud rate 0, packet type 2, then both nets. Months count from 0 in a packet, so the 2 before
  // day 5 is March, as in the messages' own dates.
  for (uint16_t v : {1, 9999, 2024, 2, 5, 10, 20, 30, 0, 2, 5020, 5020}) p += U16(v);
  p += std::string("\xfe\x01", 2) + std::string(8, '\0');  // product, revision, password
  p += U16(2) + U16(2) + U16(0);                           // zones, aux net
  // The length is given because the literal starts with a zero byte and would otherwise make an
  // empty string. These are the bytes of capability word 1 with the high byte first; the next line
  // ends with the same word low byte first, and the two must agree.
  p += std::string("\x00\x01", 2);                         // capability word, swapped
  p += std::string(2, '\0') + U16(1);                      // product high, minor, capability
  p += U16(2) + U16(2) + U16(0) + U16(0) + std::string(4, '\0');
  for (const PacketMessage& m : messages) {
    p += U16(2) + U16(m.OrigNode) + U16(m.DestNode) + U16(m.OrigNet) + U16(m.DestNet) +
         U16(m.Attributes) + U16(0);
    // The recipient comes before the sender here, the reverse of the struct. Each string ends with
    // a zero byte. A date such as 05 Mar 24  10:20:30 has 19 characters and fills the fixed
    // 20-byte date field with its zero, so a date of another length would shift everything after
    // it.
    p += m.DateText + '\0' + m.To + '\0' + m.From + '\0' + m.Subject + '\0' + m.Text + '\0';
  }
  return p + U16(0);
}

std::string CrashmailSettings(const std::string& root) {
  std::string s;
  s += "SYSOP \"Test Sysop\"\nLOGFILE \"" + root + "/crashmail.log\"\nLOGLEVEL 6\n";
  s += "DUPEFILE \"" + root + "/dupes\" 200\nDEFAULTZONE 2\nNOROUTE\n";
  for (const char* key : {"INBOUND", "OUTBOUND", "TEMPDIR", "CREATEPKTDIR", "PACKETDIR"}) {
    s += std::string(key) + " \"" + root + "/" + (std::string(key) == "INBOUND" ? "in" : "tmp") +
         "\"\n";
  }
  s += "STATSFILE \"" + root + "/stats\"\nAKA 2:5020/9999\nDOMAIN \"FidoNet\"\n";
  s += "NETMAIL \"NETMAIL\" 2:5020/9999 MSG \"" + root + "/netmail\"\n";
  s += "AREA \"BAD\" 2:5020/9999 MSG \"" + root + "/bad\"\n";
  return s;
}

const std::string Ivan = "\x88\xa2\xa0\xad \x8f\xa5\xe2\xe0\xae\xa2";  // CP866 "Иван Петров"

TEST(CrashmailRoute, TossedNetmailIsRoutedUnchanged) {
  const std::string crashmail = FindOnPath("crashmail");
  // Without crashmail the test is skipped, but under CI that counts as a failure, so the check
  // cannot drop out unnoticed there. Both macros return from the test.
  if (crashmail.empty()) {
    if (RunningUnderCi()) FAIL() << "crashmail is not installed";
    GTEST_SKIP() << "crashmail is not installed";
  }
  const std::vector<PacketMessage> messages = {
      {Ivan, "Sysop", "Nodelist", 5020, 1, 5020, 2, 0x0003, "05 Mar 24  10:20:30",
       "\x01INTL 2:5020/2 2:5020/1\r\x01FMPT 5\r\x01MSGID: 2:5020/1.5 65e6f2a6\r"
       "\x01"
       "CHRS: CP866 2\r\x8f\xe0\xa8\xa2\xa5\xe2!\r\rSecond paragraph.\r",
       "sysop"},
      {"Alex Smith", "Olga Point", "Meeting", 261, 38, 5020, 2, 0x0200 | 0x0080 | 0x0100,
       "04 Mar 24  22:05:10",
       "\x01INTL 2:5020/2 1:261/38\r\x01TOPT 7\r\x01MSGID: 1:261/38 1a2b3c4d\rHi Olga,\r"
       "see you.\r\x01Via 1:261/38 @20240304.220600 Mailer 3.1\r",
       "point"},
      {"Spammer", "All", "Cheap!", 5020, 999, 5020, 2, 0, "05 Mar 24  03:33:33",
       "\x01MSGID: 2:5020/999 00000bad\rBuy now.\r", "-"},
      {"Kim Lee", "Bob", "Receipt wanted", 633, 280, 5020, 3, 0x1000, "05 Mar 24  01:15:00",
       "\x01INTL 2:5020/3 3:633/280\r\x01MSGID: 3:633/280 7f000001\rPlease confirm.\r", ""},
      {"Point Five", "Sysop", "", 5020, 1, 5020, 2, 0x0001, "05 Mar 24  11:00:00",
       "\x01INTL 2:5020/2 2:5020/1\r\x01FMPT 5\rNo subject, no MSGID.\r", "sysop"},
  };

  MoverRun run;
  for (const char* folder : {"in", "tmp", "netmail", "bad"}) {
    std::filesystem::create_directories(run.Path(folder));
  }
  WriteFileBytes(run.Path("in/00000001.pkt"), Packet(messages));
  WriteFileBytes(run.Path("crashmail.prefs"), CrashmailSettings(run.Root()));
  RunResult tossed = RunProgram(
      crashmail, {"SETTINGS", run.Path("crashmail.prefs"), "TOSS", "NOSECURITY"}, run.Root());
  ASSERT_EQ(tossed.exitStatus, 0) << tossed.output;
  const std::vector<int> numbers = MsgNumbers(run.Path("netmail"));
  // From here on numbers[i] is taken as the file of messages[i], which holds only if every message
  // landed in netmail; a shorter list would also be read past its end.
  ASSERT_EQ(numbers.size(), messages.size()) << tossed.output;

  // What crashmail stored, in packet order.
  std::vector<std::string> stored;
  // The bytes are held in memory because MOVE YES takes the moved files out of netmail, and the
  // copies are compared with them afterwards.
  for (int n : numbers) stored.push_back(MsgFile(run.Path("netmail"), n));
  for (size_t i = 0; i < messages.size(); ++i) {
    ASSERT_EQ(GetField(stored[i], 36, 36), messages[i].To);
    ASSERT_EQ(MsgText(stored[i]), messages[i].Text);
  }

  // Spammer's message is killed by FROM and the two to Sysop go to out/sysop. Olga's goes to
  // out/point: header address 5020/2, zone 2 from INTL and point 7 from TOPT make 2:5020/2.7.
  // Bob's, at 5020/3, meets no rule and stays. The count of 4 below therefore includes the kill.
  run.Config(
      "NETMAIL MNETMAIL\nMOVE YES\nPRIORITY FROM TO TOADDR\nTO SYSOP,MOUT\\SYSOP\n"
      "FROM SPAMMER,KILL\nTOADDR 2:5020/2.7,MOUT\\POINT\n");
  RunResult r = run.Run();
  ASSERT_EQ(r.exitStatus, 0) << r.output;
  EXPECT_NE(r.output.find("4 message(s) founded"), std::string::npos) << r.output;

  std::map<std::string, std::vector<int>> arrived;
  std::map<std::string, int> next;
  for (const char* folder : {"sysop", "point"}) {
    arrived[folder] = MsgNumbers(run.Path(std::string("out/") + folder));
  }
  std::vector<int> kept;
  for (size_t i = 0; i < messages.size(); ++i) {
    const PacketMessage& m = messages[i];
    SCOPED_TRACE(m.Subject);
    const std::string dest = m.Destination;
    if (dest.empty()) {
      kept.push_back(numbers[i]);
      continue;
    }
    if (dest == "-") continue;
    const std::string folder = run.Path("out/" + dest);
    // Copies are matched in packet order, so the two Sysop messages must be at indexes 0 and 1 of
    // out/sysop. The assert keeps the next line from indexing past the end when a copy is missing.
    ASSERT_LT(static_cast<size_t>(next[dest]), arrived[dest].size());
    const std::string copy = MsgFile(folder, arrived[dest][next[dest]++]);
    const std::string& original = stored[i];
    EXPECT_EQ(GetField(copy, 0, 36), m.From);
    EXPECT_EQ(GetField(copy, 36, 36), m.To);
    EXPECT_EQ(GetField(copy, 72, 72), m.Subject);
    EXPECT_EQ(GetField(copy, 144, 20), m.DateText);
    EXPECT_EQ(copy.substr(166, 10), original.substr(166, 10));  // nodes, cost, nets
    EXPECT_EQ(Get16(copy, 168), m.OrigNode);
    EXPECT_EQ(Get16(copy, 174), m.DestNet);
    EXPECT_EQ(Get32(copy, 180), Get32(original, 180));
    // Crashmail adds Sent and drops Local; the copy keeps what it stored.
    EXPECT_EQ(Get16(copy, 186), Get16(original, 186));
    // Sent is 0x0008 and Local 0x0100 in the *.MSG attribute word, so Olga's 0x0380 must come out
    // as 0x0288 and Ivan's 0x0003 as 0x000B.
    EXPECT_EQ(Get16(copy, 186), (m.Attributes | MsgSent) & ~MsgLocal);
    EXPECT_EQ(MsgText(copy), m.Text);
  }
  // A copy that no message claimed, such as a duplicate, leaves its list longer than the index
  // reached.
  for (const auto& [dest, list] : arrived) EXPECT_EQ(static_cast<size_t>(next[dest]), list.size());
  // Only Bob's message may remain, so this also shows that the killed one is gone.
  EXPECT_EQ(MsgNumbers(run.Path("netmail")), kept);
}

// Names in the charsets their CHRS lines name, tossed by crashmail: one rule
// typed in UTF-8 takes the same name from CP866, KOI8-R, CP1251 and UTF-8
// mail, and leaves alone a message that says nothing and so reads as CP866;
// the copies keep crashmail's bytes.
TEST(CrashmailRoute, NamesOfEveryCharsetMeetOneUtf8Rule) {
  const std::string crashmail = FindOnPath("crashmail");
  if (crashmail.empty()) {
    if (RunningUnderCi()) FAIL() << "crashmail is not installed";
    GTEST_SKIP() << "crashmail is not installed";
  }
  // "Павел Соколов" in each charset; "Jürgen" in CP850.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"CP866 2", "\x8f\xa0\xa2\xa5\xab \x91\xae\xaa\xae\xab\xae\xa2"},
      {"KOI8-R 2", "\xf0\xc1\xd7\xc5\xcc \xf3\xcf\xcb\xcf\xcc\xcf\xd7"},
      {"CP1251 2", "\xcf\xe0\xe2\xe5\xeb \xd1\xee\xea\xee\xeb\xee\xe2"},
      {"UTF-8 4",
       "\xd0\x9f\xd0\xb0\xd0\xb2\xd0\xb5\xd0\xbb "
       "\xd0\xa1\xd0\xbe\xd0\xba\xd0\xbe\xd0\xbb\xd0\xbe\xd0\xb2"},
      {"", "\xf0\xc1\xd7\xc5\xcc \xf3\xcf\xcb\xcf\xcc\xcf\xd7"},
      {"CP850 2", "J\x81rgen"},
  };
  std::vector<PacketMessage> messages;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string serial = "0000000" + std::to_string(i + 1);
    // The literal is split after the 01 byte because a hex escape takes in every hex digit that
    // follows, and the C of CHRS is one. An empty charset adds no CHRS line at all.
    const std::string chrs = names[i].first.empty() ? ""
                                                    : "\x01"
                                                      "CHRS: " +
                                                          names[i].first + "\r";
    messages.push_back({"Joe Sender", names[i].second, "Hello", 5020, 1, 5020, 2, 0,
                        "05 Mar 24  10:20:30",
                        "\x01MSGID: 2:5020/1 " + serial + "\r" + chrs + "Hi.\r", ""});
  }
  MoverRun run;
  for (const char* folder : {"in", "tmp", "netmail", "bad"}) {
    std::filesystem::create_directories(run.Path(folder));
  }
  WriteFileBytes(run.Path("in/00000001.pkt"), Packet(messages));
  WriteFileBytes(run.Path("crashmail.prefs"), CrashmailSettings(run.Root()));
  RunResult tossed = RunProgram(
      crashmail, {"SETTINGS", run.Path("crashmail.prefs"), "TOSS", "NOSECURITY"}, run.Root());
  ASSERT_EQ(tossed.exitStatus, 0) << tossed.output;
  ASSERT_EQ(MsgNumbers(run.Path("netmail")).size(), messages.size()) << tossed.output;

  // "ПАВЕЛ*" and "JÜRGEN" in UTF-8.
  run.Config(
      "NETMAIL MNETMAIL\nMOVE YES\nPRIORITY TO\nTO \xd0\x9f\xd0\x90\xd0\x92\xd0\x95\xd0\x9b*,MOUT\n"
      "TO J\xc3\x9cRGEN,MOUT\n");
  RunResult r = run.Run();
  ASSERT_EQ(r.exitStatus, 0) << r.output;
  // Four encodings of the first name, plus Jürgen. The fifth entry has the same bytes as the
  // KOI8-R one but no CHRS line, so the star rule does not take it.
  EXPECT_NE(r.output.find("5 message(s) founded"), std::string::npos) << r.output;
  std::vector<std::string> arrived;
  for (int n : MsgNumbers(run.Path("out")))
    arrived.push_back(GetField(MsgFile(run.Path("out"), n), 36, 36));
  EXPECT_EQ(arrived, (std::vector<std::string>{names[0].second, names[1].second, names[2].second,
                                               names[3].second, names[5].second}));
  ASSERT_EQ(MsgNumbers(run.Path("netmail")).size(), 1u);
  EXPECT_EQ(GetField(MsgFile(run.Path("netmail"), MsgNumbers(run.Path("netmail"))[0]), 36, 36),
            names[4].second);
}

}  // namespace
}  // namespace qf::test
