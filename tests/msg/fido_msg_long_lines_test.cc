// Control lines far longer than any line buffer in a *.MSG file: the load
// of the control lines alone and the edit of the FLAGS line keep them
// whole.
#include <gtest/gtest.h>

#include <string>

#include "io/data_stream.h"
#include "msg/msg_area_fixture.h"
#include "msg/msg_file_builder.h"
#include "msgbase/msg/fido_msg_base.h"
#include "support/file_layers.h"

namespace qf {
namespace {

using test::FileLayerKind;
using test::MsgFileBytes;

std::string Pattern(size_t length) {
  std::string line;
  for (size_t i = 0; i < length; ++i) line += static_cast<char>('a' + (i / 26 + i) % 26);
  return line;
}

std::string WholeText(FidoMsgBase& base) {
  DataStream* text = base.TextStream();
  std::string bytes(static_cast<size_t>(text->Size()), '\0');
  text->Seek(0);
  text->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return bytes;
}

class FidoMsgLongLinesTest : public test::MsgAreaFixture {
 protected:
  void PutFile(const std::string& name, const std::string& bytes) const {
    WriteFileBytes(AreaFile(name), bytes);
  }
};

TEST_P(FidoMsgLongLinesTest, LoadHeaderGivesEveryControlLineWhole) {
  const std::string references = "\x01RFC-References: <" + Pattern(982) + ">";
  const std::string huge = "\x01X-Huge: " + Pattern(69991);
  const std::string lines = "\x01MSGID: 2:5020/1 abcd\r" + references + "\r" + huge + "\r";
  PutFile("1.MSG", MsgFileBytes({}, lines + "Body\r" + huge + "\r"));
  FidoMsgBase base;
  ASSERT_TRUE(base.OpenArea(Area()));
  base.SeekFrom(1);
  ASSERT_TRUE(base.LoadHeader());
  EXPECT_EQ(WholeText(base), lines);
  ASSERT_TRUE(base.ReleaseMessage());
  ASSERT_TRUE(base.LoadMessage());
  EXPECT_EQ(WholeText(base), lines + "Body\r" + huge + "\r");
}

// A FLAGS line of another program, longer than the line buffer of the
// control-line work, takes our word and gives it back uncut.
TEST_P(FidoMsgLongLinesTest, ALongFlagsLineIsEditedWhole) {
  std::string flags =
      "\x01"
      "FLAGS IMM";
  while (flags.size() < 20000) flags += " X" + std::to_string(flags.size());
  const std::string text = "\x01MSGID: 2:5020/1 abcd\r" + flags + "\rBody\r";
  PutFile("1.MSG", MsgFileBytes({}, text));
  FidoMsgBase base;
  ASSERT_TRUE(base.OpenArea(Area()));
  base.SeekFrom(1);
  ASSERT_TRUE(base.LoadMessage());
  base.SetAttribute(HoldAttr, true);
  EXPECT_EQ(WholeText(base), "\x01MSGID: 2:5020/1 abcd\r" + flags + " HLD\rBody\r");
  base.SetAttribute(HoldAttr, false);
  EXPECT_EQ(WholeText(base), text);
}

INSTANTIATE_TEST_SUITE_P(BothFileSystems, FidoMsgLongLinesTest,
                         ::testing::Values(FileLayerKind::Disk, FileLayerKind::Memory),
                         test::FileLayerName);

}  // namespace
}  // namespace qf
