// Damaged and foreign bases, failing writes and saves cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "io/file_system.h"
#include "msgbase/squish/squish_base.h"
#include "squish/squish_test_support.h"

namespace qf::test {
namespace {

// Each test starts from a base of three messages written to disk, with its bytes and its clean
// walk kept in the fields. A test alters copies of those bytes, or makes a chosen write fail, puts
// the files back with PutLayerFile and opens them with a new SquishBase. It then compares a fresh
// walk, or the raw bytes, with what was kept.
class SquishDamageTest : public SquishTest {
 protected:
  // The order matters: MakeThree writes the base, the raw bytes are read from it, and the offsets
  // come from those index bytes. The closing assertion fixes ids 1 to 3, on which the tests rely
  // when they seek to message 2 or expect id 4 next; if it fails, the test body does not run.
  void SetUp() override {
    SquishTest::SetUp();
    MakeThree();
    sqd_ = LayerFileBytes(Sqd());
    sqi_ = LayerFileBytes(Sqi());
    offsets_ = IndexOffsets(sqi_);
    good_ = Walk(Path());
    ASSERT_EQ(good_.Ids, (std::vector<int32_t>{1, 2, 3}));
  }

  // Some tests patch these bytes in place, others a copy. A test that patches them in place can no
  // longer use them as the undamaged state, while good_ still holds the clean texts.
  std::string sqd_;
  std::string sqi_;
  // Frame offsets in index order, so offsets_[1] is the frame of message 2, the one the tests
  // damage most often.
  std::vector<uint32_t> offsets_;
  WalkResult good_;
};

// Each failure also says in LoadFault what is wrong, for the warning of a
// walk that leaves the message where it is.
TEST_F(SquishDamageTest, LoadOfADamagedFrameFailsWithAClearStatus) {
  struct Case {
    const char* what;
    std::function<void(std::string& sqd, std::string& sqi, uint32_t at)> damage;
    int32_t status;
    // LoadFault, "~" for the base's path and "#" for the frame's offset; ""
    // where the next load may succeed (a torn last record is also what a
    // failed read of the index's size looks like).
    std::string fault;
  };
  const std::vector<Case> cases = {
      {"frame offset beyond the file", [](auto&, auto& sqi, auto) { PutLe32(sqi, 12, 1u << 30); },
       SquishFrameIoFailed, "record 2 of ~SQI names offset 1073741824 beyond the end of ~SQD"},
      {"frame offset 0", [](auto&, auto& sqi, auto) { PutLe32(sqi, 12, 0); }, SquishFrameIoFailed,
       "record 2 of ~SQI names offset 0, inside the base header of ~SQD"},
      {"frame offset inside the base header", [](auto&, auto& sqi, auto) { PutLe32(sqi, 12, 8); },
       SquishFrameIoFailed, "record 2 of ~SQI names offset 8, inside the base header of ~SQD"},
      {"index of a size that is no multiple of 12", [](auto&, auto& sqi, auto) { sqi += "xyz"; },
       SquishFrameIoFailed, ""},
      {"wrong frame id", [](auto& sqd, auto&, auto at) { PutLe32(sqd, at, 0x12345678); },
       SquishBadFrame, "the frame at offset # of ~SQD has no frame signature"},
      {"free frame", [](auto& sqd, auto&, auto at) { PutLe16(sqd, at + 24, 1); }, SquishBadFrame,
       "the frame at offset # of ~SQD is no message frame"},
      {"MsgLength smaller than its parts",
       [](auto& sqd, auto&, auto at) { PutLe32(sqd, at + 16, 100); }, SquishBadFrame,
       "the frame at offset # of ~SQD gives lengths that do not fit together"},
      {"MsgLength beyond the frame",
       [](auto& sqd, auto&, auto at) { PutLe32(sqd, at + 16, Le32(sqd, at + 12) + 1); },
       SquishBadFrame, "the frame at offset # of ~SQD gives lengths that do not fit together"},
      {"ControlLength beyond the frame",
       [](auto& sqd, auto&, auto at) { PutLe32(sqd, at + 20, Le32(sqd, at + 12)); }, SquishBadFrame,
       "the frame at offset # of ~SQD gives lengths that do not fit together"},
      {"ControlLength of MaxControlLength or more",
       [](auto& sqd, auto&, auto at) { PutLe32(sqd, at + 20, 0xFFFFFFF0u); }, SquishBadFrame,
       "the frame at offset # of ~SQD gives lengths that do not fit together"},
      {"MsgLength beyond the end of the file",
       [](auto& sqd, auto&, auto at) {
         PutLe32(sqd, at + 12, 1u << 30);
         PutLe32(sqd, at + 16, 1u << 30);
       },
       SquishBadFrame,
       "the frame at offset # of ~SQD holds a message running beyond the end of the file"},
  };
  for (const Case& c : cases) {
    std::string sqd = sqd_;
    std::string sqi = sqi_;
    c.damage(sqd, sqi, offsets_[1]);
    PutLayerFile(Sqd(), sqd);
    PutLayerFile(Sqi(), sqi);
    WalkResult walk = Walk(Path());
    EXPECT_EQ(walk.FailedStatus, c.status) << c.what;
    std::string fault = c.fault;
    for (size_t mark; (mark = fault.find('~')) != std::string::npos;) {
      fault.replace(mark, 1, Path() + ".");
    }
    if (const size_t mark = fault.find('#'); mark != std::string::npos) {
      fault.replace(mark, 1, std::to_string(offsets_[1]));
    }
    EXPECT_EQ(walk.LoadFault, fault) << c.what;
    if (walk.Ids.size() == 1) {
      EXPECT_EQ(walk.Texts[0], good_.Texts[0]) << c.what;
    }
    // A walk by the fields stops at the same message for the same reason.
    WalkResult fields = Walk(Path(), true);
    EXPECT_EQ(fields.Ids, walk.Ids) << c.what;
    EXPECT_EQ(fields.FailedStatus, c.status) << c.what;
    EXPECT_EQ(fields.LoadFault, walk.LoadFault) << c.what;
  }
}

// An index record whose unique id names no message would end the walk as if
// the area ended there and hide every message behind it: the walk stops there
// with a failed load instead.
TEST_F(SquishDamageTest, RecordWithoutAnIdStopsTheWalkWithAFailedLoad) {
  for (uint32_t badId : {0u, 0x80000000u}) {
    std::string sqi = sqi_;
    PutLe32(sqi, SquishIndexRecordSize + 4, badId);
    PutLayerFile(Sqi(), sqi);
    WalkResult walk = Walk(Path());
    EXPECT_EQ(walk.Ids, (std::vector<int32_t>{1})) << badId;
    EXPECT_EQ(walk.FailedStatus, SquishFrameIoFailed) << badId;
    EXPECT_EQ(walk.LoadFault, "record 2 of " + Path() + ".SQI names no message (unique id " +
                                  std::to_string(badId) + ")");
  }
}

// A save cut short before its base header leaves NextUid behind the last id;
// the highest number still reaches the last message once the base opens.
TEST_F(SquishDamageTest, NextUidBehindTheIndexIsRaisedAtOpen) {
  // With ids 1 to 3 in the index the next id is 4, so all three values are behind, 3 being the
  // closest: it equals an id already given.
  for (uint32_t nextUid : {0u, 1u, 3u}) {
    std::string sqd = sqd_;
    PutLe32(sqd, NextUidAt, nextUid);
    PutLayerFile(Sqd(), sqd);
    SquishBase base;
    ASSERT_TRUE(base.OpenArea(Path())) << nextUid;
    EXPECT_EQ(base.HighestNumber(), 3) << nextUid;
  }
}

TEST_F(SquishDamageTest, FailedLoadLeavesNoMessageAndNothingToKill) {
  // Clears the frame id of message 2 while its index record stays good, so seeking and stepping
  // work and only the load fails.
  PutLe32(sqd_, offsets_[1], 0);
  PutLayerFile(Sqd(), sqd_);
  SquishBase base;
  ASSERT_TRUE(base.OpenArea(Path()));
  base.SeekFrom(1);
  ASSERT_TRUE(base.LoadMessage());
  base.StepForward();
  EXPECT_FALSE(base.LoadMessage());
  EXPECT_EQ(base.TextStream(), nullptr);
  // After the failed load the base must have dropped message 1 completely. If a trace of it
  // stayed, this kill would remove a message the caller is no longer positioned on.
  EXPECT_FALSE(base.KillMessage()) << "the message loaded before must not be killed instead";
  base.CloseArea();
  EXPECT_EQ(IndexUids(LayerFileBytes(Sqi())), (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(SquishDamageTest, ShortDataFileDoesNotOpen) {
  PutLayerFile(Sqd(), sqd_.substr(0, 100));
  SquishBase base;
  EXPECT_FALSE(base.OpenArea(Path()));
  EXPECT_EQ(base.Status, SquishDamagedBase);
  EXPECT_NE(base.Damage.find(" holds 100 bytes, fewer than its 256-byte base header"),
            std::string::npos)
      << base.Damage;
  EXPECT_EQ(LayerFileBytes(Sqd()), sqd_.substr(0, 100));
}

// A creation killed before its first write leaves both files empty, one
// killed while it wrote the header leaves part of it: the next open
// finishes it with the header a creation writes, and a header that cannot
// be written leaves the files empty again.
TEST_F(SquishDamageTest, CreationKilledBeforeItsHeaderIsFinishedByTheNextOpen) {
  DeleteFile(Sqd());
  DeleteFile(Sqi());
  {
    SquishBase base;
    ASSERT_TRUE(base.CreateArea(Path()));
  }
  const std::string created = LayerFileBytes(Sqd());
  ASSERT_EQ(created.size(), 256u);
  // Killed before the header, or while it was written.
  for (const std::string& start : {std::string(), created.substr(0, 100)})
    for (bool writeFails : {true, false}) {
      PutLayerFile(Sqd(), start);
      PutLayerFile(Sqi(), "");
      FaultyFileLayer layer;
      if (writeFails) layer.Faults.FailAt = 0;
      SquishBase base;
      if (writeFails) {
        EXPECT_FALSE(base.OpenArea(Path()));
        EXPECT_EQ(base.Status, SquishDataOpenFailed);
        EXPECT_EQ(LayerFileBytes(Sqd()), "");
        continue;
      }
      ASSERT_TRUE(base.OpenArea(Path()));
      EXPECT_EQ(base.MessageCount(), 0);
      EXPECT_EQ(LayerFileBytes(Sqd()), created);
      AddMessage(base, "D", "fourth\r");
      base.CloseArea();
      EXPECT_EQ(Walk(Path()).Ids, (std::vector<int32_t>{1}));
    }
}

TEST_F(SquishDamageTest, TornIndexRecordIsReplacedByTheNextSave) {
  // Three records and 5 stray bytes make 41 bytes. The save has to put the fourth record at byte
  // 36, over the torn one, which gives the 48 bytes expected below; appending at 41 would shift
  // the new record off the 12-byte grid.
  PutLayerFile(Sqi(), sqi_ + std::string(5, '\x7F'));
  {
    SquishBase base;
    ASSERT_TRUE(base.OpenArea(Path()));
    AddMessage(base, "D", "fourth\r");
  }
  EXPECT_EQ(LayerFileBytes(Sqi()).size(), 48u);
  WalkResult walk = Walk(Path());
  EXPECT_EQ(walk.FailedStatus, 0);
  EXPECT_EQ(walk.Ids, (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST_F(SquishDamageTest, EndOfFramesBeyondTheFileDoesNotGrowItByTheGap) {
  std::string sqd = sqd_;
  // The header now claims that frames end at 16 MiB. A save that believed it would write the new
  // frame there and leave a huge gap in the file.
  PutLe32(sqd, EndOfFramesAt, 0x01000000);
  PutLayerFile(Sqd(), sqd);
  {
    SquishBase base;
    ASSERT_TRUE(base.OpenArea(Path()));
    AddMessage(base, "D", "fourth\r");
  }
  const std::string after = LayerFileBytes(Sqd());
  const uint32_t frame = IndexOffsets(LayerFileBytes(Sqi())).back();
  // The new frame starts where the real file ended, and the stored end of frames is corrected to
  // the new file size.
  EXPECT_EQ(frame, sqd_.size());
  EXPECT_EQ(after.size(), frame + 28 + FrameAt(after, frame).Length);
  EXPECT_EQ(Le32(after, EndOfFramesAt), after.size());
  WalkResult walk = Walk(Path());
  EXPECT_EQ(walk.FailedStatus, 0);
  EXPECT_EQ(walk.Ids, (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST_F(SquishDamageTest, LoopingFreeChainFailsTheSaveAndEnds) {
  {
    SquishBase base;
    ASSERT_TRUE(base.OpenArea(Path()));
    base.SeekFrom(2);
    ASSERT_TRUE(base.LoadMessage());
    ASSERT_TRUE(base.KillMessage());
  }
  std::string sqd = LayerFileBytes(Sqd());
  PutLe32(sqd, offsets_[1] + 4, offsets_[1]);  // the free frame follows itself
  PutLayerFile(Sqd(), sqd);
  {
    SquishBase base;
    ASSERT_TRUE(base.OpenArea(Path()));
    ASSERT_TRUE(base.NewMessage());
    // The text has to be too long for the freed frame; otherwise the search would stop at that
    // frame and never follow the link back to itself.
    std::string big(2000, 'b');
    base.TextStream()->Write(big.data(), static_cast<uint32_t>(big.size()));
    EXPECT_FALSE(base.SaveMessage());
    EXPECT_EQ(base.Status, SquishFrameIoFailed);
  }
  // The first 256 bytes are left out because the base header may change even when a save fails:
  // NewMessage already uses up an id. No frame may have changed.
  EXPECT_EQ(LayerFileBytes(Sqd()).substr(256), sqd.substr(256));
  WalkResult walk = Walk(Path());
  EXPECT_EQ(walk.Ids, (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(walk.FailedStatus, 0);
}

TEST_F(SquishDamageTest, LoopingMessageChainNeitherHangsNorSpreads) {
  // Frame 2 names itself as both neighbours.
  PutLe32(sqd_, offsets_[1] + 4, offsets_[1]);
  // Offset 4 holds the next link and offset 8 the previous one. With both naming the frame itself,
  // unlinking by the stored neighbours would lead back into the frame being killed.
  PutLe32(sqd_, offsets_[1] + 8, offsets_[1]);
  PutLayerFile(Sqd(), sqd_);
  {
    SquishBase base;
    ASSERT_TRUE(base.OpenArea(Path()));
    base.SeekFrom(2);
    ASSERT_TRUE(base.LoadMessage());
    ASSERT_TRUE(base.KillMessage());
    AddMessage(base, "D", "fourth\r");
  }
  WalkResult walk = Walk(Path());
  EXPECT_EQ(walk.FailedStatus, 0);
  EXPECT_EQ(walk.Ids, (std::vector<int32_t>{1, 3, 4}));
  EXPECT_EQ(walk.Texts[0], good_.Texts[0]);
  EXPECT_EQ(walk.Texts[1], good_.Texts[2]);
}

TEST_F(SquishDamageTest, LinkIntoAMessageBodyIsNeverWrittenThrough) {
  // Frame 2 claims a predecessor in the middle of message 1's text, and the
  // free chain's end points into message 3's text.
  uint32_t inside1 = 256 + 28 + 238 + 4;
  // Past the frame header (28) and the message header (238), these point a few bytes into the
  // stored message; inside1 is 256 + 28 + 238 + 4 = 526. A link written there as if it were a
  // frame would overwrite message content.
  uint32_t inside3 = offsets_[2] + 28 + 238 + 2;
  PutLe32(sqd_, offsets_[1] + 8, inside1);
  // Killing message 2 appends its frame to the free chain, so the false chain end at byte 116 is
  // used in the same operation as the false predecessor.
  PutLe32(sqd_, 116, inside3);
  PutLayerFile(Sqd(), sqd_);
  {
    SquishBase base;
    ASSERT_TRUE(base.OpenArea(Path()));
    base.SeekFrom(2);
    ASSERT_TRUE(base.LoadMessage());
    ASSERT_TRUE(base.KillMessage());
  }
  std::string after = LayerFileBytes(Sqd());
  // Everything but the headers of frames 2 and 3 and the base header is as
  // it was.
  EXPECT_EQ(after.substr(256, offsets_[1] - 256), sqd_.substr(256, offsets_[1] - 256));
  // From behind the header of frame 2 up to frame 3: the kill may change the frame's header, but
  // not its contents.
  EXPECT_EQ(after.substr(offsets_[1] + 28, offsets_[2] - offsets_[1] - 28),
            sqd_.substr(offsets_[1] + 28, offsets_[2] - offsets_[1] - 28));
  EXPECT_EQ(after.substr(offsets_[2] + 28), sqd_.substr(offsets_[2] + 28));
  WalkResult walk = Walk(Path());
  EXPECT_EQ(walk.Ids, (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(walk.Texts[0], good_.Texts[0]);
  EXPECT_EQ(walk.Texts[1], good_.Texts[2]);
}

// A first run without a fault counts the writes of a save. Then the save is repeated once per
// write with just that write failing, so no failure can go unreported.
TEST_F(SquishDamageTest, EveryFailingWriteOfASaveAnswersFalse) {
  const std::string pristineSqd = sqd_;
  const std::string pristineSqi = sqi_;
  int64_t writes = 0;
  {
    FaultyFileLayer layer;
    SquishBase base;
    ASSERT_TRUE(base.OpenArea(Path()));
    AddMessage(base, "D", "\x01MSGID: 2:5020/1 00000004\rfourth\r");
    writes = layer.Faults.Writes;
    base.IsOpen = false;  // no header write at the end: only the save counts
  }
  // Guards the loop below, which would pass without testing anything if no writes had been
  // counted.
  ASSERT_GE(writes, 5);
  for (int64_t n = 0; n < writes; ++n) {
    PutLayerFile(Sqd(), pristineSqd);
    PutLayerFile(Sqi(), pristineSqi);
    {
      FaultyFileLayer layer;
      // Set before the open, so the numbering matches the counting run, where the writes were also
      // counted from the open onwards.
      layer.Faults.FailAt = n;
      SquishBase base;
      ASSERT_TRUE(base.OpenArea(Path()));
      ASSERT_TRUE(base.NewMessage());
      base.SetToName("D");
      const std::string text = "\x01MSGID: 2:5020/1 00000004\rfourth\r";
      base.TextStream()->Write(text.data(), static_cast<uint32_t>(text.size()));
      EXPECT_FALSE(base.SaveMessage()) << "write " << n;
      EXPECT_NE(base.Status, 0);
    }
    WalkResult walk = Walk(Path());
    // The fourth message may or may not be visible after a failed save, so at least three are
    // asked for and only the first three are compared.
    ASSERT_GE(walk.Ids.size(), 3u) << "write " << n;
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(walk.Texts[i], good_.Texts[i]) << "write " << n;
  }
}

TEST_F(SquishDamageTest, FailingWriteOfAKillAnswersFalse) {
  const std::string pristineSqd = sqd_;
  const std::string pristineSqi = sqi_;
  // Each of the first four writes must make the kill fail, so a kill of the middle message is
  // expected to take at least four.
  for (int64_t n = 0; n < 4; ++n) {
    PutLayerFile(Sqd(), pristineSqd);
    PutLayerFile(Sqi(), pristineSqi);
    FaultyFileLayer layer;
    layer.Faults.FailAt = n;
    SquishBase base;
    ASSERT_TRUE(base.OpenArea(Path()));
    base.SeekFrom(2);
    ASSERT_TRUE(base.LoadMessage());
    EXPECT_FALSE(base.KillMessage()) << "write " << n;
  }
}

// A save cut short at any write (the process dying there, the last write
// torn) leaves a base that opens and reads, every earlier message intact,
// and that takes further messages.
TEST_F(SquishDamageTest, SaveCutShortAtAnyWriteLeavesAReadableBase) {
  const std::string pristineSqd = sqd_;
  const std::string pristineSqi = sqi_;
  const std::string text = "\x01MSGID: 2:5020/1 00000004\rfourth\r";
  // The first round appends a new frame. The second kills message 2 beforehand, so that a free
  // frame is there for the save to take, which touches the free chain as well.
  for (bool reuse : {false, true}) {
    for (int64_t n = 0; n < 12; ++n) {
      PutLayerFile(Sqd(), pristineSqd);
      PutLayerFile(Sqi(), pristineSqi);
      std::vector<std::string> before = good_.Texts;
      if (reuse) {
        SquishBase base;
        ASSERT_TRUE(base.OpenArea(Path()));
        base.SeekFrom(2);
        ASSERT_TRUE(base.LoadMessage());
        ASSERT_TRUE(base.KillMessage());
        // Message 2 is gone before the cut, so the reference becomes the texts of messages 1 and
        // 3.
        before.erase(before.begin() + 1);
      }
      {
        FaultyFileLayer layer;
        layer.Faults.FailAt = n;
        layer.Faults.Crash = true;
        SquishBase base;
        ASSERT_TRUE(base.OpenArea(Path()));
        ASSERT_TRUE(base.NewMessage());
        base.SetToName("D");
        base.TextStream()->Write(text.data(), static_cast<uint32_t>(text.size()));
        // The result is ignored on purpose: depending on n the cut may fall inside the save or
        // behind it, and only the state on disk counts.
        base.SaveMessage();
      }
      // A torn index record stops the walk with a clear failure, behind
      // every earlier message.
      WalkResult walk = Walk(Path());
      ASSERT_GE(walk.Texts.size(), before.size()) << "write " << n;
      for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(walk.Texts[i], before[i]) << n;
      // The new message is either wholly there or not there at all. If it shows, its text must be
      // complete and the walk must end without a failure.
      if (walk.Texts.size() > before.size()) {
        EXPECT_EQ(walk.Texts.back(), text) << n;
        EXPECT_EQ(walk.FailedStatus, 0) << n;
      } else if (walk.FailedStatus != 0) {
        EXPECT_EQ(walk.FailedStatus, SquishFrameIoFailed) << n;
      }
      {
        SquishBase base;
        ASSERT_TRUE(base.OpenArea(Path()));
        AddMessage(base, "E", "fifth\r");
      }
      WalkResult next = Walk(Path());
      EXPECT_EQ(next.FailedStatus, 0) << "write " << n;
      // Exactly one more than the walk saw: the next save must neither bring back the cut message
      // nor lose one that was already readable.
      ASSERT_EQ(next.Texts.size(), walk.Texts.size() + 1) << "write " << n;
      for (size_t i = 0; i < walk.Texts.size(); ++i) EXPECT_EQ(next.Texts[i], walk.Texts[i]) << n;
      EXPECT_EQ(next.Texts.back(), "fifth\r");
    }
  }
}

// Removing record 2 moves record 3 forward, so a cut before the index is shortened can leave the
// ids 1, 3, 3. That is how a message could show twice.
TEST_F(SquishDamageTest, KillCutShortAtAnyWriteLeavesAReadableBase) {
  const std::string pristineSqd = sqd_;
  const std::string pristineSqi = sqi_;
  for (int64_t n = 0; n < 8; ++n) {
    PutLayerFile(Sqd(), pristineSqd);
    PutLayerFile(Sqi(), pristineSqi);
    {
      FaultyFileLayer layer;
      layer.Faults.FailAt = n;
      layer.Faults.Crash = true;
      SquishBase base;
      ASSERT_TRUE(base.OpenArea(Path()));
      base.SeekFrom(2);
      ASSERT_TRUE(base.LoadMessage());
      base.KillMessage();
    }
    // The killed message may stay or go, but nothing else is lost, doubled
    // or damaged (a record the shifted index tail shows twice is dropped
    // when the base opens).
    WalkResult walk = Walk(Path());
    EXPECT_EQ(walk.FailedStatus, 0) << "write " << n;
    ASSERT_GE(walk.Texts.size(), 2u);
    EXPECT_EQ(walk.Texts.front(), good_.Texts[0]) << n;
    // Message 3 is looked up rather than taken at a fixed place, since it is second if the kill
    // took effect and third if it did not.
    EXPECT_NE(std::find(walk.Texts.begin(), walk.Texts.end(), good_.Texts[2]), walk.Texts.end());
    for (const std::string& t : walk.Texts) {
      EXPECT_NE(std::find(good_.Texts.begin(), good_.Texts.end(), t), good_.Texts.end()) << n;
      EXPECT_EQ(std::count(walk.Texts.begin(), walk.Texts.end(), t), 1) << n;
    }
  }
}

TEST_F(SquishDamageTest, FailingWriteOfASaveHeaderAnswersFalse) {
  FaultyFileLayer layer;
  // The fault waits for the first write of all, so this also shows that opening, seeking and
  // loading the header of an intact base write nothing; otherwise it would be spent before
  // SaveHeader.
  layer.Faults.FailAt = 0;
  SquishBase base;
  ASSERT_TRUE(base.OpenArea(Path()));
  base.SeekFrom(1);
  ASSERT_TRUE(base.LoadHeader());
  base.SetAttribute(SentAttr, true);
  EXPECT_FALSE(base.SaveHeader());
  EXPECT_EQ(base.Status, SquishFrameIoFailed);
  EXPECT_TRUE(base.SaveHeader()) << "the next write goes through";
}

// The count grows when the message is stored, so a message that is never
// saved leaves no message counted without a frame.
TEST_F(SquishDamageTest, UnsavedNewMessageIsNotCounted) {
  {
    SquishBase base;
    ASSERT_TRUE(base.OpenArea(Path()));
    ASSERT_TRUE(base.NewMessage());
    // The new message has its id as soon as it is begun, before anything is stored. That is why
    // NextUid is 5 below although the count stays at 3.
    EXPECT_EQ(base.CurrentNum, 4);
  }
  std::string sqd = LayerFileBytes(Sqd());
  EXPECT_EQ(Le32(sqd, MsgCountAt), 3u);
  EXPECT_EQ(Le32(sqd, HighMsgAt), 3u);
  EXPECT_EQ(Le32(sqd, NextUidAt), 5u) << "ids are never given twice";
  EXPECT_EQ(sqd.size(), sqd_.size());
  EXPECT_EQ(LayerFileBytes(Sqi()), sqi_);
}

// A save cut short after its index record but before its base header: the
// next message still gets an id of its own.
TEST_F(SquishDamageTest, IdsStayUniqueAfterAHeaderThatWasNotWritten) {
  // The index ends with id 3 while the header would give out 2 next. The open has to raise the
  // value, or the new message would share an id with message 2.
  PutLe32(sqd_, NextUidAt, 2);
  PutLayerFile(Sqd(), sqd_);
  {
    SquishBase base;
    ASSERT_TRUE(base.OpenArea(Path()));
    EXPECT_EQ(AddMessage(base, "D", "fourth\r"), 4);
  }
  EXPECT_EQ(IndexUids(LayerFileBytes(Sqi())), (std::vector<uint32_t>{1, 2, 3, 4}));
}

TEST_F(SquishDamageTest, CreateThatCannotMakeTheIndexLeavesNoHalfBase) {
  MemoryFolder temp;
  std::string path = temp.path() + "/NET";
  FileFactories real = InstalledFileFactories();
  FileFactories failing = real;
  // The lambda holds its own copy of the real factories, so it can pass on every other open while
  // it is itself the installed one. Only the index gets a null stream; the data file is really
  // created first or not at all.
  failing.OpenFileStream = [real](const std::string& name, uint32_t mode) {
    if (name.ends_with("SQI")) return std::unique_ptr<DataStream>();
    return real.OpenFileStream(name, mode);
  };
  InstallFileFactories(failing);
  SquishBase base;
  // Checked with EXPECT rather than ASSERT up to the reinstall: an early return would leave the
  // failing factories in place for the tests that follow.
  EXPECT_FALSE(base.CreateArea(path));
  EXPECT_EQ(base.Status, SquishIndexCreateFailed);
  InstallFileFactories(real);
  EXPECT_FALSE(PathExists(temp / "net.sqd"));
  // The same object and path work once the index can be made, so the failed attempt leaves nothing
  // behind that blocks a new one.
  EXPECT_TRUE(base.CreateArea(path));
}

}  // namespace
}  // namespace qf::test
