// A new *.MSG message appears under its name only once it is written
// whole: a failed save or a message released unsaved leave no message file,
// and a number another program takes before the save is passed over.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "io/factories.h"
#include "io/file_system.h"
#include "msg/loaded_text.h"
#include "msg/msg_area_fixture.h"
#include "msg/msg_file_builder.h"
#include "msgbase/msg/fido_msg_base.h"
#include "support/file_layers.h"
#include "support/test_util.h"

namespace qf {
namespace {

using test::FileLayerKind;
using test::MsgFileBytes;
using test::PutText;

// The files are read and listed through the installed file layer, so each
// case runs once on the disk and once on the memory file system.
std::string ReadFileBytes(const std::string& path) { return test::LayerFileBytes(path); }
std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names = test::LayerFolderNames(path);
  std::sort(names.begin(), names.end());
  return names;
}

// The folder's entries that other programs take for messages.
std::vector<std::string> MessageNamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& name : ListFolder(folder)) {
    if (name.ends_with(".msg") || name.ends_with(".MSG")) names.push_back(name);
  }
  return names;
}

class NewMessagePublishTest : public test::MsgAreaFixture {};

TEST_P(NewMessagePublishTest, NumberTakenBeforeTheSaveIsPassedOver) {
  WriteFileBytes(AreaFile("1.MSG"), MsgFileBytes({}, "one"));
  FidoMsgBase base;
  ASSERT_TRUE(base.OpenArea(Area()));
  ASSERT_TRUE(base.NewMessage());
  EXPECT_EQ(base.CurrentNumber(), 2);
  EXPECT_EQ(base.MessageCount(), 2);
  EXPECT_EQ(MessageNamesIn(Area()), std::vector<std::string>{Laid("1.MSG")});

  // A tosser writes 2 and 3 while the message is being made.
  const std::string two = MsgFileBytes({}, "tossed two");
  const std::string three = MsgFileBytes({}, "tossed three");
  WriteFileBytes(AreaFile("2.MSG"), two);
  WriteFileBytes(AreaFile("3.msg"), three);
  PutText(base, "mine");
  ASSERT_TRUE(base.SaveMessage());
  EXPECT_EQ(base.CurrentNumber(), 4);
  EXPECT_EQ(base.HighestNumber(), 4);
  EXPECT_EQ(base.MessageCount(), 4);
  for (int n : {1, 2, 3, 4}) EXPECT_TRUE(base.MessageExists(n)) << n;
  EXPECT_EQ(ReadFileBytes(AreaFile("2.MSG")), two);
  EXPECT_EQ(ReadFileBytes(AreaFile("3.msg")), three);
  if (test::HeldFilesAreReadable()) {
    EXPECT_EQ(ReadFileBytes(AreaFile("4.msg")).substr(190), std::string("mine") + '\0');
  }

  // The open file is the named one: later saves change it in place.
  base.SetAttribute(SentAttr, true);
  ASSERT_TRUE(base.SaveHeader());
  if (test::HeldFilesAreReadable()) {
    EXPECT_EQ(test::GetLe(ReadFileBytes(AreaFile("4.msg")), 186, 2), 0x0008u);
  }
  PutText(base, "mine again");
  ASSERT_TRUE(base.SaveMessage());
  EXPECT_EQ(base.CurrentNumber(), 4);
  ASSERT_TRUE(base.ReleaseMessage());
  EXPECT_EQ(ListFolder(Area()), (std::vector<std::string>{Laid("1.MSG"), Laid("2.MSG"), "3.msg",
                                                          NewFileName("4.MSG")}));
  EXPECT_EQ(ReadFileBytes(AreaFile("4.msg")).substr(190), std::string("mine again") + '\0');

  base.SeekFrom(4);
  ASSERT_TRUE(base.LoadMessage());
  EXPECT_TRUE(base.TestAttribute(SentAttr));
  ASSERT_TRUE(base.KillMessage());
  // A file still held open goes on Windows only when it is let go.
  base.ReleaseMessage();
  EXPECT_FALSE(PathExists(AreaFile("4.msg")));
}

TEST_P(NewMessagePublishTest, MessageReleasedUnsavedLeavesNothing) {
  WriteFileBytes(AreaFile("1.MSG"), MsgFileBytes({}, "one"));
  FidoMsgBase base;
  ASSERT_TRUE(base.OpenArea(Area()));
  ASSERT_TRUE(base.NewMessage());
  PutText(base, "never saved");
  ASSERT_TRUE(base.SaveHeader());
  ASSERT_TRUE(base.ReleaseMessage());
  EXPECT_EQ(ListFolder(Area()), std::vector<std::string>{Laid("1.MSG")});
  EXPECT_FALSE(base.MessageExists(2));
  EXPECT_EQ(base.MessageCount(), 1);
  // A base destroyed with its new message unsaved lets go of it as well.
  {
    FidoMsgBase other;
    ASSERT_TRUE(other.OpenArea(Area()));
    ASSERT_TRUE(other.NewMessage());
  }
  EXPECT_EQ(ListFolder(Area()), std::vector<std::string>{Laid("1.MSG")});
}

TEST_P(NewMessagePublishTest, TwoBasesOfOneProcessMakeMessagesInOneFolderAtOnce) {
  FidoMsgBase first;
  FidoMsgBase second;
  ASSERT_TRUE(first.CreateArea(Area()));
  ASSERT_TRUE(second.OpenArea(Area()));
  ASSERT_TRUE(first.NewMessage());
  ASSERT_TRUE(second.NewMessage());
  // Both reserved 1 from the same scan; the second save moves on.
  EXPECT_EQ(first.CurrentNumber(), 1);
  EXPECT_EQ(second.CurrentNumber(), 1);
  PutText(first, "first");
  PutText(second, "second");
  ASSERT_TRUE(second.SaveMessage());
  ASSERT_TRUE(first.SaveMessage());
  EXPECT_EQ(second.CurrentNumber(), 1);
  EXPECT_EQ(first.CurrentNumber(), 2);
  ASSERT_TRUE(first.ReleaseMessage());
  ASSERT_TRUE(second.ReleaseMessage());
  EXPECT_EQ(ListFolder(Area()),
            (std::vector<std::string>{NewFileName("1.MSG"), NewFileName("2.MSG")}));
  EXPECT_EQ(ReadFileBytes(AreaFile("1.msg")).substr(190), std::string("second") + '\0');
  EXPECT_EQ(ReadFileBytes(AreaFile("2.msg")).substr(190), std::string("first") + '\0');
}

TEST_P(NewMessagePublishTest, SaveThatCannotNameTheFileFailsAndCanBeRetried) {
  FidoMsgBase base;
  ASSERT_TRUE(base.CreateArea(Area()));
  ASSERT_TRUE(base.NewMessage());
  PutText(base, "kept");
  // With the folder moved away for a moment the new name cannot be made:
  // the written file stays unnamed, in the folder it was made in.
  const std::string away = dir_ / "away";
  ASSERT_TRUE(RenameFileNoReplace(Area(), away));
  EXPECT_FALSE(base.SaveMessage());
  EXPECT_EQ(base.Status, 0x1004);
  EXPECT_TRUE(MessageNamesIn(away).empty());
  ASSERT_TRUE(RenameFileNoReplace(away, Area()));
  ASSERT_TRUE(base.SaveMessage());
  EXPECT_EQ(base.CurrentNumber(), 1);
  ASSERT_TRUE(base.ReleaseMessage());
  EXPECT_EQ(ListFolder(Area()), std::vector<std::string>{NewFileName("1.MSG")});
  EXPECT_EQ(ReadFileBytes(AreaFile("1.msg")).substr(190), std::string("kept") + '\0');
}

INSTANTIATE_TEST_SUITE_P(BothFileSystems, NewMessagePublishTest,
                         ::testing::Values(FileLayerKind::Disk, FileLayerKind::Memory),
                         test::FileLayerName);

// A name in the other case of its letters is a file only the disk holds:
// the memory file system makes every new name in lower case, as the file
// layer does, and nothing but another program spells one otherwise.
class NewMessagePublishOnDiskTest : public ::testing::Test {
 protected:
  std::string Area() const { return dir_ / "net"; }
  std::string AreaFile(const std::string& name) const { return dir_ / ("net/" + name); }

  test::DiskFolder dir_;
};

TEST_F(NewMessagePublishOnDiskTest, NumberTakenInAnotherCaseIsPassedOver) {
  FidoMsgBase base;
  ASSERT_TRUE(base.CreateArea(Area()));
  ASSERT_TRUE(base.NewMessage());
  test::WriteFileBytes(AreaFile("1.MSG"), MsgFileBytes({}, "theirs"));
  ASSERT_TRUE(base.SaveMessage());
  EXPECT_EQ(base.CurrentNumber(), 2);
  ASSERT_TRUE(base.ReleaseMessage());
  EXPECT_EQ(test::ListFolder(Area()),
            (std::vector<std::string>{"1.MSG", test::NewFileName("2.MSG")}));
}

}  // namespace
}  // namespace qf
