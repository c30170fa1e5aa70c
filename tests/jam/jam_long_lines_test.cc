// Control lines of any real length in a JAM base: each is one subfield of
// its full length, written so and read back whole, from a base of ours or of
// another program (the husky tools store every kludge whole, whatever its
// length). The lengths a damaged header gives are bounded: a load takes at
// most HeaderReadLimit bytes of one header, and never reads past the
// subfields the header holds or the end of .JHR.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jam/jam_test_support.h"
#include "msgbase/jam/jam_base.h"
#include "support/file_layers.h"

namespace qf {
namespace {

using test::CalendarSeconds;
using test::GetU32;
using test::LoadedText;
using test::PutU16;
using test::PutU32;
using test::ReferenceNameCrc;
using test::SetU32;
using test::Subfield;
using test::TestMessage;
using test::WriteMessage;

const std::string S = "\x01";

std::string Pattern(size_t length) {
  std::string line;
  for (size_t i = 0; i < length; ++i) line += static_cast<char>('a' + (i / 26 + i) % 26);
  return line;
}

// A base header of 1024 bytes as every JAM program writes it.
std::string BaseHeaderBytes(uint32_t activeMessages) {
  std::string header("JAM\0", 4);
  PutU32(header, CalendarSeconds(2024, 1, 1, 0, 0, 0));
  PutU32(header, activeMessages);  // ModCounter
  PutU32(header, activeMessages);
  PutU32(header, 0xFFFFFFFF);
  PutU32(header, 1);  // BaseMsgNum
  return header + std::string(1000, '\0');
}

// A message header with its subfields, netmail, its text at the offset.
std::string MessageHeaderBytes(const std::string& subfields, uint32_t number, uint32_t textOffset,
                               uint32_t textLength) {
  std::string header("JAM\0", 4);
  PutU16(header, 1);
  PutU16(header, 0);
  PutU32(header, static_cast<uint32_t>(subfields.size()));
  for (int i = 0; i < 6; ++i) PutU32(header, i == 1 || i == 2 ? 0xFFFFFFFF : 0);
  PutU32(header, CalendarSeconds(2024, 1, 2, 3, 4, 5));
  PutU32(header, 0);
  PutU32(header, CalendarSeconds(2024, 1, 3, 4, 5, 6));
  PutU32(header, number);
  PutU32(header, 0x00000001 | 0x02000000);  // local, netmail kind
  PutU32(header, 0);
  PutU32(header, textOffset);
  PutU32(header, textLength);
  PutU32(header, 0xFFFFFFFF);
  PutU32(header, 0);
  return header + subfields;
}

std::string NameSubfields(const std::string& subject) {
  return Subfield(2, "Ivan Petrov") + Subfield(0, "2:5020/1") + Subfield(3, "Sysop") +
         Subfield(1, "2:5030/2") + Subfield(6, subject);
}

class JamLongLinesTest : public ::testing::Test {
 protected:
  std::string File(const std::string& ext) const { return dir_ / ("net." + ext); }
  std::string Base() const { return dir_ / "net"; }

  // A base another program wrote: messages of the subfields and bodies given.
  void LayForeignBase(const std::vector<std::pair<std::string, std::string>>& messages) {
    std::string jhr = BaseHeaderBytes(static_cast<uint32_t>(messages.size()));
    std::string jdx;
    std::string jdt;
    uint32_t number = 1;
    for (const auto& [subfields, body] : messages) {
      PutU32(jdx, ReferenceNameCrc("Sysop"));
      PutU32(jdx, static_cast<uint32_t>(jhr.size()));
      jhr += MessageHeaderBytes(subfields, number++, static_cast<uint32_t>(jdt.size()),
                                static_cast<uint32_t>(body.size()));
      jdt += body;
    }
    test::PutLayerFile(File("jhr"), jhr);
    test::PutLayerFile(File("jdx"), jdx);
    test::PutLayerFile(File("jdt"), jdt);
  }

  test::MemoryFolder dir_;
};

TEST_F(JamLongLinesTest, SubfieldsOfAnotherProgramReadBackWhole) {
  struct Kind {
    uint16_t LoId;
    std::string Lead;  // of the line the subfield makes
    size_t Length;     // of the subfield's data
  };
  const std::vector<Kind> kinds = {
      {4, S + "MSGID: ", 1000},  {5, S + "REPLY: ", 70000},   {7, S + "PID: ", 1000},
      {2000, S, 70000},          {2003, S + "FLAGS: ", 1000}, {8, S + "Via ", 70000},
      {2001, "SEEN-BY: ", 1000}, {2002, S + "PATH: ", 70000},
  };
  std::string subfields = NameSubfields("long lines");
  std::vector<std::string> lines;
  for (const Kind& k : kinds) {
    std::string data =
        k.LoId == 2000 ? "RFC-References: <" + Pattern(k.Length - 17) : Pattern(k.Length);
    subfields += Subfield(k.LoId, data);
    lines.push_back(k.Lead + data);
  }
  // A charset line behind them all still names the charset.
  subfields += Subfield(2000, "CHRS: CP437 2");
  const std::string body = "The body.\r";
  LayForeignBase({{subfields, body}, {NameSubfields("next"), "Next body.\r"}});

  JamBase jam;
  ASSERT_TRUE(jam.OpenArea(Base()));
  jam.SetMailKind(NetmailKind);
  jam.SeekFrom(1);
  const std::string kludges = lines[0] + "\r" + lines[1] + "\r" + lines[2] + "\r" + lines[3] +
                              "\r" + lines[4] + "\r" + S + "CHRS: CP437 2\r" + S +
                              "INTL 2:5030/2 2:5020/1\r";
  ASSERT_TRUE(jam.LoadMessage()) << jam.Status;
  EXPECT_EQ(LoadedText(jam), kludges + body + lines[5] + "\r" + lines[6] + "\r" + lines[7] + "\r");
  EXPECT_EQ(jam.GetSubject(), "long lines");
  EXPECT_EQ(jam.NamesCharset(), Charset::Cp437);
  ASSERT_TRUE(jam.LoadHeader());
  EXPECT_EQ(LoadedText(jam), kludges);
  uint32_t kind = 0;
  std::string data;
  ASSERT_TRUE(jam.GetSubfield(7, kind, data));
  EXPECT_EQ(kind, 5u);
  EXPECT_EQ(data.size(), 70000u);
  // The fields alone still find the charset among the subfields.
  ASSERT_TRUE(jam.LoadFields());
  EXPECT_EQ(jam.NamesCharset(), Charset::Cp437);

  // The header behind is not read into: the next message is itself.
  jam.StepForward();
  ASSERT_TRUE(jam.LoadMessage()) << jam.Status;
  EXPECT_EQ(jam.GetSubject(), "next");
  EXPECT_EQ(LoadedText(jam), S + "INTL 2:5030/2 2:5020/1\rNext body.\r");
}

TEST_F(JamLongLinesTest, EveryLineIsSavedAsOneSubfieldOfItsFullLength) {
  const std::string msgIdRest = "2:5020/1 " + Pattern(991);
  const std::string replyRest = "2:5030/2 " + Pattern(69991);
  const std::string references = "RFC-References: <" + Pattern(983);
  const std::string huge = "X-Huge: " + Pattern(69992);
  const std::string via = "2:5020/1 @20240102.030405 " + Pattern(974);
  TestMessage m;
  m.Text = S + "MSGID: " + msgIdRest + "\r" + S + "REPLY: " + replyRest + "\r" + S + references +
           "\r" + S + huge + "\rBody\r" + S + "Via " + via + "\r";
  {
    JamBase jam;
    ASSERT_TRUE(jam.CreateArea(Base()));
    jam.SetMailKind(NetmailKind);
    ASSERT_TRUE(WriteMessage(jam, m));
    jam.CloseArea();
  }
  const std::string subfields =
      Subfield(2, m.From) + Subfield(0, "2:5020/1.0") + Subfield(3, m.To) +
      Subfield(1, "2:5030/2.0") + Subfield(6, m.Subject) + Subfield(4, msgIdRest) +
      Subfield(5, replyRest) + Subfield(2000, references) + Subfield(2000, huge) + Subfield(8, via);
  const std::string jhr = test::LayerFileBytes(File("jhr"));
  ASSERT_EQ(jhr.size(), 1024 + 76 + subfields.size());
  EXPECT_EQ(GetU32(jhr, 1024 + 8), subfields.size());
  EXPECT_EQ(GetU32(jhr, 1024 + 16), ReferenceNameCrc(msgIdRest));
  EXPECT_EQ(GetU32(jhr, 1024 + 20), ReferenceNameCrc(replyRest));
  EXPECT_TRUE(jhr.substr(1100) == subfields);
  EXPECT_EQ(test::LayerFileBytes(File("jdt")), "Body\r");

  JamBase jam;
  ASSERT_TRUE(jam.OpenArea(Base()));
  jam.SetMailKind(NetmailKind);
  jam.SeekFrom(1);
  ASSERT_TRUE(jam.LoadMessage());
  EXPECT_EQ(LoadedText(jam), S + "MSGID: " + msgIdRest + "\r" + S + "REPLY: " + replyRest + "\r" +
                                 S + references + "\r" + S + huge + "\r" + S +
                                 "INTL 2:5030/2 2:5020/1\rBody\r" + S + "Via " + via + "\r");
}

// The subfields of one header never grow beyond MaxSubfieldAreaSize bytes: a
// line that would take them there stays in the body, at its place, so no
// byte of the text is lost and every other program can still read it.
TEST_F(JamLongLinesTest, LinesBeyondTheLargestAreaStayInTheBody) {
  const size_t third = MaxSubfieldAreaSize / 3;
  const std::string first = S + "A " + Pattern(third);
  const std::string second = S + "B " + Pattern(third);
  const std::string last = S + "C " + Pattern(third);
  TestMessage m;
  m.Text = first + "\r" + second + "\r" + last + "\rBody\r";
  {
    JamBase jam;
    ASSERT_TRUE(jam.CreateArea(Base()));
    jam.SetMailKind(NetmailKind);
    ASSERT_TRUE(WriteMessage(jam, m));
    EXPECT_LE(jam.HeaderBuf.size(), HeaderReadLimit);
    jam.CloseArea();
  }
  const std::string jhr = test::LayerFileBytes(File("jhr"));
  EXPECT_LE(GetU32(jhr, 1024 + 8), MaxSubfieldAreaSize);
  EXPECT_EQ(test::LayerFileBytes(File("jdt")), last + "\rBody\r");
  JamBase jam;
  ASSERT_TRUE(jam.OpenArea(Base()));
  jam.SetMailKind(NetmailKind);
  jam.SeekFrom(1);
  ASSERT_TRUE(jam.LoadMessage());
  EXPECT_TRUE(LoadedText(jam) ==
              first + "\r" + second + "\r" + S + "INTL 2:5030/2 2:5020/1\r" + last + "\rBody\r");
}

// Lengths a damaged header gives: a load reads at most HeaderReadLimit bytes
// of a header and holds no larger area, a subfield's data never reaches
// beyond SubfieldLen, and the bytes behind the subfields are not read as
// subfields of the message.
TEST_F(JamLongLinesTest, DamagedLengthsAreBounded) {
  const std::string kludge = "X-Long: " + Pattern(70000);
  const std::string subfields = NameSubfields("first") + Subfield(2000, kludge);
  // Where SubfieldLen and the long subfield's DatLen lie in .JHR.
  const size_t subfieldLenAt = 1024 + 8;
  const size_t datLenAt = 1100 + NameSubfields("first").size() + 4;
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    std::string kludges;  // the lines of the loaded text before the INTL line
  };
  const std::vector<Case> cases = {
      {"as written", subfieldLenAt, static_cast<uint32_t>(subfields.size()), S + kludge + "\r"},
      // The walk goes on into the next header's bytes, which end it at once.
      {"SubfieldLen of 4 GiB before 3 MiB of further headers", subfieldLenAt, 0xFFFFFFF0u,
       S + kludge + "\r"},
      {"SubfieldLen cutting the long subfield", subfieldLenAt,
       static_cast<uint32_t>(subfields.size() - 1), ""},
      {"DatLen of 4 GiB", datLenAt, 0xFFFFFFF0u, ""},
      {"DatLen beyond SubfieldLen", datLenAt, static_cast<uint32_t>(kludge.size() + 1), ""},
  };
  // Further messages whose headers make .JHR far larger than the bound.
  std::vector<std::pair<std::string, std::string>> messages = {{subfields, "Body\r"}};
  for (int i = 0; i < 3; ++i) {
    messages.push_back({NameSubfields("filler") + Subfield(2000, Pattern(1 << 20)), "F\r"});
  }
  LayForeignBase(messages);
  const std::string laid = test::LayerFileBytes(File("jhr"));
  ASSERT_GT(laid.size(), 3u * HeaderReadLimit);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string jhr = laid;
    SetU32(jhr, c.at, c.value);
    test::PutLayerFile(File("jhr"), jhr);

    JamBase jam;
    ASSERT_TRUE(jam.OpenArea(Base()));
    jam.SetMailKind(NetmailKind);
    jam.SeekFrom(1);
    ASSERT_TRUE(jam.LoadMessage()) << jam.Status;
    EXPECT_LE(jam.HeaderBuf.size(), HeaderReadLimit);
    EXPECT_LE(jam.SubfieldBytes, MaxSubfieldAreaSize);
    EXPECT_EQ(jam.GetSubject(), "first");
    const std::string text = LoadedText(jam);
    EXPECT_EQ(text.substr(0, text.find(S + "INTL ")), c.kludges);
    EXPECT_EQ(text.substr(text.size() - 5), "Body\r");
  }
}

}  // namespace
}  // namespace qf
