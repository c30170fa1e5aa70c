// The mover over Squish netmail areas: a long walk that kills as it goes,
// and netmail another program wrote with its addresses only in the message
// header.
#include "app/pairs_fixture.h"
#include "msgbase/squish/squish_format.h"

namespace qf::test {
namespace {

std::string Serial(int n) {
  char id[9];
  snprintf(id, sizeof id, "%08x", n);
  return id;
}

// Every message is killed right after its copy, except the ones to Bob, so
// the walk goes on from positions the kills keep moving.
TEST(SquishMover, KillAsYouWalkOverTwoThousandMessages) {
  constexpr int Count = 2000;
  MoverRun run;
  const std::string source = AreaIdOf('S', run.Path("netmail"));
  std::vector<Mail> mail;
  std::vector<std::string> stays, toSysop, toAlice;
  for (int n = 1; n <= Count; ++n) {
    Mail m;
    m.To = n % 7 == 0 ? "Bob" : (n % 7 == 3 ? "Alice" : "Sysop");
    m.Subject = "number " + std::to_string(n);
    m.Text = "\x01MSGID: 2:5020/1 " + Serial(n) + "\rMessage " + std::to_string(n) + ".\r";
    (m.To == "Bob" ? stays : (m.To == "Alice" ? toAlice : toSysop)).push_back(m.Subject);
    mail.push_back(m);
  }
  ASSERT_TRUE(AddMail(source, mail));
  run.Config("NETMAIL SNETMAIL\nMOVE YES\nPRIORITY TO\nTO SYSOP,SOUT\nTO ALICE,MALICE\n");
  RunResult r = run.Run();
  ASSERT_EQ(r.exitStatus, 0) << r.output;
  EXPECT_TRUE(Shows(r, "2000 message(s) scanned")) << r.output;
  EXPECT_TRUE(Shows(r, std::to_string(toSysop.size() + toAlice.size()) + " message(s) founded"))
      << r.output;
  EXPECT_EQ(CountOf(run.Log(), "- moving or kill message"),
            static_cast<int>(toSysop.size() + toAlice.size()));

  EXPECT_EQ(SubjectsOf(LoadMail(source)), stays);
  const std::vector<Mail> sysop = LoadMail(AreaIdOf('S', run.Path("out")));
  EXPECT_EQ(SubjectsOf(sysop), toSysop);
  EXPECT_EQ(SubjectsOf(LoadMail(AreaIdOf('M', run.Path("alice")))), toAlice);
  // The copies are whole, not only named right.
  for (const Mail& m : sysop) {
    const int n = std::stoi(m.Subject.substr(7));
    ASSERT_EQ(m.Text, mail[static_cast<size_t>(n - 1)].Text) << m.Subject;
  }

  // Without USELASTREAD the next walk starts at the first message again and
  // meets only what stayed.
  r = run.Run();
  ASSERT_EQ(r.exitStatus, 0) << r.output;
  EXPECT_TRUE(Shows(r, std::to_string(stays.size()) + " message(s) scanned")) << r.output;
  EXPECT_TRUE(Shows(r, "0 message(s) founded")) << r.output;
  EXPECT_EQ(LoadMail(AreaIdOf('S', run.Path("out"))).size(), toSysop.size());
}

// A Squish base written byte by byte, as a program that keeps the addresses
// of netmail in the message header alone (no INTL, FMPT, TOPT or MSGID line)
// writes it.
struct ForeignMessage {
  std::string From, To, Subject;
  FidoAddress Orig, Dest;
  MsgDateTime Written, Arrived;
  uint32_t Attributes;  // Squish bits
  std::string Control;  // the control block, SOH-separated, without its zero
  std::string Text;
};

void Put16(std::string& bytes, uint16_t v) {
  bytes += static_cast<char>(v & 0xFF);
  bytes += static_cast<char>(v >> 8);
}

void Put32(std::string& bytes, uint32_t v) {
  Put16(bytes, static_cast<uint16_t>(v));
  Put16(bytes, static_cast<uint16_t>(v >> 16));
}

void PutAt32(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

void PutText(std::string& bytes, const std::string& text, size_t size) {
  std::string field = text.substr(0, size);
  field.resize(size, '\0');
  bytes += field;
}

void PutAddress(std::string& bytes, const FidoAddress& a) {
  for (int16_t v : {a.Zone, a.Net, a.Node, a.Point}) Put16(bytes, static_cast<uint16_t>(v));
}

// DOS stamp, date word first.
void PutStamp(std::string& bytes, const MsgDateTime& dt) {
  Put16(bytes, static_cast<uint16_t>((dt.Year - 1980) << 9 | dt.Month << 5 | dt.Day));
  Put16(bytes, static_cast<uint16_t>(dt.Hour << 11 | dt.Minute << 5 | dt.Second / 2));
}

void WriteForeignSquish(const std::string& basePath, const std::vector<ForeignMessage>& mail) {
  std::string sqd(256, '\0'), sqi;
  std::vector<uint32_t> frames;
  for (size_t i = 0; i < mail.size(); ++i) {
    const ForeignMessage& m = mail[i];
    std::string header;
    Put32(header, m.Attributes);
    PutText(header, m.From, 36);
    PutText(header, m.To, 36);
    PutText(header, m.Subject, 72);
    PutAddress(header, m.Orig);
    PutAddress(header, m.Dest);
    PutStamp(header, m.Written);
    PutStamp(header, m.Arrived);
    Put16(header, 0);                             // UTC offset
    header += std::string(4 + 9 * 4, '\0');       // reply links
    Put32(header, static_cast<uint32_t>(i + 1));  // unique id
    PutText(header, FormatDateText(m.Written), 20);
    const std::string control = m.Control + '\0';
    const std::string text = m.Text + '\0';
    const uint32_t length = static_cast<uint32_t>(header.size() + control.size() + text.size());
    const uint32_t at = static_cast<uint32_t>(sqd.size());
    frames.push_back(at);
    std::string frame;
    Put32(frame, 0xAFAE4453);
    Put32(frame, 0);  // next, set below
    Put32(frame, i == 0 ? 0 : frames[i - 1]);
    Put32(frame, length);
    Put32(frame, length);
    Put32(frame, static_cast<uint32_t>(control.size()));
    Put16(frame, 0);
    Put16(frame, 0);
    sqd += frame + header + control + text;
    if (i > 0) PutAt32(sqd, frames[i - 1] + 4, at);
    Put32(sqi, at);
    Put32(sqi, static_cast<uint32_t>(i + 1));
    Put32(sqi, HashName(m.To));
  }
  std::string base;
  Put16(base, 256);
  Put16(base, 0);
  const uint32_t count = static_cast<uint32_t>(mail.size());
  for (uint32_t v : std::initializer_list<uint32_t>{count, count, 0, 0, count + 1}) Put32(base, v);
  PutText(base, "NETMAIL", 80);
  for (uint32_t v : std::initializer_list<uint32_t>{frames.empty() ? 0u : frames.front(),
                                                    frames.empty() ? 0u : frames.back(), 0, 0,
                                                    static_cast<uint32_t>(sqd.size()), 0}) {
    Put32(base, v);
  }
  Put16(base, 0);
  Put16(base, 28);
  sqd.replace(0, base.size(), base);
  WriteFileBytes(basePath + ".sqd", sqd);
  WriteFileBytes(basePath + ".sqi", sqi);
}

// Its addresses are the header's: TOADDR and FROMADDR rules see them, and
// the destination keeps them in the copy.
void CopyHeaderOnlyAddressesInto(char dest) {
  const std::vector<ForeignMessage> foreign = {
      {"Other Sender",
       "Point Sysop",
       "To a point",
       {3, 633, 280, 1},
       {2, 5020, 2, 7},
       DateOf(2024, 2, 29, 23, 58, 40),
       DateOf(2024, 3, 1, 0, 1, 2),
       0x0001 | 0x0100,
       "\x01PID: OtherEd 2.0",
       "Addressed in the header only.\r"},
      {"Far Away",
       "Sysop",
       "From zone 1",
       {1, 261, 38, 0},
       {2, 5020, 2, 0},
       DateOf(2024, 1, 15, 8, 30, 0),
       DateOf(2024, 1, 15, 9, 0, 0),
       0x0200,
       "",
       "No control lines at all.\r"},
      {"Next Door",
       "Nobody",
       "Not for us",
       {2, 5020, 9, 0},
       {2, 5020, 1, 0},
       DateOf(2024, 1, 16, 8, 30, 0),
       DateOf(2024, 1, 16, 9, 0, 0),
       0,
       "",
       "Stays.\r"},
  };
  MoverRun run;
  WriteForeignSquish(run.Path("netmail"), foreign);
  const std::vector<Mail> originals = LoadMail(AreaIdOf('S', run.Path("netmail")));
  ASSERT_EQ(originals.size(), foreign.size());
  for (size_t i = 0; i < foreign.size(); ++i) {
    EXPECT_EQ(FormatAddress4D(originals[i].Orig), FormatAddress4D(foreign[i].Orig));
    EXPECT_EQ(FormatAddress4D(originals[i].Dest), FormatAddress4D(foreign[i].Dest));
  }
  const std::string d(1, dest);
  run.Config("NETMAIL SNETMAIL\nPRIORITY TOADDR FROMADDR\nTOADDR 2:5020/2.7," + d +
             "POINT\nFROMADDR 1:261/38," + d + "FAR\n");
  RunResult r = run.Run();
  ASSERT_EQ(r.exitStatus, 0) << r.output;
  EXPECT_TRUE(Shows(r, "2 message(s) founded")) << r.output;
  const std::vector<std::string> log = run.Log();
  EXPECT_EQ(CountOf(log, "# Found mail to address `2:5020/2.7`"), 1);
  EXPECT_EQ(CountOf(log, "# Found mail from address `1:261/38`"), 1);

  const std::vector<Mail> point = LoadMail(AreaIdOf(dest, run.Path("point")));
  ASSERT_EQ(point.size(), 1u);
  ExpectSameMail(point[0], originals[0]);
  const std::vector<Mail> far = LoadMail(AreaIdOf(dest, run.Path("far")));
  ASSERT_EQ(far.size(), 1u);
  ExpectSameMail(far[0], originals[1]);
  // The copy gets no identifier its author never wrote.
  EXPECT_EQ(MsgIdSerialOf(point[0].Text), "");
  EXPECT_EQ(LoadMail(AreaIdOf('S', run.Path("netmail"))).size(), 3u);
}

// *.MSG keeps zones and points only in INTL, FMPT and TOPT lines, which the
// copied text lacks here: the copy gets the ones it needs.
TEST(SquishMover, HeaderOnlyAddressesAreMatchedAndCopied) {
  for (char dest : {'S', 'J', 'M'}) {
    SCOPED_TRACE(dest);
    CopyHeaderOnlyAddressesInto(dest);
  }
}

}  // namespace
}  // namespace qf::test
