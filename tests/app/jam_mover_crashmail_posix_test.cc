// The mover over a JAM netmail area that an independent tosser, crashmail,
// wrote.
#include <filesystem>

#include "app/pairs_fixture.h"

namespace qf::test {
namespace {

// A type 2+ packet of netmail from 2:5020/1 to the tosser's AKA 2:5030/2.
struct PacketMail {
  std::string From, To, Subject;
  FidoAddress Orig, Dest;  // the header's net and node; zones and points ride in the text
  uint16_t Attributes;     // FTS-0001 bits
  std::string Date;        // "DD Mon YY  HH:MM:SS"
  std::string Text;
};

// FTN packets store 16-bit numbers low byte first, so 5020 (0x139C) becomes the bytes 9C 13
// whatever the byte order of the host.
std::string Le16(uint16_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// The header comes to exactly 58 bytes (24 + 10 + 6 + 2 + 4 + 12) and has no tags or separators,
// so a field of the wrong width would shift everything behind it.
std::string PacketOf(const std::vector<PacketMail>& mail) {
  std::string p;
  // Both nodes come first and both nets last, with the date between them. The month counts from
  // zero, so 2 is March, the month the messages carry.
  for (uint16_t v : {1, 2, 2024, 2, 5, 10, 20, 30, 0, 2, 5020, 5030}) p += Le16(v);
  p += std::string("\xfe\x01", 2) + std::string(8, '\0');  // product, revision, password
  p += Le16(2) + Le16(2) + Le16(0);                        // zones, aux net
  // The explicit length is needed because the literal starts with a NUL: without it the string
  // would be empty and the fields behind it would move up two bytes. These bytes are 00 01, while
  // the capability word on the next line is written as 01 00.
  p += std::string("\x00\x01", 2);                         // capability word, swapped
  p += std::string(2, '\0') + Le16(1);                     // product high, minor, capability
  p += Le16(2) + Le16(2) + Le16(0) + Le16(0) + std::string(4, '\0');
  for (const PacketMail& m : mail) {
    // Both nodes go before both nets. Zone and point have no place in this header, so a change to
    // them in the table needs a matching change in the message text.
    p += Le16(2) + Le16(static_cast<uint16_t>(m.Orig.Node)) +
         Le16(static_cast<uint16_t>(m.Dest.Node)) + Le16(static_cast<uint16_t>(m.Orig.Net)) +
         Le16(static_cast<uint16_t>(m.Dest.Net)) + Le16(m.Attributes) + Le16(0);
    // The addressee goes before the sender, the reverse of the struct. Each NUL is added as a
    // char, since the literal "\0" would append nothing. The date has to be 19 characters, which
    // with its NUL fill the 20 bytes of the field.
    p += m.Date + '\0' + m.To + '\0' + m.From + '\0' + m.Subject + '\0' + m.Text + '\0';
  }
  // A zero word where the type of the next message would stand ends the packet.
  return p + Le16(0);
}

// Every path lies under root, so the tosser works inside the folder of the test. The AKA has to
// stay the address the packet is sent to, and the NETMAIL path the one the test later loads.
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
    // FAIL and GTEST_SKIP both return from the test, so nothing below runs with an empty program
    // path.
    if (RunningUnderCi()) FAIL() << "crashmail is not installed";
    GTEST_SKIP() << "crashmail is not installed";
  }
  // The first four messages each meet one rule of the configuration below, in the order TO,
  // TOADDR, FROMADDR, FROM, and the fifth meets none. A literal is split after \x01 where the next
  // letter is a hex digit, as in FMPT, CHRS and FLAGS, since the escape would otherwise swallow
  // that letter.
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
  // This has to be an ASSERT, because the loop indexes stored with positions of packet.
  ASSERT_EQ(stored.size(), packet.size()) << tossed.output;
  for (size_t i = 0; i < packet.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(stored[i].From, packet[i].From);
    EXPECT_EQ(stored[i].To, packet[i].To);
    EXPECT_EQ(stored[i].Subject, packet[i].Subject);
    // The packet header carries no point, so the 5 in 2:5020/1.5 can match only if it was
    // recovered from the text.
    EXPECT_EQ(FormatAddress4D(stored[i].Orig), FormatAddress4D(packet[i].Orig));
    EXPECT_EQ(FormatAddress4D(stored[i].Dest), FormatAddress4D(packet[i].Dest));
    EXPECT_EQ(FormatDateText(stored[i].Written), packet[i].Date);
  }

  // The first letter of a destination picks the format and the rest names the area, so MSYSOP is
  // the *.MSG folder "sysop", SPOINT the Squish base "point" and JFAR the JAM base "far".
  run.Config(
      "NETMAIL JNETMAIL\nMOVE YES\nPRIORITY FROM TO TOADDR FROMADDR\nTO SYSOP,MSYSOP\n"
      "TOADDR 2:5030/2.7,SPOINT\nFROMADDR 3:633/280,JFAR\nFROM SPAMMER,KILL\n");
  RunResult r = run.Run();
  ASSERT_EQ(r.exitStatus, 0) << r.output;
  EXPECT_TRUE(Shows(r, "5 message(s) scanned")) << r.output;
  // The killed message counts as found too: three moved and one killed make 4.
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
  // JAM to JAM needs no rounding of the stamps, so this copy is compared with the stored message
  // as it is.
  ExpectSameMail(far[0], stored[2]);
  // One empty subject is the fifth message, left because no rule names it. An emptied area would
  // give an empty list instead.
  EXPECT_EQ(SubjectsOf(LoadMail(source)), (std::vector<std::string>{""}));
}

}  // namespace
}  // namespace qf::test
