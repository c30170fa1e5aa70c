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

}  // namespace
}  // namespace qf
