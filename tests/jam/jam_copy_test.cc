// How a copy passes into a JAM base: its header set at once, and its text
// sorted into subfields and body by the save.
#include <gtest/gtest.h>

#include <string>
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

}  // namespace
}  // namespace qf
