// What an open finds in a base that other programs' readers stop at: a
// damaged base still opens for a walk, names its damage, and is refused
// untouched when the opener asks so (a destination), while what our own
// interrupted saves and kills leave is mended and is no damage.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "io/file_system.h"
#include "msgbase/squish/squish_base.h"
#include "squish/squish_test_support.h"

namespace qf::test {
namespace {

class SquishOpenCheckTest : public SquishTest {
 protected:
  void SetUp() override {
    SquishTest::SetUp();
    MakeThree();
    sqd_ = LayerFileBytes(Sqd());
    sqi_ = LayerFileBytes(Sqi());
    offsets_ = IndexOffsets(sqi_);
  }

  std::string DataName() const { return Path() + ".SQD"; }
  std::string IndexName() const { return Path() + ".SQI"; }

  std::string sqd_;
  std::string sqi_;
  std::vector<uint32_t> offsets_;
};

using Patch = std::function<void(std::string& sqd, std::string& sqi, const std::vector<uint32_t>&)>;

TEST_F(SquishOpenCheckTest, DamageIsNamedAndARefusingOpenLeavesTheBaseAlone) {
  struct Case {
    const char* what;
    Patch damage;
    std::string text;  // behind the file name it begins with
  };
  const std::string ofData = " of " + DataName();
  const std::string headerNoise = NoiseBytes(512, 7);
  const std::string indexNoise = NoiseBytes(sqi_.size(), 3);
  ASSERT_NE(Le16(headerNoise, 0), 256);
  ASSERT_GE(Le32(indexNoise, 0), sqd_.size());
  const std::vector<Case> cases = {
      {"first 512 bytes of noise",
       [&](auto& sqd, auto&, auto&) { sqd.replace(0, 512, headerNoise); },
       " gives its own length as " + std::to_string(Le16(headerNoise, 0)) + " bytes, not 256"},
      {"header length", [](auto& sqd, auto&, auto&) { PutLe16(sqd, 0, 512); },
       " gives its own length as 512 bytes, not 256"},
      {"frame header size", [](auto& sqd, auto&, auto&) { PutLe16(sqd, 130, 40); },
       " gives frame headers of 40 bytes, not 28"},
      {"message count", [](auto& sqd, auto&, auto&) { PutLe32(sqd, MsgCountAt, 1000); },
       " counts 1000 messages, more than the file has room for"},
      {"highest message", [](auto& sqd, auto&, auto&) { PutLe32(sqd, HighMsgAt, 0x41414141); },
       " counts 1094795585 messages, more than the file has room for"},
      {"end of frames", [](auto& sqd, auto&, auto&) { PutLe32(sqd, EndOfFramesAt, 100); },
       " puts the end of its frames at offset 100, inside the base header"},
      {"first frame",
       [](auto& sqd, auto&, auto&) {
         PutLe32(sqd, FirstFrameAt, static_cast<uint32_t>(sqd.size()) - 10);
       },
       " names its first message frame at offset " + std::to_string(sqd_.size() - 10) +
           ", beyond the end of the file"},
      {"last frame", [](auto& sqd, auto&, auto&) { PutLe32(sqd, LastFrameAt, 8); },
       " names its last message frame at offset 8, inside the base header"},
      {"first free frame", [](auto& sqd, auto&, auto&) { PutLe32(sqd, FirstFreeAt, 1u << 30); },
       " names its first free frame at offset 1073741824, beyond the end of the file"},
      {"last free frame", [](auto& sqd, auto&, auto&) { PutLe32(sqd, LastFreeAt, 255); },
       " names its last free frame at offset 255, inside the base header"},
      {"next unique id", [](auto& sqd, auto&, auto&) { PutLe32(sqd, NextUidAt, 0x80000000u); },
       " gives 2147483648 as the next unique id, which no message can have"},
      {"index of noise", [&](auto&, auto& sqi, auto&) { sqi = indexNoise; },
       "record 1 of " + IndexName() + " names offset " + std::to_string(Le32(indexNoise, 0)) +
           " beyond the end of " + DataName()},
      {"record beyond the data file", [](auto&, auto& sqi, auto&) { PutLe32(sqi, 12, 123456); },
       "record 2 of " + IndexName() + " names offset 123456 beyond the end of " + DataName()},
      {"record inside the base header", [](auto&, auto& sqi, auto&) { PutLe32(sqi, 24, 8); },
       "record 3 of " + IndexName() + " names offset 8, inside the base header of " + DataName()},
      {"record without a unique id", [](auto&, auto& sqi, auto&) { PutLe32(sqi, 16, 0); },
       "record 2 of " + IndexName() + " names no message (unique id 0)"},
      {"record with a unique id beyond every number",
       [](auto&, auto& sqi, auto&) { PutLe32(sqi, 4, 0x90000000u); },
       "record 1 of " + IndexName() + " names no message (unique id 2415919104)"},
      {"data file cut at the second message",
       [](auto& sqd, auto&, auto& offsets) { sqd.resize(offsets[1]); },
       "record 2 of " + IndexName() + " names offset " + std::to_string(offsets_[1]) +
           " beyond the end of " + DataName()},
      {"data file cut inside the last message",
       [](auto& sqd, auto&, auto& offsets) { sqd.resize(offsets[2] + 100); },
       "record 3 of " + IndexName() + " names offset " + std::to_string(offsets_[2]) +
           ", too near the end of " + DataName() + " for a message"},
  };
  for (const Case& c : cases) {
    std::string sqd = sqd_;
    std::string sqi = sqi_;
    c.damage(sqd, sqi, offsets_);
    PutLayerFile(Sqd(), sqd);
    PutLayerFile(Sqi(), sqi);
    const std::string damage =
        c.text.starts_with("record ") ? c.text : "the base header" + ofData + c.text;
    {
      SquishBase base;
      ASSERT_TRUE(base.OpenArea(Path())) << c.what << ": a walk reads what it can";
      EXPECT_EQ(base.Damage, damage) << c.what;
    }
    PutLayerFile(Sqd(), sqd);
    PutLayerFile(Sqi(), sqi);
    SquishBase base;
    base.RefuseDamaged = true;
    EXPECT_FALSE(base.OpenArea(Path())) << c.what;
    EXPECT_EQ(base.Status, SquishDamagedBase) << c.what;
    EXPECT_EQ(base.Damage, damage) << c.what;
    EXPECT_FALSE(base.IsOpen) << c.what;
    base.CloseArea();
    EXPECT_EQ(LayerFileBytes(Sqd()), sqd) << c.what;
    EXPECT_EQ(LayerFileBytes(Sqi()), sqi) << c.what;
    EXPECT_FALSE(PathExists(Sql())) << c.what;
  }
}

// What our own saves and kills leave when they are cut short, bases just
// made, and what other writers store differently, all open as sound bases
// and read whole.
TEST_F(SquishOpenCheckTest, WhatAnInterruptedWriteLeavesIsNoDamage) {
  struct Case {
    const char* what;
    Patch change;
    std::vector<int32_t> ids;
    int32_t failed = 0;  // the status the walk ends with
  };
  const std::vector<Case> cases = {
      {"as written", [](auto&, auto&, auto&) {}, {1, 2, 3}},
      {"torn record behind the last (the walk stops at it)",
       [](auto&, auto& sqi, auto&) { sqi += "abcde"; },
       {1, 2, 3},
       SquishFrameIoFailed},
      {"record twice side by side",
       [](auto&, auto& sqi, auto&) { sqi.insert(12, sqi.substr(12, 12)); },
       {1, 2, 3}},
      {"records of a kill whose header was not written",
       [](auto&, auto& sqi, auto&) { sqi.erase(12, 12); },
       {1, 3}},
      {"records of a batch whose header was not written",
       [](auto& sqd, auto&, auto&) {
         PutLe32(sqd, MsgCountAt, 0);
         PutLe32(sqd, HighMsgAt, 0);
         PutLe32(sqd, NextUidAt, 1);
       },
       {1, 2, 3}},
      {"end of frames beyond the file",
       [](auto& sqd, auto&, auto&) { PutLe32(sqd, EndOfFramesAt, 1u << 24); },
       {1, 2, 3}},
      {"frame header size left 0",
       [](auto& sqd, auto&, auto&) { PutLe16(sqd, 130, 0); },
       {1, 2, 3}},
      {"empty files of a creation cut short",
       [](auto& sqd, auto& sqi, auto&) {
         sqd.clear();
         sqi.clear();
       },
       {}},
  };
  for (const Case& c : cases) {
    std::string sqd = sqd_;
    std::string sqi = sqi_;
    c.change(sqd, sqi, offsets_);
    PutLayerFile(Sqd(), sqd);
    PutLayerFile(Sqi(), sqi);
    {
      SquishBase base;
      base.RefuseDamaged = true;
      ASSERT_TRUE(base.OpenArea(Path())) << c.what << ": " << base.Damage;
      EXPECT_EQ(base.Damage, "") << c.what;
    }
    WalkResult walk = Walk(Path());
    EXPECT_EQ(walk.FailedStatus, c.failed) << c.what;
    EXPECT_EQ(walk.Ids, c.ids) << c.what;
  }
  DeleteFile(Sqd());
  DeleteFile(Sqi());
  {
    SquishBase made;
    ASSERT_TRUE(made.CreateArea(Path()));
  }
  SquishBase base;
  base.RefuseDamaged = true;
  EXPECT_TRUE(base.OpenArea(Path())) << "a new base: " << base.Damage;
}

// The bases other implementations wrote (when the shared fixtures are there).
TEST_F(SquishOpenCheckTest, BasesOfOtherWritersAreSound) {
  const std::string fixtures = SharedDir() + "/fixtures/squish";
  for (const char* name : {"netmail40", "reused"}) {
    const std::string sqd = ReadFileBytes(fixtures + "/" + name + ".sqd");
    if (sqd.empty()) GTEST_SKIP() << "no fixtures in " << fixtures;
    PutLayerFile(Sqd(), sqd);
    PutLayerFile(Sqi(), ReadFileBytes(fixtures + "/" + name + ".sqi"));
    SquishBase base;
    base.RefuseDamaged = true;
    EXPECT_TRUE(base.OpenArea(Path())) << name << ": " << base.Damage;
  }
}

}  // namespace
}  // namespace qf::test
