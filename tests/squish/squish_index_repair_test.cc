// An index left with a record twice by a kill cut short, and index records
// that point at a frame they do not belong to.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "msgbase/squish/squish_base.h"
#include "squish/squish_test_support.h"

namespace qf::test {
namespace {

std::vector<int32_t> Range(int32_t first, int32_t last) {
  std::vector<int32_t> ids;
  for (int32_t id = first; id <= last; ++id) ids.push_back(id);
  return ids;
}

// Records that repeat the one before them, side by side.
int CountRepeats(const std::string& sqi) {
  int repeats = 0;
  for (size_t at = 12; at + 12 <= sqi.size(); at += 12) {
    repeats += sqi.compare(at, 8, sqi, at - 12, 8) == 0 ? 1 : 0;
  }
  return repeats;
}

class SquishIndexRepairTest : public SquishTest {
 protected:
  // A base of count messages (ids 1 to count); keeps its files' bytes.
  void MakeBase(int32_t count) {
    {
      SquishBase base;
      ASSERT_TRUE(base.CreateArea(Path()));
      for (int32_t i = 1; i <= count; ++i) {
        AddMessage(base, "To " + std::to_string(i), "Message " + std::to_string(i) + "\r");
      }
    }
    sqd_ = LayerFileBytes(Sqd());
    sqi_ = LayerFileBytes(Sqi());
  }

  // The index made of the records at the given positions of the good one.
  std::string IndexOf(const std::vector<int>& positions) const {
    std::string sqi;
    for (int at : positions) sqi += sqi_.substr(static_cast<size_t>(at) * 12, 12);
    return sqi;
  }

  void Restore(const std::string& sqi) const {
    PutLayerFile(Sqd(), sqd_);
    PutLayerFile(Sqi(), sqi);
  }

  std::string sqd_;
  std::string sqi_;
};

TEST_F(SquishIndexRepairTest, RecordsTwiceSideBySideOpenAsTheIntendedIndex) {
  MakeBase(5);
  struct Case {
    const char* what;
    std::string sqi;
  };
  const std::vector<Case> cases = {
      {"first record twice", IndexOf({0, 0, 1, 2, 3, 4})},
      {"a middle record twice", IndexOf({0, 1, 2, 2, 3, 4})},
      {"the last record twice (cut before the truncation)", IndexOf({0, 1, 2, 3, 4, 4})},
      {"a record three times", IndexOf({0, 1, 1, 1, 2, 3, 4})},
      {"two records twice", IndexOf({0, 0, 1, 2, 3, 3, 4})},
      {"a repeat with a torn record behind the last whole one",
       IndexOf({0, 1, 2, 2, 3, 4}) + std::string(5, '\x7F')},
  };
  for (const Case& c : cases) {
    Restore(c.sqi);
    {
      SquishBase base;
      ASSERT_TRUE(base.OpenArea(Path())) << c.what;
      EXPECT_EQ(base.MessageCount(), 5) << c.what;
    }
    EXPECT_EQ(LayerFileBytes(Sqi()), sqi_) << c.what;
    EXPECT_EQ(LayerFileBytes(Sqd()), sqd_) << c.what;
    WalkResult visit = Walk(Path());
    EXPECT_EQ(visit.FailedStatus, 0) << c.what;
    EXPECT_EQ(visit.Ids, Range(1, 5)) << c.what;
  }
}

// A batch of kills that moved the index tail forward and was cut short
// leaves records it had moved a second time further on, not side by side.
TEST_F(SquishIndexRepairTest, RecordsRepeatedFurtherOnOpenAsTheIntendedIndex) {
  MakeBase(6);
  struct Case {
    const char* what;
    std::string sqi;
  };
  const std::vector<Case> cases = {
      {"two records moved, cut before the truncation", IndexOf({0, 1, 2, 3, 4, 5, 4, 5})},
      {"a record moved over its copy, cut in the middle", IndexOf({0, 1, 3, 4, 3, 4, 5})},
      {"repeats side by side and further on", IndexOf({0, 0, 1, 2, 3, 4, 5, 2, 3})},
  };
  for (const Case& c : cases) {
    Restore(c.sqi);
    {
      SquishBase base;
      ASSERT_TRUE(base.OpenArea(Path())) << c.what;
    }
    std::vector<uint32_t> expected;
    for (uint32_t uid : IndexUids(c.sqi)) {
      if (std::find(expected.begin(), expected.end(), uid) == expected.end()) {
        expected.push_back(uid);
      }
    }
    EXPECT_EQ(IndexUids(LayerFileBytes(Sqi())), expected) << c.what;
    WalkResult visit = Walk(Path());
    EXPECT_EQ(visit.FailedStatus, 0) << c.what;
    EXPECT_EQ(visit.Ids.size(), expected.size()) << c.what;
  }
}

TEST_F(SquishIndexRepairTest, AGoodIndexIsNotWritten) {
  MakeBase(3);
  PutLayerFile(Sqi(), sqi_ + std::string(5, '\x7F'));
  FaultyFileLayer layer;
  {
    SquishBase base;
    ASSERT_TRUE(base.OpenArea(Path()));
  }
  EXPECT_EQ(layer.Faults.Writes, 0) << "not even the base header, which is as it was";
  EXPECT_EQ(LayerFileBytes(Sqi()), sqi_ + std::string(5, '\x7F'));
}

// Numbers out of order are no repeats: an index another program keeps so is
// left as it is, and every message is walked once.
TEST_F(SquishIndexRepairTest, RecordsOutOfOrderWithoutRepeatsAreLeftAsTheyAre) {
  MakeBase(5);
  for (const std::string& sqi :
       {IndexOf({1, 0, 2, 3, 4}), IndexOf({0, 2, 1, 4, 3}), IndexOf({4, 3, 2, 1, 0})}) {
    Restore(sqi);
    {
      FaultyFileLayer layer;
      {
        SquishBase base;
        ASSERT_TRUE(base.OpenArea(Path()));
        EXPECT_EQ(base.MessageCount(), 5);
      }
      EXPECT_EQ(layer.Faults.Writes, 0);
    }
    EXPECT_EQ(LayerFileBytes(Sqi()), sqi);
    WalkResult visit = Walk(Path());
    EXPECT_EQ(visit.FailedStatus, 0);
    std::sort(visit.Ids.begin(), visit.Ids.end());
    EXPECT_EQ(visit.Ids, Range(1, 5));
  }
}

// A record that points at one message under the number of another is no
// repeat and stays, but it never loads: that message is neither walked a
// second time nor killed through it.
TEST_F(SquishIndexRepairTest, RecordOfAnotherMessageStopsTheWalkWithoutLoadingIt) {
  MakeBase(4);
  struct Case {
    const char* what;
    uint32_t frameOffset;  // of the record at position 2 (message 3)
    uint32_t uid;
    int32_t status;
  };
  const std::vector<uint32_t> offsets = IndexOffsets(sqi_);
  const std::vector<Case> cases = {
      {"the next message's frame under the number before it", offsets[3], 2, SquishBadFrame},
      {"the next message's frame under its own number", offsets[3], 3, SquishBadFrame},
      {"a free frame", 0, 3, SquishBadFrame},
  };
  for (const Case& c : cases) {
    std::string sqd = sqd_;
    std::string sqi = sqi_;
    if (c.frameOffset == 0) {
      PutLe16(sqd, offsets[2] + 24, FreeFrameType);
    } else {
      PutLe32(sqi, 24, c.frameOffset);
    }
    PutLe32(sqi, 28, c.uid);
    PutLayerFile(Sqd(), sqd);
    PutLayerFile(Sqi(), sqi);
    SquishBase base;
    ASSERT_TRUE(base.OpenArea(Path())) << c.what;
    base.SeekFrom(1);
    ASSERT_TRUE(base.LoadMessage()) << c.what;
    base.StepForward();
    ASSERT_TRUE(base.LoadMessage()) << c.what;
    base.StepForward();
    EXPECT_FALSE(base.LoadMessage()) << c.what;
    EXPECT_EQ(base.Status, c.status) << c.what;
    EXPECT_EQ(base.TextStream(), nullptr) << c.what;
    EXPECT_EQ(base.GetToName(), "To 2") << c.what << ": the other message's header shows";
    EXPECT_FALSE(base.KillMessage()) << c.what;
    base.CloseArea();
    EXPECT_EQ(LayerFileBytes(Sqi()), sqi) << c.what;
  }
}

// A base of another program whose headers carry no unique id loads under
// any record number, as before.
TEST_F(SquishIndexRepairTest, HeaderWithoutAUniqueIdLoadsUnderItsRecord) {
  MakeBase(2);
  const std::vector<uint32_t> offsets = IndexOffsets(sqi_);
  const size_t attrAt = offsets[1] + 28;
  PutLe32(sqd_, attrAt, Le32(sqd_, attrAt) & ~SquishUidAttr);
  PutLe32(sqd_, offsets[1] + 28 + 238 - 24, 0);
  Restore(sqi_);
  WalkResult visit = Walk(Path());
  EXPECT_EQ(visit.FailedStatus, 0);
  EXPECT_EQ(visit.Ids, Range(1, 2));
}

// Two hundred messages: the index tail behind the second one takes three
// writes to move. A process killed before any write of the kill (and before
// any write of the repair the next open makes) leaves a base whose walk
// loads every remaining message once; the killed one is there or gone.
TEST_F(SquishIndexRepairTest, KillKilledAtEveryWriteLeavesEachMessageOnce) {
  constexpr int32_t count = 200;
  MakeBase(count);
  std::vector<int32_t> withoutTwo = Range(1, count);
  withoutTwo.erase(withoutTwo.begin() + 1);
  int repeatsSeen = 0;
  bool killCompleted = false;
  for (int64_t n = 0; !killCompleted; ++n) {
    Restore(sqi_);
    {
      FaultyFileLayer layer;
      layer.Faults.FailAt = n;
      layer.Faults.Crash = true;
      layer.Faults.Tear = false;
      SquishBase base;
      ASSERT_TRUE(base.OpenArea(Path()));
      base.SeekFrom(2);
      ASSERT_TRUE(base.LoadMessage());
      base.KillMessage();
      killCompleted = !layer.Faults.Dead;
    }
    const std::string killedSqi = LayerFileBytes(Sqi());
    repeatsSeen += CountRepeats(killedSqi);
    ASSERT_LE(CountRepeats(killedSqi), 1) << "write " << n;

    // The repair of the next open, killed at each of its writes too.
    for (int64_t r = 0;; ++r) {
      const std::string sqd = LayerFileBytes(Sqd());
      PutLayerFile(Sqi(), killedSqi);
      bool repairCompleted = false;
      {
        FaultyFileLayer layer;
        layer.Faults.FailAt = r;
        layer.Faults.Crash = true;
        layer.Faults.Tear = false;
        SquishBase base;
        const bool opened = base.OpenArea(Path());
        EXPECT_TRUE(opened || layer.Faults.Dead) << n << "/" << r;
        repairCompleted = opened && !layer.Faults.Dead;
      }
      EXPECT_LE(CountRepeats(LayerFileBytes(Sqi())), 1) << n << "/" << r;
      WalkResult visit = Walk(Path());
      EXPECT_EQ(visit.FailedStatus, 0) << "write " << n << ", repair write " << r;
      if (visit.Ids != Range(1, count)) {
        EXPECT_EQ(visit.Ids, withoutTwo) << "write " << n << ", repair write " << r;
      }
      EXPECT_EQ(CountRepeats(LayerFileBytes(Sqi())), 0) << n << "/" << r;
      PutLayerFile(Sqd(), sqd);
      if (repairCompleted || HasFailure()) break;
    }
    ASSERT_FALSE(HasFailure()) << "write " << n;
  }
  EXPECT_GT(repeatsSeen, 0) << "no kill left a record twice: the test does not reach the fault";
}

// The same kill when its last write is torn (the disk stops inside it): the
// walk never loads a message twice, and where it stops it says why.
TEST_F(SquishIndexRepairTest, KillWithATornWriteNeverShowsAMessageTwice) {
  constexpr int32_t count = 200;
  MakeBase(count);
  bool killCompleted = false;
  for (int64_t n = 0; !killCompleted; ++n) {
    Restore(sqi_);
    {
      FaultyFileLayer layer;
      layer.Faults.FailAt = n;
      layer.Faults.Crash = true;
      SquishBase base;
      ASSERT_TRUE(base.OpenArea(Path()));
      base.SeekFrom(2);
      ASSERT_TRUE(base.LoadMessage());
      base.KillMessage();
      killCompleted = !layer.Faults.Dead;
    }
    WalkResult visit = Walk(Path());
    for (size_t i = 1; i < visit.Ids.size(); ++i) {
      EXPECT_LT(visit.Ids[i - 1], visit.Ids[i]) << "write " << n;
    }
    if (visit.FailedStatus != 0) {
      EXPECT_TRUE(visit.FailedStatus == SquishBadFrame || visit.FailedStatus == SquishFrameIoFailed)
          << "write " << n << ": " << visit.FailedStatus;
    } else {
      EXPECT_GE(visit.Ids.size(), static_cast<size_t>(count - 1)) << "write " << n;
    }
  }
}

// Every lookup by number answers as a pass over the index file in its order
// would, on the same open base after each change it makes: saves, a stored
// message moved to a new frame, kills one by one and in a batch, and saves
// held for a commit; on a good index and on damaged ones, out of order or
// with records that the open repairs.
TEST_F(SquishIndexRepairTest, LookupsAnswerAsAPassOverTheIndexAfterEveryChange) {
  struct Case {
    const char* what;
    std::vector<int> records;  // positions of the records of a good base of 8
  };
  const std::vector<Case> cases = {
      {"in order", {0, 1, 2, 3, 4, 5, 6, 7}},
      {"out of order", {3, 1, 0, 6, 4, 7, 2, 5}},
      {"repeated side by side and further on", {0, 1, 1, 2, 5, 3, 2, 4, 7, 6}},
  };
  const auto expectAsThePass = [&](SquishBase& base, const std::string& step) {
    const std::vector<uint32_t> uids = IndexUids(LayerFileBytes(Sqi()));
    for (int32_t number = -1; number <= 14; ++number) {
      const bool there = std::any_of(uids.begin(), uids.end(), [&](uint32_t uid) {
        return static_cast<int32_t>(uid) == number;
      });
      EXPECT_EQ(base.MessageExists(number), there) << step << ", number " << number;
      const auto atOrAfter = std::find_if(uids.begin(), uids.end(), [&](uint32_t uid) {
        return static_cast<int32_t>(uid) >= number;
      });
      base.SeekFrom(number);
      if (atOrAfter == uids.end()) {
        EXPECT_FALSE(base.IsPositioned()) << step << ", number " << number;
        continue;
      }
      ASSERT_TRUE(base.IsPositioned()) << step << ", number " << number;
      EXPECT_EQ(base.SavePosition(), (atOrAfter - uids.begin()) * 12)
          << step << ", number " << number;
      EXPECT_EQ(base.CurrentNum, static_cast<int32_t>(*atOrAfter)) << step << ", number " << number;
      ASSERT_TRUE(base.LoadHeader()) << step << ", number " << number;
      EXPECT_EQ(base.GetToName(), "To " + std::to_string(*atOrAfter))
          << step << ", number " << number;
    }
  };
  const auto kill = [](SquishBase& base, int32_t number) {
    ASSERT_TRUE(base.MessageExists(number));
    base.SeekFrom(number);
    ASSERT_TRUE(base.LoadMessage());
    ASSERT_TRUE(base.KillMessage());
  };
  MakeBase(8);
  for (const Case& c : cases) {
    Restore(IndexOf(c.records));
    SquishBase base;
    ASSERT_TRUE(base.OpenArea(Path())) << c.what;
    const std::string what = c.what;
    expectAsThePass(base, what + ", opened");
    AddMessage(base, "To 9", "Message 9\r");
    expectAsThePass(base, what + ", a message saved");
    base.SeekFrom(4);
    ASSERT_TRUE(base.LoadMessage()) << c.what;
    base.SeekText(base.TextSize());
    base.WriteLine(std::string(300, 'x'));
    ASSERT_TRUE(base.SaveMessage()) << c.what;
    expectAsThePass(base, what + ", a stored message moved");
    kill(base, 6);
    expectAsThePass(base, what + ", a message killed");
    kill(base, 3);
    kill(base, 9);
    expectAsThePass(base, what + ", the first and last killed");
    base.GroupCommit = true;
    AddMessage(base, "To 10", "Message 10\r");
    AddMessage(base, "To 11", "Message 11\r");
    ASSERT_TRUE(base.Commit()) << c.what;
    expectAsThePass(base, what + ", saves committed");
    base.SeekFrom(1);
    ASSERT_TRUE(base.LoadMessage()) << c.what;
    EXPECT_TRUE(base.KillMessages({2, 10, 8})) << c.what;
    ASSERT_TRUE(base.Commit()) << c.what;
    expectAsThePass(base, what + ", a batch of kills");
    AddMessage(base, "To 12", "Message 12\r");
    ASSERT_TRUE(base.Commit()) << c.what;
    expectAsThePass(base, what + ", a save after the batch");
  }
}

}  // namespace
}  // namespace qf::test
