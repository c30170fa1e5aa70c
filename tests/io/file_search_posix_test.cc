/*
 * Checks the platform's file search on a real folder whose names mix upper and lower case. The
 * fixture fills the folder with plain, empty, hidden and read-only files and a subfolder, and the
 * tests search it with patterns in capitals. A search starts with FindFirst, goes on with FindNext
 * until that answers false, and leaves each entry in the fields of the search object.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <map>
#include <string>

#include "io/factories.h"
#include "io/file_search.h"
#include "io/posix/posix_file_search.h"
#include "support/test_util.h"

namespace qf {
namespace {

using test::TempDir;
using test::WriteFileBytes;

class FileSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallPlatformFileLayer();
    WriteFileBytes(dir_ / "Area/2.msg", "22");
    WriteFileBytes(dir_ / "Area/10.MSG", "1010");
    WriteFileBytes(dir_ / "Area/lastread", "");
    WriteFileBytes(dir_ / "Area/.hidden.msg", "h");
    WriteFileBytes(dir_ / "Area/locked.msg", "ro");
    // The write permission is taken away after the content is written; this file supplies the
    // read-only attribute.
    chmod((dir_ / "Area/locked.msg").c_str(), 0444);
    test::MakeFolder(dir_ / "Area/Sub.msg");
  }
  // Name -> attributes of everything found.
  std::map<std::string, uint32_t> Find(const std::string& pattern, uint32_t mask) {
    // Keyed by name, so the order of the entries is lost; the order is tested on the search object
    // directly.
    std::map<std::string, uint32_t> found;
    auto search = NewFileSearch();
    for (bool more = search->FindFirst(pattern, mask); more; more = search->FindNext()) {
      found[search->Name] = search->Attr;
    }
    search->FindClose();
    return found;
  }
  // The folder on disk is "Area", so each search also has to find the folder without regard to
  // case.
  std::string Area() const { return dir_.path() + "\\AREA\\"; }
  TempDir dir_;
};

TEST_F(FileSearchTest, MatchesNamesWithoutCase) {
  auto found = Find(Area() + "*.MSG", 0);
  EXPECT_EQ(found, (std::map<std::string, uint32_t>{
                       {"10.MSG", 0}, {"2.msg", 0}, {"locked.msg", AttrReadOnly}}));
  EXPECT_EQ(Find(Area() + "LASTREAD", 0).size(), 1u);
  EXPECT_EQ(Find(Area() + "?.MSG", 0).size(), 1u);
}

TEST_F(FileSearchTest, MaskAdmitsHiddenEntriesAndFoldersOnlyWithTheirBits) {
  EXPECT_EQ(Find(Area() + "*.MSG", AttrDirectory).count("Sub.msg"), 1u);
  EXPECT_EQ(Find(Area() + "*.MSG", AttrDirectory).count(".hidden.msg"), 0u);
  EXPECT_EQ(Find(Area() + "*.MSG", AttrHidden).count(".hidden.msg"), 1u);
  auto all = Find(Area() + "*.*", AttrAnyEntry);
  EXPECT_EQ(all["Sub.msg"], AttrDirectory);
  EXPECT_EQ(all[".hidden.msg"], AttrHidden);
  EXPECT_EQ(all["."], AttrHidden | AttrDirectory);
  // Six entries from SetUp and the two dot entries make eight.
  EXPECT_EQ(all.size(), 8u);  // with "." and ".."
  // The hidden file and the folders need their own bits, which leaves 2.msg, 10.MSG, lastread and
  // locked.msg.
  EXPECT_EQ(Find(Area() + "*.*", AttrReadOnly | AttrArchive).size(), 4u);
}

TEST_F(FileSearchTest, EntriesComeInOrderWithSizeAndTime) {
  struct tm when = {};
  when.tm_year = 2021 - 1900;
  when.tm_mon = 6 - 1;
  when.tm_mday = 15;
  when.tm_hour = 13;
  when.tm_min = 45;
  when.tm_sec = 31;
  // Lets mktime work out whether daylight saving time applies on that day.
  when.tm_isdst = -1;
  struct utimbuf times = {mktime(&when), mktime(&when)};
  ASSERT_EQ(utime((dir_ / "Area/10.MSG").c_str(), &times), 0);
  auto search = NewFileSearch();
  ASSERT_TRUE(search->FindFirst(Area() + "*.MSG", 0));
  EXPECT_EQ(search->Name, "10.MSG");
  EXPECT_EQ(search->Size, 4u);
  uint32_t date = (2021 - 1980) << 9 | 6 << 5 | 15;
  // Seconds are stored in steps of two, so 31 becomes 15 and stands for 30. The whole is 26624 +
  // 1440 + 15 = 28079.
  uint32_t time = 13 << 11 | 45 << 5 | 31 / 2;
  EXPECT_EQ(search->Time, date << 16 | time);
  ASSERT_TRUE(search->FindNext());
  EXPECT_EQ(search->Name, "2.msg");
  EXPECT_EQ(search->Size, 2u);
  ASSERT_TRUE(search->FindNext());
  EXPECT_EQ(search->Name, "locked.msg");
  EXPECT_FALSE(search->FindNext());
  // Asking again after the end is allowed and stays false.
  EXPECT_FALSE(search->FindNext());
}

TEST_F(FileSearchTest, NothingInAMissingFolder) {
  EXPECT_TRUE(Find(dir_.path() + "\\NOWHERE\\*.*", AttrAnyEntry).empty());
  EXPECT_TRUE(Find(Area() + "2.MSG\\*.*", AttrAnyEntry).empty());
}

// Time 0 lies about ten years before 1980, the first year the format can hold. It becomes 1
// January 1980 at midnight: year 0, month 1 in bit 5, day 1, and an empty time half.
TEST(PackedDosTimeTest, ClampsToTheDosRange) { EXPECT_EQ(PackedDosTime(0), (1u << 5 | 1u) << 16); }

}  // namespace
}  // namespace qf
