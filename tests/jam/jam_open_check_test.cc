// What an open finds in a JAM base that other programs' readers stop at: a
// damaged base still opens for a walk and names its damage, and is refused
// untouched (no .JLR made either) when the opener asks so, while bases just
// made, killed messages and a torn index record are no damage.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "io/file_system.h"
#include "jam/jam_test_support.h"
#include "msgbase/jam/jam_base.h"
#include "support/file_layers.h"
#include "support/test_util.h"

namespace qf::test {
namespace {

class JamOpenCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = dir_ / "net";
    JamBase jam;
    ASSERT_TRUE(jam.CreateArea(base_));
    jam.SetMailKind(NetmailKind);
    for (const char* subject : {"one", "two"}) {
      TestMessage m;
      m.Subject = subject;
      m.Text = std::string("Body of ") + subject + "\r";
      ASSERT_TRUE(WriteMessage(jam, m));
    }
    jam.CloseArea();
    for (const char* ext : {"jhr", "jdx", "jdt"}) files_.push_back(LayerFileBytes(File(ext)));
  }

  std::string File(const std::string& ext) const { return dir_ / ("net." + ext); }
  // The names as the base gives them in its words.
  std::string HeaderName() const { return base_ + ".JHR"; }
  std::string IndexName() const { return base_ + ".JDX"; }

  void Lay(const std::vector<std::string>& files) {
    const char* exts[] = {"jhr", "jdx", "jdt"};
    for (size_t i = 0; i < files.size(); ++i) PutLayerFile(File(exts[i]), files[i]);
  }

  MemoryFolder dir_;
  std::string base_;
  std::vector<std::string> files_;  // .JHR, .JDX, .JDT as written
};

using Patch = std::function<void(std::string& jhr, std::string& jdx, uint32_t h2)>;

TEST_F(JamOpenCheckTest, DamageIsNamedAndARefusingOpenLeavesTheBaseAlone) {
  struct Case {
    const char* what;
    Patch damage;
    std::string text;
  };
  const uint32_t h2 = GetU32(files_[1], 12);
  const std::string indexNoise = NoiseBytes(16, 5);
  ASSERT_GE(GetU32(indexNoise, 4), files_[0].size());
  const std::vector<Case> cases = {
      {"first 512 bytes of noise",
       [](auto& jhr, auto&, auto) { jhr.replace(0, 512, NoiseBytes(512, 7)); },
       "the base header of " + HeaderName() + " has no JAM signature"},
      {"signature", [](auto& jhr, auto&, auto) { jhr[0] = 'X'; },
       "the base header of " + HeaderName() + " has no JAM signature"},
      {"negative BaseMsgNum", [](auto& jhr, auto&, auto) { SetU32(jhr, 20, 0xFFFFFFF0u); },
       "the base header of " + HeaderName() +
           " numbers the messages from -16, which leaves the 2 " + "records of " + IndexName() +
           " no numbers"},
      {"BaseMsgNum that leaves the last record no number",
       [](auto& jhr, auto&, auto) { SetU32(jhr, 20, 0x7FFFFFFFu); },
       "the base header of " + HeaderName() + " numbers the messages from 2147483647, which " +
           "leaves the 2 records of " + IndexName() + " no numbers"},
      {"index of noise", [&](auto&, auto& jdx, auto) { jdx = indexNoise; },
       "record 1 of " + IndexName() + " names offset " + std::to_string(GetU32(indexNoise, 4)) +
           " beyond the end of " + HeaderName()},
      {"record inside the base header", [](auto&, auto& jdx, auto) { SetU32(jdx, 4, 0); },
       "record 1 of " + IndexName() + " names offset 0, inside the base header of " + HeaderName()},
      {"record beyond .JHR", [](auto& jhr, auto& jdx, auto) { SetU32(jdx, 12, jhr.size() + 1000); },
       "record 2 of " + IndexName() + " names offset " + std::to_string(files_[0].size() + 1000) +
           " beyond the end of " + HeaderName()},
      {"record too near the end of .JHR",
       [](auto& jhr, auto& jdx, auto) { SetU32(jdx, 12, jhr.size() - 20); },
       "record 2 of " + IndexName() + " names offset " + std::to_string(files_[0].size() - 20) +
           ", too near the end of " + HeaderName() + " for a message header"},
      {".JHR cut inside the second header", [](auto& jhr, auto&, auto h) { jhr.resize(h + 40); },
       "record 2 of " + IndexName() + " names offset " + std::to_string(h2) +
           ", too near the end of " + HeaderName() + " for a message header"},
      {".JHR cut at the second header", [](auto& jhr, auto&, auto h) { jhr.resize(h); },
       "record 2 of " + IndexName() + " names offset " + std::to_string(h2) +
           " beyond the end of " + HeaderName()},
  };
  for (const Case& c : cases) {
    std::vector<std::string> files = files_;
    c.damage(files[0], files[1], h2);
    Lay(files);
    DeleteFile(File("jlr"));
    {
      JamBase jam;
      ASSERT_TRUE(jam.OpenArea(base_)) << c.what << ": a walk reads what it can";
      EXPECT_EQ(jam.Damage, c.text) << c.what;
    }
    Lay(files);
    DeleteFile(File("jlr"));
    JamBase jam;
    jam.RefuseDamaged = true;
    EXPECT_FALSE(jam.OpenArea(base_)) << c.what;
    EXPECT_EQ(jam.Status, JamDamagedBase) << c.what;
    EXPECT_EQ(jam.Damage, c.text) << c.what;
    EXPECT_FALSE(jam.IsOpen) << c.what;
    jam.CloseArea();
    EXPECT_EQ(LayerFileBytes(File("jhr")), files[0]) << c.what;
    EXPECT_EQ(LayerFileBytes(File("jdx")), files[1]) << c.what;
    EXPECT_EQ(LayerFileBytes(File("jdt")), files[2]) << c.what;
    EXPECT_FALSE(PathExists(File("jlr"))) << c.what;
  }
}

TEST_F(JamOpenCheckTest, KilledMessagesTornRecordsAndNewBasesAreNoDamage) {
  struct Case {
    const char* what;
    Patch change;
    int32_t highest;
  };
  const std::vector<Case> cases = {
      {"as written", [](auto&, auto&, auto) {}, 2},
      {"killed record", [](auto&, auto& jdx, auto) { jdx.replace(0, 8, std::string(8, '\xFF')); },
       2},
      {"torn record behind the last", [](auto&, auto& jdx, auto) { jdx += "abc"; }, 2},
      {"BaseMsgNum that leaves the last record the last number",
       [](auto& jhr, auto& jdx, auto) {
         SetU32(jhr, 20, 0x7FFFFFFEu);
         jdx.resize(16);
       },
       0x7FFFFFFF},
      {"empty files of a creation cut short",
       [](auto& jhr, auto& jdx, auto) {
         jhr.clear();
         jdx.clear();
       },
       0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> files = files_;
    c.change(files[0], files[1], GetU32(files_[1], 12));
    if (files[0].empty()) files[2].clear();
    Lay(files);
    JamBase jam;
    jam.RefuseDamaged = true;
    ASSERT_TRUE(jam.OpenArea(base_)) << c.what << ": " << jam.Damage;
    EXPECT_EQ(jam.Damage, "") << c.what;
    EXPECT_EQ(jam.HighestNumber(), c.highest) << c.what;
  }
}

}  // namespace
}  // namespace qf::test
