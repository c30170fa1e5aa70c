// How a copy passes into a JAM base: its header set at once, and its text
// sorted into subfields and body by the save.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "jam/jam_test_support.h"
#include "msgbase/jam/jam_base.h"
#include "support/file_layers.h"

namespace qf {
namespace {

using test::TestMessage;

// The files of a base from the first message header on: the base headers
// of two bases carry their own creation times.
std::string MessageBytes(const std::string& path) {
  const std::string bytes = test::LayerFileBytes(path);
  return bytes.size() < JamBaseHeaderSize ? bytes : bytes.substr(JamBaseHeaderSize);
}

struct CopiedCase {
  const char* Name;
  uint32_t Attributes;
  // Attributes the new message has before the copy's header is set.
  uint32_t Before;
  std::string From;
  std::string Subject;
};

TEST(JamCopiedHeader, SetsWhatTheSettersSetOneByOne) {
  const std::string longName(300, 'n');
  const std::vector<CopiedCase> cases = {
      {"none", 0, 0, "Ivan Petrov", "Hello"},
      {"every flag", 0x7FFF, 0, "Ivan Petrov", "Hello"},
      {"flags cleared", PrivateAttr | SentAttr, 0x7FFF, "Ivan Petrov", "Hello"},
      {"unmapped flags", IsReceiptAttr | UpdateRequestAttr | HoldAttr, 0, "Ivan Petrov", "Hi"},
      {"attached file", FileAttachedAttr | FileRequestAttr, 0, "Ivan Petrov", "C:\\FILES\\A.ZIP"},
      {"long texts", CrashAttr, 0, longName, longName + "s"},
      {"empty texts", 0, KillSentAttr, "", ""},
  };
  for (const CopiedCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::MemoryFolder dir;
    const TestMessage m;
    const std::string to = "Sysop";
    const MsgDateTime written = test::DateOf(2024, 1, 2, 3, 4, 5);
    const MsgDateTime arrived = test::DateOf(2024, 1, 3, 4, 5, 6);
    const std::string text = "\x01MSGID: 2:5020/1 12345678\rHello world\r";
    // One base gets the header at once, the other through the setters.
    for (const char* name : {"at-once", "one-by-one"}) {
      JamBase jam;
      ASSERT_TRUE(jam.CreateArea(dir / name));
      jam.SetMailKind(NetmailKind);
      ASSERT_TRUE(jam.NewMessage());
      for (uint32_t flag : AttributeFlags) jam.SetAttribute(flag, (c.Before & flag) != 0);
      if (std::string(name) == "at-once") {
        jam.SetCopiedHeader({.Orig = m.Orig,
                             .Dest = m.Dest,
                             .FromName = c.From,
                             .ToName = to,
                             .Subject = c.Subject,
                             .Written = written,
                             .Arrived = arrived,
                             .Attributes = c.Attributes});
      } else {
        jam.SetHeaderAddresses(m.Orig, m.Dest);
        jam.SetFromName(c.From);
        jam.SetToName(to);
        jam.SetSubject(c.Subject);
        jam.SetWrittenDate(written);
        jam.SetArrivedDate(arrived);
        for (uint32_t flag : AttributeFlags) jam.SetAttribute(flag, (c.Attributes & flag) != 0);
      }
      DataStream* stream = jam.TextStream();
      stream->Seek(0);
      stream->Write(text.data(), static_cast<uint32_t>(text.size()));
      stream->Truncate();
      for (uint32_t flag : AttributeFlags) {
        EXPECT_EQ(jam.TestAttribute(flag), (c.Attributes & flag) != 0 && flag != IsReceiptAttr &&
                                               flag != UpdateRequestAttr)
            << name << " " << flag;
      }
      ASSERT_TRUE(jam.SaveMessage());
      jam.ReleaseMessage();
      jam.CloseArea();
    }
    for (const char* ext : {".jhr", ".jdt", ".jdx"}) {
      EXPECT_EQ(MessageBytes(dir / (std::string("at-once") + ext)),
                MessageBytes(dir / (std::string("one-by-one") + ext)))
          << ext;
    }
  }
}

struct SortedCase {
  const char* Name;
  std::string Text;
  // The subfields behind the names, addresses and subject, as kind and data.
  std::vector<std::pair<uint16_t, std::string>> Subfields;
  std::string Body;
};

// What a save makes of the lines of a text, and what .JDT gets of them: the
// lines that begin with SOH or SEEN-BY go into subfields, wherever they
// lie, the addressing lines go, every other line stays in the body with a
// single CR, whatever ended it.
TEST(JamSavedText, SortsEveryLineIntoASubfieldOrTheBody) {
  using namespace std::string_literals;
  const std::vector<SortedCase> cases = {
      {"empty", "", {}, ""},
      {"plain body", "Hello\rworld\r", {}, "Hello\rworld\r"},
      {"last line without its CR", "Hello\rworld", {}, "Hello\rworld\r"},
      {"empty lines", "\r\rA\r\r", {}, "\r\rA\r\r"},
      {"kludges and trail",
       "\x01MSGID: 2:5020/1 12345678\r\x01PID: X 1\rHello\rSEEN-BY: 5020/1\r\x01PATH: 5020/1\r",
       {{SubMsgId, "2:5020/1 12345678"}, {SubPid, "X 1"}, {SubSeenBy, "5020/1"},
        {SubPath, "5020/1"}},
       "Hello\r"},
      {"control lines among the body",
       "One\r\x01Via 2:5020/1 @20240101\rTwo\r\x01REPLY: 2:5020/2 1\rThree\r\x01" "FLAGS DIR\r",
       {{SubTrace, "2:5020/1 @20240101"}, {SubReplyId, "2:5020/2 1"}, {SubKludge, "FLAGS DIR"}},
       "One\rTwo\rThree\r"},
      {"last line a kludge without its CR", "Hello\r\x01" "CHRS: CP866 2",
       {{SubKludge, "CHRS: CP866 2"}}, "Hello\r"},
      {"only SOH", "\x01", {{SubKludge, ""}}, ""},
      {"SOH and SEEN-BY inside lines", "a\x01" "b\rx SEEN-BY: 1\rSEEN-BY:1\r",
       {}, "a\x01" "b\rx SEEN-BY: 1\rSEEN-BY:1\r"},
      {"lines that begin as sorted ones do",
       "\x01PID:x\r\x01PA\r\x01" "FL\r\x01" "EID: 1\r\x01TOPTIC\rB\r\x01MSGID:\r",
       {{SubKludge, "PID:x"}, {SubKludge, "PA"}, {SubKludge, "FL"}, {SubKludge, "EID: 1"},
        {SubKludge, "MSGID:"}},
       "B\r"},
      {"SEEN-BY first", "SEEN-BY: 1/2 3\rbody\r", {{SubSeenBy, "1/2 3"}}, "body\r"},
      {"addressing lines go", "\x01INTL 2:5030/2 2:5020/1\r\x01" "FMPT 3\rHi\r\x01TOPT 4\r",
       {}, "Hi\r"},
      {"lines ended by zero bytes", "a\0b\r\x01" "FOO\0c"s,
       {{SubKludge, "FOO"}}, "a\rb\rc\r"},
      {"lines ended by CR LF", "a\r\nb\r\n\x01" "FOO\r\nSEEN-BY: 1\r\n",
       {{SubKludge, "FOO"}, {SubSeenBy, "1"}}, "a\rb\r"},
      {"a line feed inside a line", "Hello\nthere\r\x01PID: x\rend",
       {{SubPid, "x"}}, "Hello\nthere\rend\r"},
  };
  for (const SortedCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::MemoryFolder dir;
    JamBase jam;
    ASSERT_TRUE(jam.CreateArea(dir / "net"));
    jam.SetMailKind(NetmailKind);
    TestMessage m;
    m.Text = c.Text;
    ASSERT_TRUE(test::WriteMessage(jam, m));
    jam.CurrentNum = 1;
    ASSERT_TRUE(jam.LoadHeader());
    std::vector<std::pair<uint16_t, std::string>> found;
    uint32_t kind = 0;
    std::string data;
    // Sender, origin, receiver, destination and subject come first.
    for (uint32_t n = 6; jam.GetSubfield(n, kind, data); ++n) {
      found.emplace_back(static_cast<uint16_t>(kind), data);
    }
    EXPECT_EQ(found, c.Subfields);
    const std::string jdt = test::LayerFileBytes(dir / "net.jdt");
    EXPECT_EQ(jdt, c.Body);
    EXPECT_EQ(jam.Header.TxtLen, c.Body.size());
    jam.ReleaseMessage();
  }
}

// The fixed header of a message of another program, its text at the offset.
std::string ForeignHeader(const std::string& subfields, uint32_t number, uint32_t textOffset,
                          uint32_t textLength) {
  std::string header("JAM\0", 4);
  test::PutU16(header, 1);
  test::PutU16(header, 0);
  test::PutU32(header, static_cast<uint32_t>(subfields.size()));
  for (int i = 0; i < 6; ++i) test::PutU32(header, i == 1 || i == 2 ? 0xFFFFFFFF : 0);
  test::PutU32(header, test::CalendarSeconds(2024, 1, 2, 3, 4, 5));
  test::PutU32(header, 0);
  test::PutU32(header, test::CalendarSeconds(2024, 1, 3, 4, 5, 6));
  test::PutU32(header, number);
  test::PutU32(header, 0x02000000);  // netmail kind
  test::PutU32(header, 0);
  test::PutU32(header, textOffset);
  test::PutU32(header, textLength);
  test::PutU32(header, 0xFFFFFFFF);
  test::PutU32(header, 0);
  return header + subfields;
}

// A walk meets the same addresses message after message, and now and then
// others: each message's text has the addressing lines of its own.
TEST(JamWalk, EveryMessageGetsTheAddressingLinesOfItsOwnAddresses) {
  using test::Subfield;
  const std::string s = "\x01";
  const auto names = [](const std::string& addresses) {
    return Subfield(2, "Ivan Petrov") + addresses + Subfield(3, "Sysop") + Subfield(6, "Hi");
  };
  const auto both = [&](const std::string& orig, const std::string& dest) {
    return names(Subfield(0, orig) + Subfield(1, dest));
  };
  const std::vector<std::pair<std::string, std::string>> messages = {
      {both("2:5020/1.5", "2:5030/2"), s + "INTL 2:5030/2 2:5020/1\r" + s + "FMPT 5\r"},
      {both("2:5020/1.5", "2:5030/2"), s + "INTL 2:5030/2 2:5020/1\r" + s + "FMPT 5\r"},
      {both("2:5020/1.5", "2:5030/2.7"),
       s + "INTL 2:5030/2 2:5020/1\r" + s + "FMPT 5\r" + s + "TOPT 7\r"},
      {both("2:5020/1", "2:5030/2.7"), s + "INTL 2:5030/2 2:5020/1\r" + s + "TOPT 7\r"},
      // A second origin subfield names the point over the first.
      {names(Subfield(0, "2:5020/1.5") + Subfield(0, ".3") + Subfield(1, "2:5030/2")),
       s + "INTL 2:5030/2 2:5020/1\r" + s + "FMPT 3\r"},
      // The same text alone names no zone: no point line then.
      {both(".3", "2:5030/2"), s + "INTL 2:5030/2 0:0/0\r"},
      {both("2:5020/1.5", "2:5030/2"), s + "INTL 2:5030/2 2:5020/1\r" + s + "FMPT 5\r"},
      {both("3:5020/1.5", "2:5030/2"), s + "INTL 2:5030/2 3:5020/1\r" + s + "FMPT 5\r"},
  };
  test::MemoryFolder dir;
  std::string jhr("JAM\0", 4);
  test::PutU32(jhr, test::CalendarSeconds(2024, 1, 1, 0, 0, 0));
  test::PutU32(jhr, 0);
  test::PutU32(jhr, static_cast<uint32_t>(messages.size()));
  test::PutU32(jhr, 0xFFFFFFFF);
  test::PutU32(jhr, 1);  // BaseMsgNum
  jhr += std::string(1000, '\0');
  std::string jdx;
  const std::string body = "Hi\r";
  std::string jdt;
  for (size_t i = 0; i < messages.size(); ++i) {
    test::PutU32(jdx, test::ReferenceNameCrc("Sysop"));
    test::PutU32(jdx, static_cast<uint32_t>(jhr.size()));
    jhr += ForeignHeader(messages[i].first, static_cast<uint32_t>(i + 1),
                         static_cast<uint32_t>(jdt.size()), static_cast<uint32_t>(body.size()));
    jdt += body;
  }
  test::PutLayerFile(dir / "net.jhr", jhr);
  test::PutLayerFile(dir / "net.jdx", jdx);
  test::PutLayerFile(dir / "net.jdt", jdt);

  JamBase jam;
  ASSERT_TRUE(jam.OpenArea(dir / "net"));
  jam.SetMailKind(NetmailKind);
  size_t i = 0;
  for (jam.SeekFrom(1); jam.IsPositioned(); jam.StepForward(), ++i) {
    ASSERT_LT(i, messages.size());
    SCOPED_TRACE(i + 1);
    ASSERT_TRUE(jam.LoadMessage());
    EXPECT_EQ(test::LoadedText(jam), messages[i].second + body);
    jam.ReleaseMessage();
  }
  EXPECT_EQ(i, messages.size());
}

// A save writes each message's own addresses, however those of the message
// before it were.
TEST(JamSavedText, EveryMessageGetsTheAddressSubfieldsOfItsOwnAddresses) {
  const std::vector<std::pair<FidoAddress, FidoAddress>> addresses = {
      {{2, 5020, 1, 5}, {2, 5030, 2, 0}}, {{2, 5020, 1, 5}, {2, 5030, 2, 0}},
      {{2, 5020, 1, 0}, {2, 5030, 2, 7}}, {{2, 5020, 1, 5}, {2, 5030, 2, 0}},
      {{0, 0, 0, 0}, {0, 0, 0, 0}},       {{1, 2, 3, 4}, {1, 2, 3, 4}},
  };
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"2:5020/1.5", "2:5030/2.0"}, {"2:5020/1.5", "2:5030/2.0"}, {"2:5020/1.0", "2:5030/2.7"},
      {"2:5020/1.5", "2:5030/2.0"}, {"0:0/0.0", "0:0/0.0"},       {"1:2/3.4", "1:2/3.4"},
  };
  test::MemoryFolder dir;
  JamBase jam;
  ASSERT_TRUE(jam.CreateArea(dir / "net"));
  jam.SetMailKind(EchomailKind);
  for (const auto& [orig, dest] : addresses) {
    TestMessage m;
    m.Orig = orig;
    m.Dest = dest;
    m.Text = "Hi\r";
    ASSERT_TRUE(test::WriteMessage(jam, m));
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i + 1);
    jam.CurrentNum = static_cast<int32_t>(i + 1);
    ASSERT_TRUE(jam.LoadHeader());
    uint32_t kind = 0;
    std::string data;
    ASSERT_TRUE(jam.GetSubfield(2, kind, data));
    EXPECT_EQ(kind, SubOrigAddress);
    EXPECT_EQ(data, texts[i].first);
    ASSERT_TRUE(jam.GetSubfield(4, kind, data));
    EXPECT_EQ(kind, SubDestAddress);
    EXPECT_EQ(data, texts[i].second);
    jam.ReleaseMessage();
  }
}

// A walk loads a message's fields and then the whole message: the second
// load gives the header as the base stores it, whatever was changed in
// memory in between, and what was written since.
TEST(JamWalk, ASecondLoadGivesTheHeaderAsStored) {
  test::MemoryFolder dir;
  {
    JamBase jam;
    ASSERT_TRUE(jam.CreateArea(dir / "net"));
    jam.SetMailKind(NetmailKind);
    for (const char* subject : {"one", "two"}) {
      TestMessage m;
      m.Subject = subject;
      ASSERT_TRUE(test::WriteMessage(jam, m));
    }
    jam.CloseArea();
  }
  JamBase jam;
  ASSERT_TRUE(jam.OpenArea(dir / "net"));
  jam.SetMailKind(NetmailKind);
  jam.CurrentNum = 1;
  ASSERT_TRUE(jam.LoadFields());
  jam.SetAttribute(ReceivedAttr, true);
  jam.SetSubject("changed");
  ASSERT_TRUE(jam.LoadMessage());
  EXPECT_FALSE(jam.TestAttribute(ReceivedAttr));
  EXPECT_EQ(jam.GetSubject(), "one");

  // Subfields added in memory are not stored either.
  ASSERT_TRUE(jam.LoadFields());
  ASSERT_TRUE(jam.AddSubfield(SubSubject, "added"));
  ASSERT_TRUE(jam.LoadMessage());
  EXPECT_EQ(jam.GetSubject(), "one");

  // A header written back is read as written.
  ASSERT_TRUE(jam.LoadFields());
  jam.SetAttribute(ReceivedAttr, true);
  ASSERT_TRUE(jam.SaveHeader());
  ASSERT_TRUE(jam.LoadMessage());
  EXPECT_TRUE(jam.TestAttribute(ReceivedAttr));

  // Another message has a header of its own.
  ASSERT_TRUE(jam.LoadFields());
  jam.CurrentNum = 2;
  ASSERT_TRUE(jam.LoadMessage());
  EXPECT_EQ(jam.GetSubject(), "two");
  EXPECT_FALSE(jam.TestAttribute(ReceivedAttr));

  // A new message saved in between takes nothing of the one loaded.
  jam.CurrentNum = 1;
  ASSERT_TRUE(jam.LoadFields());
  TestMessage m;
  m.Subject = "three";
  ASSERT_TRUE(test::WriteMessage(jam, m));
  jam.CurrentNum = 1;
  ASSERT_TRUE(jam.LoadMessage());
  EXPECT_EQ(jam.GetSubject(), "one");
  EXPECT_TRUE(jam.TestAttribute(ReceivedAttr));
  jam.CurrentNum = 3;
  ASSERT_TRUE(jam.LoadMessage());
  EXPECT_EQ(jam.GetSubject(), "three");
}

// A batch of kills marks each record and header once, whatever the order of
// its numbers, a number given twice or one the index does not hold; each
// header gains the deleted bit and nothing else.
TEST(JamKills, EveryNumberOfABatchIsKilledOnce) {
  struct KillCase {
    const char* Name;
    std::vector<int32_t> Numbers;
    std::vector<int32_t> Killed;
    bool All;
  };
  const std::vector<KillCase> cases = {
      {"a run", {2, 3, 4}, {2, 3, 4}, true},
      {"out of order", {5, 1, 3}, {1, 3, 5}, true},
      {"twice", {2, 2, 3}, {2, 3}, false},
      {"outside", {0, 4, 9, -3}, {4}, false},
  };
  for (const KillCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::MemoryFolder dir;
    {
      JamBase jam;
      ASSERT_TRUE(jam.CreateArea(dir / "net"));
      jam.SetMailKind(NetmailKind);
      for (int i = 1; i <= 5; ++i) {
        TestMessage m;
        m.Subject = "message " + std::to_string(i);
        m.Attributes = i % 2 == 0 ? PrivateAttr : 0;
        ASSERT_TRUE(test::WriteMessage(jam, m));
      }
      jam.CloseArea();
    }
    const std::string jhrBefore = test::LayerFileBytes(dir / "net.jhr");
    const std::string jdxBefore = test::LayerFileBytes(dir / "net.jdx");
    std::vector<uint32_t> offsets;
    for (size_t i = 0; i < 5; ++i) offsets.push_back(test::GetU32(jdxBefore, i * 8 + 4));
    {
      JamBase jam;
      ASSERT_TRUE(jam.OpenArea(dir / "net"));
      jam.GroupCommit = true;
      EXPECT_EQ(jam.KillMessages(c.Numbers), c.All);
      ASSERT_TRUE(jam.Commit());
      EXPECT_EQ(jam.MessageCount(), 5 - static_cast<int32_t>(c.Killed.size()));
      jam.CloseArea();
    }
    std::string jhrExpected = jhrBefore;
    std::string jdxExpected = jdxBefore;
    for (int32_t number : c.Killed) {
      const size_t record = static_cast<size_t>(number - 1);
      jdxExpected.replace(record * 8, 8, std::string(8, '\xFF'));
      const size_t attribute = offsets[record] + 52;
      test::SetU32(jhrExpected, attribute, test::GetU32(jhrExpected, attribute) | 0x80000000u);
    }
    // The base header's count and modification counter follow the kills.
    const std::string jhrAfter = test::LayerFileBytes(dir / "net.jhr");
    EXPECT_EQ(jhrAfter.substr(JamBaseHeaderSize), jhrExpected.substr(JamBaseHeaderSize));
    EXPECT_EQ(test::GetU32(jhrAfter, 12), 5 - c.Killed.size());
    EXPECT_EQ(test::LayerFileBytes(dir / "net.jdx"), jdxExpected);
  }
}

}  // namespace
}  // namespace qf
