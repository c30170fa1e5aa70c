// Interoperation with crashmail, an independent tosser that reads and writes
// *.MSG netmail folders: a packet it tosses into a folder is read back by the
// base, and a folder the base wrote is exported by it into a packet.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fido/address.h"
#include "io/factories.h"
#include "msg/msg_file_builder.h"
#include "msgbase/msg/fido_msg_base.h"
#include "support/test_util.h"

namespace qf {
namespace {

using test::GetLe;
using test::PutLe;
using test::ReadFileBytes;
using test::RunProgram;
using test::TempDir;
using test::WriteFileBytes;

// The node crashmail runs as; no test message is addressed to it, so every
// message is imported (toss) or exported (scan) and none is kept for itself.
const FidoAddress OwnAka{2, 5020, 9999, 0};
// The incoming test packet comes from this node, and the route in the configuration sends outgoing
// netmail to it.
const FidoAddress Uplink{2, 5020, 100, 0};

// Used in both directions: the toss test packs these fields into a packet, while the export test
// feeds them to the base and fills Text from what the base then holds.
struct NetMessage {
  FidoAddress Orig;
  FidoAddress Dest;
  uint16_t Attributes = 0;  // stored-message bits
  std::string DateText;
  std::string FromName;
  std::string ToName;
  std::string Subject;
  std::string Text;  // everything the packed message carries, control lines included
};

std::string Word16(uint16_t value) {
  std::string bytes(2, '\0');
  PutLe(bytes, 0, value, 2);
  return bytes;
}

// A type 2+ packet (FSC-0039) from the uplink to our node.
std::string PacketBytes(const std::vector<NetMessage>& messages) {
  std::string p;
  // The twelve words take offsets 0 to 23. The month counts from zero, so 2 is March, and the word
  // 2 just before the nets is the packet type at offset 18, which ParsePacket checks.
  for (uint16_t v : {uint16_t(Uplink.Node), uint16_t(OwnAka.Node), uint16_t(2024), uint16_t(2),
                     uint16_t(5), uint16_t(13), uint16_t(7), uint16_t(9), uint16_t(0), uint16_t(2),
                     uint16_t(Uplink.Net), uint16_t(OwnAka.Net)}) {
    p += Word16(v);
  }
  // The fields from here on bring the header from 24 to 58 bytes, where ParsePacket expects the
  // first message: 2 + 8 + 4 + 4 + 2 + 2 + 4 + 4 + 4 = 34. A field too many or too few would shift
  // all messages.
  p += std::string(2, '\0');  // product code low, revision major
  p += std::string(8, '\0');  // password
  p += Word16(uint16_t(Uplink.Zone)) + Word16(uint16_t(OwnAka.Zone));
  p += Word16(0) + Word16(0x0100);  // aux net, capability word byte-swapped
  p += std::string(2, '\0');        // product code high, revision minor
  p += Word16(0x0001);
  p += Word16(uint16_t(Uplink.Zone)) + Word16(uint16_t(OwnAka.Zone));
  p += Word16(uint16_t(Uplink.Point)) + Word16(uint16_t(OwnAka.Point));
  p += std::string(4, '\0');
  for (const NetMessage& m : messages) {
    // These seven words, 14 bytes, carry net and node numbers but no zones or points; those have
    // to travel in control lines inside Text.
    p += Word16(2) + Word16(uint16_t(m.Orig.Node)) + Word16(uint16_t(m.Dest.Node)) +
         Word16(uint16_t(m.Orig.Net)) + Word16(uint16_t(m.Dest.Net)) + Word16(m.Attributes) +
         Word16(0);
    std::string date = m.DateText;
    // The date is a field of fixed length, 19 characters and a zero byte, so a shorter text is
    // padded with blanks. The fields after it simply end at their zero bytes.
    date.resize(19, ' ');
    p += date + '\0' + m.ToName + '\0' + m.FromName + '\0' + m.Subject + '\0' + m.Text + '\0';
  }
  // A zero word where the next message type would stand ends the packet.
  p += std::string(2, '\0');
  return p;
}

struct PackedMessage {
  uint16_t OrigNode = 0, DestNode = 0, OrigNet = 0, DestNet = 0, Attributes = 0;
  std::string DateText, ToName, FromName, Subject, Text;
};

// Reads a zero-terminated field of at most limit bytes; false when the
// packet ends first.
bool TakeField(const std::string& p, size_t& at, size_t limit, std::string& field) {
  // The position moves on only after success. The limit does not count the zero byte, so with
  // limit 35 a name of 35 bytes passes and one of 36 is refused.
  size_t end = p.find('\0', at);
  if (end == std::string::npos || end - at > limit) return false;
  field = p.substr(at, end - at);
  at = end + 1;
  return true;
}

// Appends to the vector, so several packets can be gathered in one; messages read before a defect
// stay in it. True means that the closing zero word was found: a packet that just stops is
// refused.
bool ParsePacket(const std::string& p, std::vector<PackedMessage>& messages) {
  if (p.size() < 58 || GetLe(p, 18, 2) != 2) return false;
  size_t at = 58;
  while (at + 2 <= p.size()) {
    uint32_t type = GetLe(p, at, 2);
    if (type == 0) return true;
    if (type != 2 || at + 14 > p.size()) return false;
    PackedMessage m;
    m.OrigNode = uint16_t(GetLe(p, at + 2, 2));
    m.DestNode = uint16_t(GetLe(p, at + 4, 2));
    m.OrigNet = uint16_t(GetLe(p, at + 6, 2));
    m.DestNet = uint16_t(GetLe(p, at + 8, 2));
    m.Attributes = uint16_t(GetLe(p, at + 10, 2));
    at += 14;
    // The limits are the sizes of the stored header fields without their zero byte. The receiver
    // comes before the sender, and the text is bounded by nothing but the end of the packet.
    if (!TakeField(p, at, 19, m.DateText) || !TakeField(p, at, 35, m.ToName) ||
        !TakeField(p, at, 35, m.FromName) || !TakeField(p, at, 71, m.Subject) ||
        !TakeField(p, at, p.size(), m.Text)) {
      return false;
    }
    messages.push_back(m);
  }
  return false;
}

class CrashmailInteropTest : public ::testing::Test {
 protected:
  // A missing crashmail fails the test under CI and skips it elsewhere. Both macros leave SetUp at
  // once, so the folders are not made and the test body does not run.
  void SetUp() override {
    crashmail_ = test::FindOnPath("crashmail");
    if (crashmail_.empty()) {
      if (test::RunningUnderCi()) FAIL() << "crashmail is not installed";
      GTEST_SKIP() << "crashmail is not installed";
    }
    InstallPlatformFileLayer();
    for (const char* sub : {"in", "out", "tmp", "netmail", "bad"}) {
      std::filesystem::create_directories(dir_ / sub);
    }
  }

  // Tossing imports every netmail (NOROUTE); scanning must route, so it
  // runs without that keyword.
  std::string WriteConfig(bool importAll) {
    const std::string d = dir_.path();
    const std::string aka = FormatAddress(OwnAka);
    std::vector<std::string> lines = {
        "SYSOP \"Test Sysop\"",
        "LOGFILE \"" + d + "/crashmail.log\"",
        "LOGLEVEL 6",
        "DUPEFILE \"" + d + "/dupes\" 200",
        "DUPEMODE IGNORE",
        "INBOUND \"" + d + "/in\"",
        "OUTBOUND \"" + d + "/out\"",
        "TEMPDIR \"" + d + "/tmp\"",
        "CREATEPKTDIR \"" + d + "/tmp\"",
        "PACKETDIR \"" + d + "/out\"",
        "STATSFILE \"" + d + "/stats\"",
        importAll ? "NOROUTE" : "",
        "AKA " + aka,
        "NODE " + FormatAddress(Uplink) + " \"\" \"\" PACKNETMAIL",
        "ROUTE \"*:*/*.*\" \"" + FormatAddress(Uplink) + "\" " + aka,
        "NETMAIL \"NETMAIL\" " + aka + " MSG \"" + d + "/netmail\"",
        "AREA \"BAD\" " + aka + " MSG \"" + d + "/bad\"",
    };
    std::string cfg;
    for (const std::string& line : lines) cfg += line + "\n";
    std::string name = dir_ / (importAll ? "toss.prefs" : "scan.prefs");
    WriteFileBytes(name, cfg);
    return name;
  }

  // A failed assertion leaves just this helper, not the calling test. The output is kept in log_
  // after a run that ended with 0, to be shown by later assertions.
  void RunCrashmail(const std::vector<std::string>& args) {
    test::RunResult run = RunProgram(crashmail_, args, dir_.path());
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    log_ = run.output;
  }

  // ReadText takes a 16-bit count, so the text is read in pieces of at most 32768 bytes: 40000
  // bytes come as 32768 and 7232. The seek comes first because reading starts at the current
  // position.
  static std::string TextOf(FidoMsgBase& base) {
    std::string text(static_cast<size_t>(base.TextSize()), '\0');
    base.SeekText(0);
    for (size_t done = 0; done < text.size();) {
      uint16_t n = static_cast<uint16_t>(std::min<size_t>(text.size() - done, 32768));
      base.ReadText(text.data() + done, n);
      done += n;
    }
    return text;
  }

  std::string crashmail_;
  std::string log_;
  TempDir dir_;
};

constexpr uint16_t Pvt = 0x0001, Cra = 0x0002, Snt = 0x0008, Ks = 0x0080, Loc = 0x0100,
                   Hld = 0x0200, Rrq = 0x1000;

// Interface flag of each stored-message bit that crashmail carries.
const std::vector<std::pair<uint32_t, uint16_t>> CarriedFlags = {
    {PrivateAttr, Pvt}, {CrashAttr, Cra}, {SentAttr, Snt},           {KillSentAttr, Ks},
    {LocalAttr, Loc},   {HoldAttr, Hld},  {ReceiptRequestAttr, Rrq},
};

std::string LongBody() {
  std::string body;
  for (int i = 0; i < 60; ++i) body += "Line " + std::to_string(i) + " of a long letter.\r";
  return body;
}

TEST_F(CrashmailInteropTest, FolderTossedByCrashmailReadsBackUnchanged) {
  const std::string cyrillic = "\x88\xA2\xA0\xAD \x8F\xA5\xE2\xE0\xAE\xA2";  // CP866
  std::vector<NetMessage> sent = {
      {{2, 5020, 1042, 5},
       {1, 463, 68, 0},
       Pvt | Cra,
       "05 Mar 24  13:07:09",
       cyrillic,
       "Sysop",
       "\x8F\xE0\xA8\xA2\xA5\xE2, zone one",
       "\x01INTL 1:463/68 2:5020/1042\r\x01"
       "FMPT 5\r\x01MSGID: 2:5020/1042.5 12345678\r"
       "Hello there\rSecond line\r"},
      {{2, 5020, 300, 0},
       {2, 5020, 200, 3},
       Hld | Ks | Rrq | Loc,
       "31 Dec 23  23:59:58",
       std::string(35, 'A'),
       "Point User",
       "",
       "\x01INTL 2:5020/200 2:5020/300\r\x01TOPT 3\r" + LongBody()},
      {{2, 5020, 301, 0},
       {2, 5020, 302, 0},
       0,
       "01 Jan 00  00:00:00",
       "Plain Sender",
       "Plain Receiver",
       "No control lines",
       "Just a body\rwith two lines\r"},
  };
  WriteFileBytes(dir_ / "in/00000001.pkt", PacketBytes(sent));
  RunCrashmail({"SETTINGS", WriteConfig(true), "TOSS", "NOSECURITY"});
  ASSERT_EQ(test::ListFolder(dir_ / "netmail"),
            (std::vector<std::string>{"2.msg", "3.msg", "4.msg"}))
      << log_;

  FidoMsgBase base;
  ASSERT_TRUE(base.OpenArea(dir_ / "netmail"));
  EXPECT_EQ(base.MessageCount(), 3);
  // No message 1 exists, so the seek stops at 2, and the walk then follows the order of the
  // packet.
  base.SeekFrom(1);
  for (const NetMessage& m : sent) {
    SCOPED_TRACE(m.Subject);
    ASSERT_TRUE(base.IsPositioned());
    ASSERT_TRUE(base.LoadMessage());
    EXPECT_EQ(base.GetFromName(), m.FromName);
    EXPECT_EQ(base.GetToName(), m.ToName);
    EXPECT_EQ(base.GetSubject(), m.Subject);
    // The header words hold net and node. Zones and points of the first two messages come from
    // INTL, FMPT and TOPT, while the third has no control lines and is expected with zone 2 and
    // point 0.
    FidoAddress orig;
    FidoAddress dest;
    base.GetBothAddresses(orig, dest);
    EXPECT_EQ(FormatAddress(orig), FormatAddress(m.Orig));
    EXPECT_EQ(FormatAddress(dest), FormatAddress(m.Dest));
    MsgDateTime written;
    base.GetWrittenDate(written);
    EXPECT_EQ(FormatDateText(written), m.DateText);
    // A tossed netmail is sent; Local does not travel.
    uint16_t expected = static_cast<uint16_t>((m.Attributes | Snt) & ~Loc);
    // The second message packs Hold, Kill/Sent, ReceiptRequest and Local, together 0x1380; with
    // Sent added and Local removed, 0x1288 is expected.
    for (auto [flag, bit] : CarriedFlags) {
      EXPECT_EQ(base.TestAttribute(flag), (expected & bit) != 0) << flag;
    }
    EXPECT_EQ(TextOf(base), m.Text);
    ASSERT_TRUE(base.ReleaseMessage());
    base.StepForward();
  }
  EXPECT_FALSE(base.IsPositioned());
}

TEST_F(CrashmailInteropTest, FolderWrittenByTheBaseIsExportedByCrashmail) {
  struct Written {
    // Body is kept apart from Message.Text because the base puts control lines of its own before
    // it; Text later receives both.
    NetMessage Message;
    std::string Body;
  };
  // crashmail exports what is local and unsent, and never looks at 1.msg.
  std::vector<Written> written = {
      {{{2, 5020, 9999, 0}, {2, 5020, 100, 0}, Snt, "", "Placeholder", "Nobody", "one", ""},
       "Message one is never exported.\r"},
      {{{2, 5020, 1042, 5},
        {1, 463, 68, 0},
        Pvt | Cra | Loc,
        "",
        "\x88\xA2\xA0\xAD",
        "Sysop",
        "Cross zone",
        ""},
       "Hello there\rSecond line\r"},
      {{{2, 5020, 300, 0},
        {2, 5020, 200, 3},
        Hld | Rrq | Ks | Loc,
        "",
        std::string(35, 'B'),
        "Point User",
        "To a point",
        ""},
       LongBody()},
      {{{2, 5020, 301, 0},
        {2, 5020, 302, 0},
        Loc,
        "",
        "Plain Sender",
        "Plain Receiver",
        "Same zone",
        ""},
       "Just a body\r"},
  };
  const std::string netmail = dir_ / "netmail";
  {
    FidoMsgBase base;
    ASSERT_TRUE(base.CreateArea(netmail));
    // The kind is set before the first message is made, so that the addresses are also written as
    // control lines. The checks on INTL, FMPT and TOPT below depend on that.
    base.SetMailKind(NetmailKind);
    for (Written& w : written) {
      NetMessage& m = w.Message;
      ASSERT_TRUE(base.NewMessage());
      base.SetBothAddresses(m.Orig, m.Dest, true);
      base.SetFromName(m.FromName);
      base.SetToName(m.ToName);
      base.SetSubject(m.Subject);
      base.SetWrittenDate({13, 7, 9, 0, 5, 3, 2024});
      for (auto [flag, bit] : CarriedFlags) base.SetAttribute(flag, (m.Attributes & bit) != 0);
      // The addresses and flags may already have put control lines into the text, so the body goes
      // behind them.
      base.SeekText(base.TextSize());
      base.WriteText(w.Body.data(), static_cast<uint16_t>(w.Body.size()));
      // Taken before the release, while the text is still loaded: this is the complete text,
      // control lines included, that the packet must repeat.
      m.Text = TextOf(base);
      ASSERT_TRUE(base.SaveMessage());
      ASSERT_TRUE(base.ReleaseMessage());
    }
  }
  RunCrashmail({"SETTINGS", WriteConfig(false), "SCAN"});

  std::vector<PackedMessage> packed;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
    std::string ext = entry.path().extension().string();
    // Direct mail lies in .cut/.hut/.out packets, routed mail in a .pkt that a
    // .flo file lists.
    bool packet = ext == ".pkt" || (ext.size() == 4 && ext.substr(2) == "ut");
    if (entry.is_regular_file() && packet) {
      ASSERT_TRUE(ParsePacket(ReadFileBytes(entry.path().string()), packed)) << entry.path();
    }
  }
  // The first message is marked Sent and not Local, so one message fewer than written is expected.
  ASSERT_EQ(packed.size(), written.size() - 1) << log_;
  for (size_t i = 1; i < written.size(); ++i) {
    const NetMessage& m = written[i].Message;
    SCOPED_TRACE(m.Subject);
    // The order in which the folders are walked is not fixed, so messages are matched by their
    // subjects, which all differ.
    auto found = std::find_if(packed.begin(), packed.end(),
                              [&](const PackedMessage& p) { return p.Subject == m.Subject; });
    ASSERT_NE(found, packed.end());
    EXPECT_EQ(found->FromName, m.FromName);
    EXPECT_EQ(found->ToName, m.ToName);
    EXPECT_EQ(found->DateText, "05 Mar 24  13:07:09");
    EXPECT_EQ(found->OrigNet, uint16_t(m.Orig.Net));
    EXPECT_EQ(found->OrigNode, uint16_t(m.Orig.Node));
    EXPECT_EQ(found->DestNet, uint16_t(m.Dest.Net));
    EXPECT_EQ(found->DestNode, uint16_t(m.Dest.Node));
    // Kill/Sent and Local stay with the exporting system.
    EXPECT_EQ(found->Attributes, m.Attributes & ~(Ks | Loc));
    // The text arrives byte for byte, followed by crashmail's own Via line;
    // zones and points travel in the control lines the base wrote.
    ASSERT_GE(found->Text.size(), m.Text.size());
    EXPECT_EQ(found->Text.substr(0, m.Text.size()), m.Text);
    // The 5 counts the control byte, the three letters of Via and the space.
    EXPECT_EQ(found->Text.substr(m.Text.size(), 5 + FormatAddress(OwnAka).size()),
              "\x01Via " + FormatAddress(OwnAka));
    // INTL names the destination first and leaves out the points. Those have lines of their own,
    // FMPT for the sender and TOPT for the receiver, expected exactly when the point is not 0.
    std::string intl = "\x01INTL " + FormatAddress3D(m.Dest) + " " + FormatAddress3D(m.Orig) + "\r";
    EXPECT_NE(found->Text.find(intl), std::string::npos);
    EXPECT_EQ(found->Text.find("\x01"
                               "FMPT") != std::string::npos,
              m.Orig.Point != 0);
    EXPECT_EQ(found->Text.find("\x01TOPT") != std::string::npos, m.Dest.Point != 0);
  }

  // crashmail marks what it exported as sent in the folder, in place.
  FidoMsgBase base;
  ASSERT_TRUE(base.OpenArea(netmail));
  // Message 1 is left out: it was stored as sent from the start, so its flag would prove nothing
  // about the export.
  for (int number = 2; number <= 4; ++number) {
    base.RestorePosition(number);
    ASSERT_TRUE(base.LoadMessage()) << number;
    EXPECT_TRUE(base.TestAttribute(SentAttr)) << number;
    ASSERT_TRUE(base.ReleaseMessage());
  }
}

// A reply the mover writes into the netmail folder (a rule that answers
// the sender) is netmail crashmail exports like any other: every field of
// the packed message is the reply's, sent from the first ADDRESS, with the
// REPLY line naming the original's MSGID and the reply's own mark.
TEST_F(CrashmailInteropTest, AReplyOfTheMoverIsExportedByCrashmail) {
  const std::string netmail = dir_ / "netmail";
  const FidoAddress sender{2, 5020, 1042, 5};
  {
    FidoMsgBase base;
    ASSERT_TRUE(base.CreateArea(netmail));
    base.SetMailKind(NetmailKind);
    // crashmail never looks at 1.msg; the original is sent, so only the
    // reply is exported.
    for (const char* to : {"Placeholder", "Nobody Here"}) {
      ASSERT_TRUE(base.NewMessage());
      base.SetBothAddresses(sender, OwnAka, false);
      base.PutControlLine("\x01MSGID", "\x01MSGID: 2:5020/1042.5 12345678");
      base.SetFromName("Joe Sender");
      base.SetToName(to);
      base.SetSubject("Where are you");
      base.SetWrittenDate({13, 7, 9, 0, 5, 3, 2024});
      base.SetAttribute(SentAttr, true);
      const std::string body = "Hello?\r";
      base.SeekText(base.TextSize());
      base.WriteText(body.data(), static_cast<uint16_t>(body.size()));
      ASSERT_TRUE(base.SaveMessage());
      ASSERT_TRUE(base.ReleaseMessage());
    }
  }
  WriteFileBytes(dir_ / "bounce.txt",
                 "Subject: No such user\nFrom: Postmaster\n\nNobody by that "
                 "name here.\nSorry.\n");
  WriteFileBytes(dir_ / "quillfer.cfg",
                 "NETMAIL M" + netmail + "\nADDRESS " + FormatAddress(OwnAka) +
                     "\nPRIORITY TO\nTO Nobody Here, REPLY " + (dir_ / "bounce.txt") + " | KILL\n");
  const test::RunResult mover = test::RunQuillfer({"quillfer.cfg"}, dir_.path());
  ASSERT_EQ(mover.exitStatus, 0) << mover.output;
  RunCrashmail({"SETTINGS", WriteConfig(false), "SCAN"});

  std::vector<PackedMessage> packed;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
    const std::string ext = entry.path().extension().string();
    const bool packet = ext == ".pkt" || (ext.size() == 4 && ext.substr(2) == "ut");
    if (entry.is_regular_file() && packet) {
      ASSERT_TRUE(ParsePacket(ReadFileBytes(entry.path().string()), packed)) << entry.path();
    }
  }
  ASSERT_EQ(packed.size(), 1u) << log_;
  const PackedMessage& reply = packed[0];
  EXPECT_EQ(reply.FromName, "Postmaster");
  EXPECT_EQ(reply.ToName, "Joe Sender");
  EXPECT_EQ(reply.Subject, "No such user");
  EXPECT_EQ(reply.OrigNet, uint16_t(OwnAka.Net));
  EXPECT_EQ(reply.OrigNode, uint16_t(OwnAka.Node));
  EXPECT_EQ(reply.DestNet, uint16_t(sender.Net));
  EXPECT_EQ(reply.DestNode, uint16_t(sender.Node));
  // Private; Local stays with the exporting system.
  EXPECT_EQ(reply.Attributes, Pvt);
  EXPECT_EQ(reply.DateText.size(), 19u) << reply.DateText;
  const std::string& text = reply.Text;
  EXPECT_EQ(text.rfind("\x01MSGID: " + FormatAddress(OwnAka) + " ", 0), 0u) << text;
  EXPECT_NE(text.find("\x01REPLY: 2:5020/1042.5 12345678\r"), std::string::npos) << text;
  EXPECT_NE(text.find("\x01QFREPLY: "), std::string::npos) << text;
  EXPECT_NE(text.find("\x01TOPT 5\r"), std::string::npos) << text;
  EXPECT_NE(text.find("\rNobody by that name here.\rSorry.\r\r > From:    Joe Sender, "
                      "2:5020/1042.5\r > To:      Nobody Here, " +
                      FormatAddress(OwnAka) +
                      "\r > Subject: Where are you\r > Date:    05 Mar 24  13:07:09\r"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\x01Via " + FormatAddress(OwnAka)), std::string::npos) << text;
}

}  // namespace
}  // namespace qf
