// A *.MSG base takes the names of its files from the listing it made when
// the area was opened, and makes new ones in lower case without trying
// every spelling. On a file system that tells cases apart, what other
// programs do to the folder meanwhile must still never cost a message: a
// file renamed in another case is still found, a folder renamed is found
// again, and a name taken in a spelling the base does not try is never cut.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "io/factories.h"
#include "msg/loaded_text.h"
#include "msg/msg_file_builder.h"
#include "msgbase/msg/fido_msg_base.h"
#include "support/test_util.h"

namespace qf {
namespace {

using test::FileIsThere;
using test::ListFolder;
using test::MsgFileBytes;
using test::PutText;
using test::ReadFileBytes;
using test::TempDir;
using test::TextOf;
using test::WriteFileBytes;

class ListedNamesTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallPlatformFileLayer(); }

  std::string Area() const { return dir_ / "net"; }
  std::string AreaFile(const std::string& name) const { return dir_ / ("net/" + name); }

  TempDir dir_;
};

TEST_F(ListedNamesTest, FileRenamedInAnotherCaseSinceTheScanIsLoadedAndKilled) {
  WriteFileBytes(AreaFile("3.msg"), MsgFileBytes({}, "three"));
  FidoMsgBase base;
  ASSERT_TRUE(base.OpenArea(Area()));
  ASSERT_EQ(std::rename(AreaFile("3.msg").c_str(), AreaFile("3.MSG").c_str()), 0);
  base.RestorePosition(3);
  ASSERT_TRUE(base.LoadMessage());
  EXPECT_EQ(TextOf(base), "three");
  ASSERT_TRUE(base.ReleaseMessage());
  EXPECT_TRUE(base.KillMessage());
  EXPECT_FALSE(FileIsThere(AreaFile("3.MSG")));
}

TEST_F(ListedNamesTest, BothSpellingsListedTheUpperCaseOneIsTheMessage) {
  // A lookup of "4.MSG" finds that spelling first; the listing keeps to it.
  WriteFileBytes(AreaFile("4.msg"), MsgFileBytes({}, "lower"));
  WriteFileBytes(AreaFile("4.MSG"), MsgFileBytes({}, "upper"));
  FidoMsgBase base;
  ASSERT_TRUE(base.OpenArea(Area()));
  base.RestorePosition(4);
  ASSERT_TRUE(base.LoadMessage());
  EXPECT_EQ(TextOf(base), "upper");
  ASSERT_TRUE(base.ReleaseMessage());
  EXPECT_TRUE(base.KillMessage());
  EXPECT_EQ(ListFolder(Area()), std::vector<std::string>{"4.msg"});
}

TEST_F(ListedNamesTest, FolderRenamedInAnotherCaseSinceTheOpenStillTakesNewMessages) {
  WriteFileBytes(AreaFile("1.msg"), MsgFileBytes({}, "one"));
  FidoMsgBase base;
  ASSERT_TRUE(base.OpenArea(Area()));
  ASSERT_EQ(std::rename(Area().c_str(), (dir_ / "NET").c_str()), 0);
  ASSERT_TRUE(base.NewMessage());
  PutText(base, "mine");
  ASSERT_TRUE(base.SaveMessage());
  ASSERT_TRUE(base.ReleaseMessage());
  EXPECT_EQ(ReadFileBytes(dir_ / "NET/2.msg").substr(190), std::string("mine") + '\0');
  base.RestorePosition(1);
  EXPECT_TRUE(base.KillMessage());
  EXPECT_EQ(ListFolder(dir_ / "NET"), std::vector<std::string>{"2.msg"});
}

TEST_F(ListedNamesTest, BatchOfKillsDeletesEveryFileItCanAndTellsWhichWereGone) {
  // Enough files for the deletions to run several at a time.
  constexpr int count = 200;
  for (int n = 1; n <= count; ++n) {
    WriteFileBytes(AreaFile(std::to_string(n) + ".msg"), MsgFileBytes({}, "m"));
  }
  WriteFileBytes(AreaFile("300.MSG"), MsgFileBytes({}, "upper"));
  FidoMsgBase base;
  ASSERT_TRUE(base.OpenArea(Area()));
  // Since the listing: one file removed, one renamed in another case.
  ASSERT_EQ(std::remove(AreaFile("50.msg").c_str()), 0);
  ASSERT_EQ(std::rename(AreaFile("60.msg").c_str(), AreaFile("60.MSG").c_str()), 0);
  std::vector<int32_t> numbers;
  for (int n = 1; n <= count; ++n) numbers.push_back(n);
  numbers.push_back(300);
  EXPECT_FALSE(base.KillMessages(numbers));
  EXPECT_TRUE(ListFolder(Area()).empty());
  for (int32_t n : numbers) EXPECT_EQ(base.MessageExists(n), n == 50) << n;
  EXPECT_EQ(base.MessageCount(), 1);
}

TEST_F(ListedNamesTest, NameTakenInMixedCaseSinceTheScanIsNeverCut) {
  // Only the lower- and the upper-case spelling of a new name are tried,
  // the two the programs of a FidoNet system write; a file another program
  // wrote since the scan in a third one stays as it was, beside the copy.
  WriteFileBytes(AreaFile("1.msg"), MsgFileBytes({}, "one"));
  FidoMsgBase base;
  ASSERT_TRUE(base.OpenArea(Area()));
  const std::string theirs = MsgFileBytes({}, "theirs");
  WriteFileBytes(AreaFile("2.Msg"), theirs);
  ASSERT_TRUE(base.NewMessage());
  PutText(base, "mine");
  ASSERT_TRUE(base.SaveMessage());
  ASSERT_TRUE(base.ReleaseMessage());
  EXPECT_EQ(ReadFileBytes(AreaFile("2.Msg")), theirs);
  EXPECT_EQ(ReadFileBytes(AreaFile("2.msg")).substr(190), std::string("mine") + '\0');
}

}  // namespace
}  // namespace qf
