/*
 * Checks how a message base writes and reads FidoNet addresses in the control lines of a message
 * text, with MemoryTextBase holding that text. The writer tests set the mail kind first, because
 * it decides which lines a setter may touch, and then look at the resulting text. The reader tests
 * pass single lines to OrigAddressFromLine and DestAddressFromLine, or let the Get methods go
 * through a whole text, starting from the address the caller hands in. The two sides meet in INTL:
 * a setter that knows one end gets the other from GetOrigAddress or GetDestAddress.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_text_base.h"

namespace qf::test {
namespace {

FidoAddress Addr(int16_t zone, int16_t net, int16_t node, int16_t point = 0) {
  return FidoAddress{zone, net, node, point};
}

// The closing \r matters: a control line added behind the body then starts at the beginning of a
// line.
const std::string Body = "Hi there\r";

TEST(SetOrigAddress, KeepsTheSerialAndWritesNetmailLines) {
  MemoryTextBase base(Soh("MSGID: 2:5020/1 1234abcd\r") + Soh("INTL 2:5020/9 2:5020/1\r") + Body);
  base.SetMailKind(NetmailKind);
  base.SetOrigAddress(Addr(2, 300, 400, 5), false);
  // INTL holds no points, so 2:300/400.5 goes in as 2:300/400 and the 5 gets an FMPT line of its
  // own. The destination half, 2:5020/9, is kept.
  EXPECT_EQ(base.AllText(), Soh("MSGID: 2:300/400.5 1234abcd\r") +
                                Soh("INTL 2:5020/9 2:300/400\r") + Soh("FMPT 5\r") + Body);

  // Point 0 is told by having no FMPT line, so the one written above must go; left behind, it
  // would be read back as point 5.
  base.SetOrigAddress(Addr(2, 300, 400), false);
  EXPECT_EQ(base.AllText(),
            Soh("MSGID: 2:300/400 1234abcd\r") + Soh("INTL 2:5020/9 2:300/400\r") + Body);
}

TEST(SetOrigAddress, KeepsAMissingSerialEmpty) {
  MemoryTextBase base(Soh("MSGID: 2:5020/1\r") + Body);
  base.SetMailKind(EchomailKind);
  // An MSGID that is there without a serial gets none while the flag is false, but the space after
  // the address is written all the same.
  base.SetOrigAddress(Addr(1, 2, 3), false);
  EXPECT_EQ(base.AllText(), Soh("MSGID: 1:2/3 \r") + Body);
}

// The text of a line "MSGID: 2:300/400 " and a fresh serial, or "" when the
// text does not start with one.
std::string FreshSerialOf(const std::string& text) {
  const std::string lead = Soh("MSGID: 2:300/400 ");
  // Nine more bytes are needed, eight digits and the \r, so that the substr and the index below
  // stay inside the text.
  if (!text.starts_with(lead) || text.size() < lead.size() + 9) return "";
  std::string serial = text.substr(lead.size(), 8);
  if (serial.find_first_not_of("0123456789abcdef") != std::string::npos) return "";
  return text[lead.size() + 8] == '\r' ? serial : "";
}

TEST(SetOrigAddress, TakesAFreshSerialWhenAskedOrWhenThereIsNone) {
  MemoryTextBase base(Soh("MSGID: 2:5020/1 1234abcd\r") + Body);
  base.SetMailKind(LocalKind);
  base.SetOrigAddress(Addr(2, 300, 400), true);
  std::string text = base.AllText();
  std::string serial = FreshSerialOf(text);
  ASSERT_NE(serial, "") << text;
  EXPECT_NE(serial, "1234abcd");
  EXPECT_EQ(text.substr(text.size() - Body.size()), Body);

  // With no MSGID line at all a serial is made even though the flag is false, and the new line
  // goes behind the body.
  MemoryTextBase fresh(Body);
  fresh.SetMailKind(EchomailKind);
  fresh.SetOrigAddress(Addr(2, 300, 400), false);
  text = fresh.AllText();
  EXPECT_EQ(text.substr(0, Body.size()), Body);
  EXPECT_NE(FreshSerialOf(text.substr(Body.size())), "") << text;
  // The added line is 27 bytes: the SOH, 17 for "MSGID: 2:300/400 ", 8 for the serial and the \r.
  EXPECT_EQ(text.size(), Body.size() + 27);
}

TEST(SetOrigAddress, OutsideNetmailWritesOnlyTheMsgid) {
  MemoryTextBase base(Soh("MSGID: 2:5020/1 00000001\r") + Soh("FMPT 3\r") + Body);
  base.SetMailKind(EchomailKind);
  // Point 7 reaches the MSGID alone; FMPT belongs to netmail, so the old FMPT 3 stays although it
  // disagrees.
  base.SetOrigAddress(Addr(2, 300, 400, 7), false);
  EXPECT_EQ(base.AllText(), Soh("MSGID: 2:300/400.7 00000001\r") + Soh("FMPT 3\r") + Body);
}

TEST(SetDestAddress, WritesIntlAndToptForNetmail) {
  MemoryTextBase base(Soh("MSGID: 2:5020/1.4 00000001\r") + Soh("TOPT 9\r") + Body);
  base.SetMailKind(NetmailKind);
  // The origin half of the new INTL is read from the MSGID and loses its point, 2:5020/1.4
  // becoming 2:5020/1. TOPT is replaced where it stood.
  base.SetDestAddress(Addr(1, 100, 200, 3));
  EXPECT_EQ(base.AllText(), Soh("MSGID: 2:5020/1.4 00000001\r") + Soh("TOPT 3\r") +
                                Soh("INTL 1:100/200 2:5020/1\r") + Body);
  // Without a point the TOPT line is removed, and the INTL already present is changed instead of a
  // second one being added.
  base.SetDestAddress(Addr(1, 100, 201));
  EXPECT_EQ(base.AllText(),
            Soh("MSGID: 2:5020/1.4 00000001\r") + Soh("INTL 1:100/201 2:5020/1\r") + Body);
}

TEST(SetDestAddress, ChangesNothingOutsideNetmail) {
  const std::string text = Soh("MSGID: 2:5020/1 00000001\r") + Body;
  for (uint8_t kind : {EchomailKind, LocalKind, uint8_t{3}}) {
    MemoryTextBase base(text);
    base.SetMailKind(kind);
    base.SetDestAddress(Addr(1, 100, 200, 3));
    EXPECT_EQ(base.AllText(), text) << int{kind};
  }
}

TEST(SetBothAddresses, EndsWithOneIntlNamingBoth) {
  MemoryTextBase base(Soh("MSGID: 2:5020/1 0000abcd\r") + Soh("INTL 9:9/9 9:9/8\r") + Body);
  base.SetMailKind(NetmailKind);
  // Neither half of the old INTL may survive: each end is new, so a leftover 9:9/9 or 9:9/8 would
  // show that one was read back from the text.
  base.SetBothAddresses(Addr(2, 300, 400, 1), Addr(3, 30, 40, 2), false);
  EXPECT_EQ(base.AllText(), Soh("MSGID: 2:300/400.1 0000abcd\r") + Soh("INTL 3:30/40 2:300/400\r") +
                                Soh("FMPT 1\r") + Soh("TOPT 2\r") + Body);
  FidoAddress orig;
  FidoAddress dest;
  // Reading back joins the parts again: zone, net and node from INTL, the points from FMPT and
  // TOPT.
  base.GetBothAddresses(orig, dest);
  EXPECT_EQ(orig, Addr(2, 300, 400, 1));
  EXPECT_EQ(dest, Addr(3, 30, 40, 2));
}

// A format's own address reading (a header address, as *.MSG has) is what
// the line writers ask for the other end of the INTL line.
class HeaderAddressBase : public MemoryTextBase {
 public:
  using MemoryTextBase::MemoryTextBase;
  // Answers from the field without reading the text, so a test can tell a header address from one
  // found in the lines.
  void GetOrigAddress(FidoAddress& addr) override { addr = HeaderOrig; }
  void GetDestAddress(FidoAddress& addr) override { addr = HeaderDest; }
  FidoAddress HeaderOrig;
  FidoAddress HeaderDest;
};

TEST(SetAddresses, AskTheFormatForTheOtherEnd) {
  HeaderAddressBase base(Body);
  base.SetMailKind(NetmailKind);
  base.HeaderDest = Addr(1, 10, 20);
  base.HeaderOrig = Addr(3, 30, 40);
  base.SetOrigAddress(Addr(2, 5020, 1), false);
  std::string text = base.AllText();
  EXPECT_NE(text.find(Soh("INTL 1:10/20 2:5020/1\r")), std::string::npos) << text;
  // The origin half comes from HeaderOrig, 3:30/40, and not from the 2:5020/1 that the call before
  // put into the text.
  base.SetDestAddress(Addr(4, 40, 50));
  text = base.AllText();
  EXPECT_NE(text.find(Soh("INTL 4:40/50 3:30/40\r")), std::string::npos) << text;
  EXPECT_EQ(text.find(Soh("INTL 1:10/20")), std::string::npos) << text;
}

struct LineCase {
  std::string line;
  FidoAddress after;
};

TEST(OrigAddressFromLine, AppliesMsgidIntlAndFmpt) {
  const FidoAddress start = Addr(1, 1, 1, 7);
  // An MSGID replaces the point too, with 0 if it names none, while INTL leaves the point at 7
  // even when its address has one. "345/6" has no zone and keeps zone 1. A number that cannot be
  // read gives point 0, but an address that cannot be read changes nothing. The keyword must be in
  // capitals and follow a SOH.
  const std::vector<LineCase> cases = {
      {Soh("MSGID: 2:300/400@net 12345678"), Addr(2, 300, 400, 0)},
      {Soh("MSGID: 2:300/400.5 12345678"), Addr(2, 300, 400, 5)},
      {Soh("MSGID: 345/6 1"), Addr(1, 345, 6, 0)},
      {Soh("MSGID: <id@host> 1"), start},
      {Soh("MSGID:"), start},
      {Soh("INTL 3:3/3.9 2:300/400.5"), Addr(2, 300, 400, 7)},
      {Soh("INTL 3:3/3"), start},
      {Soh("FMPT 12"), Addr(1, 1, 1, 12)},
      {Soh("FMPT x"), Addr(1, 1, 1, 0)},
      {Soh("TOPT 5"), start},
      {Soh("msgid: 2:2/2 1"), start},
      {"MSGID: 2:2/2 1", start},
  };
  for (const LineCase& c : cases) {
    MemoryTextBase base;
    FidoAddress addr = start;
    base.OrigAddressFromLine(c.line, addr);
    EXPECT_EQ(addr, c.after) << c.line;
  }
}

TEST(DestAddressFromLine, AppliesIntlAndTopt) {
  const FidoAddress start = Addr(1, 1, 1, 7);
  // The destination is the first address of INTL, so 3:30/40.9 gives 3:30/40 with the old point 7.
  const std::vector<LineCase> cases = {
      {Soh("INTL 3:30/40.9 2:300/400"), Addr(3, 30, 40, 7)},
      {Soh("TOPT 2"), Addr(1, 1, 1, 2)},
      {Soh("TOPT"), Addr(1, 1, 1, 0)},
      {Soh("FMPT 5"), start},
      {Soh("MSGID: 2:2/2 1"), start},
  };
  for (const LineCase& c : cases) {
    MemoryTextBase base;
    FidoAddress addr = start;
    base.DestAddressFromLine(c.line, addr);
    EXPECT_EQ(addr, c.after) << c.line;
  }
}

TEST(GetAddresses, ApplyControlLinesInTextOrderOverTheCallersAddress) {
  MemoryTextBase base(Soh("FMPT 4\r") + Soh("MSGID: 2:300/400 1\r") +
                      Soh("INTL 5:50/60 6:60/70\r") + "FMPT 9 is body text\r" + Soh("TOPT 8\r"));
  // Traced for the origin: FMPT sets point 4, MSGID makes it 2:300/400.0, and INTL then changes
  // all but the point, giving 6:60/70.0. The FMPT 9 line has no SOH and counts as body.
  FidoAddress orig = Addr(9, 9, 9, 9);
  base.GetOrigAddress(orig);
  EXPECT_EQ(orig, Addr(6, 60, 70, 0)) << "the MSGID after the FMPT set the point";
  EXPECT_TRUE(base.TextAtEnd());
  FidoAddress dest = Addr(9, 9, 9, 9);
  base.GetDestAddress(dest);
  EXPECT_EQ(dest, Addr(5, 50, 60, 8));
  FidoAddress both1 = Addr(9, 9, 9, 9);
  FidoAddress both2 = Addr(9, 9, 9, 9);
  base.GetBothAddresses(both1, both2);
  EXPECT_EQ(both1, orig);
  EXPECT_EQ(both2, dest);

  MemoryTextBase plain("no kludges\r");
  FidoAddress kept = Addr(2, 5020, 1, 3);
  // One variable serves as both ends here, since a text without control lines must leave either
  // untouched.
  plain.GetBothAddresses(kept, kept);
  EXPECT_EQ(kept, Addr(2, 5020, 1, 3));
}

// Only a SOH that begins a line makes a control line; how lines end decides
// where one begins.
TEST(GetAddresses, ControlLinesBeginOnlyAtTheStartOfALine) {
  // Built by count because a zero byte inside a literal would end the string there.
  const std::string nul(1, '\0');
  // A line ends at \r or at a zero byte, and one \n right after that belongs to the ending. A \n
  // anywhere else is an ordinary character, so in "a\r\n\n" the second \n opens the next line and
  // the SOH behind it comes too late. Point 0 means that no TOPT was taken; where several count,
  // the last one wins, as the 9 shows.
  const struct {
    std::string text;
    int16_t point;
  } cases[] = {
      {Soh("TOPT 1"), 1},
      {"a\r" + Soh("TOPT 2\r"), 2},
      {"a\r\n" + Soh("TOPT 3"), 3},
      {"a" + nul + Soh("TOPT 4"), 4},
      {"a" + nul + "\n" + Soh("TOPT 5"), 5},
      {"a\r\r\n" + Soh("TOPT 6"), 6},
      {"a\n" + Soh("TOPT 7"), 0},
      {"a" + Soh("TOPT 7"), 0},
      {"a\r\n\n" + Soh("TOPT 7"), 0},
      {"\n" + Soh("TOPT 7"), 0},
      {Soh("TOPT 8 ") + Soh("TOPT 7\r"), 8},
      {"\r" + Soh("TOPT 7 ") + Soh("TOPT 7\r") + Soh("TOPT 9"), 9},
  };
  for (const auto& c : cases) {
    MemoryTextBase base(c.text);
    FidoAddress dest = Addr(1, 2, 3, 0);
    base.GetDestAddress(dest);
    EXPECT_EQ(dest.Point, c.point) << base.AllText();
  }
}

}  // namespace
}  // namespace qf::test
