// A walk over a base on disk, where the streams of this system give their
// bytes in place and the walk reads index records ahead: the kills and
// saves of its batches, made between its steps, are what the next steps
// see.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgbase/squish/squish_base.h"
#include "squish/squish_test_support.h"

namespace qf::test {
namespace {

using SquishDiskTest = SquishTestOn<DiskFolder>;

TEST_F(SquishDiskTest, AWalkSeesWhatTheKillsAndSavesBetweenItsStepsLeft) {
  // More records than one read ahead holds, and batches that end inside
  // and across them.
  constexpr int32_t Count = 1100;
  struct Case {
    const char* what;
    int batch;
    bool fieldsFirst;
  };
  const std::vector<Case> cases = {
      {"whole loads, batches of 100", 100, false},
      {"fields first, batches of 777", 777, true},
      {"whole loads, batches of seven", 7, false},
  };
  for (const Case& c : cases) {
    {
      SquishBase base;
      ASSERT_TRUE(base.CreateArea(Path())) << c.what;
      for (int32_t i = 1; i <= Count; ++i) {
        AddMessage(base, "To " + std::to_string(i), "body " + std::to_string(i) + "\r");
      }
    }
    std::vector<int32_t> seen;
    std::vector<uint32_t> kept;
    int32_t added = 0;
    {
      SquishBase base;
      ASSERT_TRUE(base.OpenArea(Path())) << c.what;
      base.GroupCommit = true;
      std::vector<int32_t> kills;
      base.SeekFrom(1);
      for (int guard = 0; base.IsPositioned() && guard < 3 * Count; ++guard) {
        const int32_t number = base.CurrentNum;
        seen.push_back(number);
        ASSERT_TRUE(c.fieldsFirst ? base.LoadFields() : base.LoadMessage()) << c.what << number;
        ASSERT_EQ(base.GetToName(), "To " + std::to_string(number)) << c.what;
        if (c.fieldsFirst && number % 2 == 0) {
          ASSERT_TRUE(base.LoadMessage()) << c.what;
        }
        if (!c.fieldsFirst) {
          ASSERT_EQ(LoadedText(base), "body " + std::to_string(number) + "\r") << c.what;
        }
        base.ReleaseMessage();
        // Every other message goes; the ones the walk adds stay.
        if (number % 2 == 0 && number <= Count) {
          kills.push_back(number);
        } else {
          kept.push_back(static_cast<uint32_t>(number));
        }
        if (static_cast<int>(seen.size()) % c.batch == 0) {
          // A new message behind the last, as a copy into the same area
          // adds it before the batch's kills.
          if (added < 5) {
            ++added;
            const int32_t position = base.SavePosition();
            const std::string to = "To " + std::to_string(Count + added);
            AddMessage(base, to, "body " + std::to_string(Count + added) + "\r");
            ASSERT_TRUE(base.Commit()) << c.what;
            base.RestorePosition(position);
            ASSERT_EQ(base.CurrentNum, number) << c.what;
          }
          ASSERT_TRUE(base.KillMessages(kills)) << c.what;
          ASSERT_TRUE(base.Commit()) << c.what;
          kills.clear();
        }
        base.StepForward();
      }
      ASSERT_TRUE(base.KillMessages(kills)) << c.what;
      ASSERT_TRUE(base.Commit()) << c.what;
    }
    // Each message once, in order, the new ones behind the first ones.
    std::vector<int32_t> expected;
    for (int32_t id = 1; id <= Count + added; ++id) expected.push_back(id);
    EXPECT_GT(added, 0) << c.what;
    EXPECT_EQ(seen, expected) << c.what;
    EXPECT_EQ(IndexUids(ReadFileBytes(Sqi())), kept) << c.what;
    WalkResult visit = Walk(Path());
    EXPECT_EQ(visit.FailedStatus, 0) << c.what;
    EXPECT_EQ(visit.Ids.size(), kept.size()) << c.what;
    DeleteFile(Sqd());
    DeleteFile(Sqi());
  }
}

}  // namespace
}  // namespace qf::test
