/*
 * Checks the format-independent part of a message base: mode flags, walking over message numbers,
 * date stamping, serial numbers and origin lines. MemoryTextBase supplies the numbers as a set and
 * records the dates, so the shared code runs without files. Walking rests on CurrentNum, where 0
 * means not positioned, and it asks the derived class which numbers exist. The death tests use the
 * plain base class to show what happens when a format supplies nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/run_error.h"
#include "memory_text_base.h"

namespace qf::test {
namespace {

TEST(MessageBase, StartsClosedWithoutText) {
  MessageBase base;
  EXPECT_EQ(base.Status, 0);
  EXPECT_FALSE(base.IsOpen);
  EXPECT_EQ(base.ModeFlags, 0u);
  EXPECT_EQ(base.Text, nullptr);
  EXPECT_EQ(base.TextStream(), nullptr);
  EXPECT_FALSE(base.IsPositioned());
}

// The three kind bits exclude each other, so setting a kind clears the other two. Kinds 3 and 255
// have no bit and leave all three clear. Bit 64 stands for unrelated flags, which must survive.
TEST(SetMailKind, SetsExactlyTheBitOfTheKind) {
  struct Case {
    uint8_t kind;
    uint32_t flags;
  } cases[] = {{0, NetmailMode}, {1, EchomailMode}, {2, LocalMode}, {3, 0}, {255, 0}};
  for (const Case& c : cases) {
    MemoryTextBase base;
    base.ModeFlags = NetmailMode | EchomailMode | LocalMode | 64;
    base.SetMailKind(c.kind);
    EXPECT_EQ(base.ModeFlags, c.flags | 64) << int{c.kind};
  }
  MemoryTextBase base;
  base.SetMailKind(EchomailKind);
  base.SetMailKind(NetmailKind);
  EXPECT_EQ(base.ModeFlags, NetmailMode);
}

// A test passes when all bits of the mask are set, not just one of them. For that reason mask 0
// passes even with no flags set.
TEST(ModeFlags, SetClearAndTestWholeMasks) {
  MemoryTextBase base;
  EXPECT_TRUE(base.TestModeFlags(0));
  base.SetModeFlags(NetmailMode | LocalMode, true);
  EXPECT_EQ(base.ModeFlags, NetmailMode | LocalMode);
  EXPECT_TRUE(base.TestModeFlags(NetmailMode));
  EXPECT_TRUE(base.TestModeFlags(NetmailMode | LocalMode));
  EXPECT_FALSE(base.TestModeFlags(NetmailMode | EchomailMode));
  base.SetModeFlags(NetmailMode, false);
  EXPECT_EQ(base.ModeFlags, LocalMode);
  EXPECT_TRUE(base.TestModeFlags(0));
}

// SeekFrom lands on the first existing number at or above the one given, and the walk ends when
// StepForward finds no more. The base is then left with CurrentNum 0.
std::vector<int32_t> WalkForward(MemoryTextBase& base, int32_t from) {
  std::vector<int32_t> seen;
  for (base.SeekFrom(from); base.IsPositioned(); base.StepForward())
    seen.push_back(base.CurrentNum);
  return seen;
}

TEST(Positioning, WalksOverGapsBothWays) {
  MemoryTextBase base;
  base.Numbers = {2, 5, 9};
  EXPECT_EQ(WalkForward(base, 1), (std::vector<int32_t>{2, 5, 9}));
  EXPECT_EQ(WalkForward(base, 5), (std::vector<int32_t>{5, 9}));
  EXPECT_EQ(WalkForward(base, 6), (std::vector<int32_t>{9}));
  EXPECT_EQ(WalkForward(base, 10), (std::vector<int32_t>{}));
  EXPECT_EQ(WalkForward(base, -100), (std::vector<int32_t>{2, 5, 9}));
  EXPECT_EQ(base.CurrentNum, 0);

  base.SeekFrom(9);
  base.StepBack();
  EXPECT_EQ(base.CurrentNum, 5);
  base.StepBack();
  EXPECT_EQ(base.CurrentNum, 2);
  base.StepBack();
  EXPECT_EQ(base.CurrentNum, 0);
  EXPECT_FALSE(base.IsPositioned());
  base.StepBack();
  EXPECT_EQ(base.CurrentNum, 0);
}

// With a highest number of 0 there is nothing to probe, so MessageExists must not be called at
// all.
TEST(Positioning, EmptyAreaIsNeverPositioned) {
  MemoryTextBase base;
  base.SeekFrom(1);
  EXPECT_EQ(base.CurrentNum, 0);
  EXPECT_FALSE(base.IsPositioned());
  EXPECT_EQ(base.ExistsCalls, 0);
}

// The upper limit has to be asked for at each step; a limit remembered from SeekFrom would stop
// the walk at 3 and miss 7.
TEST(Positioning, ReachesMessagesAddedDuringTheWalk) {
  MemoryTextBase base;
  base.Numbers = {1, 3};
  base.SeekFrom(1);
  base.StepForward();
  EXPECT_EQ(base.CurrentNum, 3);
  base.Numbers.insert(7);
  base.StepForward();
  EXPECT_EQ(base.CurrentNum, 7);
}

// At INT32_MAX a further step must end the walk instead of adding one, since signed overflow is
// undefined. Stepping back from INT32_MIN likewise gives 0 without subtracting.
TEST(Positioning, StaysInsideTheNumberRange) {
  MemoryTextBase base;
  base.Numbers = {INT32_MAX};
  base.CurrentNum = INT32_MAX - 2;
  base.StepForward();
  EXPECT_EQ(base.CurrentNum, INT32_MAX);
  base.StepForward();
  EXPECT_EQ(base.CurrentNum, 0);
  base.CurrentNum = INT32_MIN;
  base.StepBack();
  EXPECT_EQ(base.CurrentNum, 0);
}

TEST(StampBothDatesNow, SetsBothDatesToOneClockReading) {
  MemoryTextBase base;
  base.StampBothDatesNow();
  // Equality holds only if the clock is read once and passed to both setters; two readings could
  // differ in the hundredths.
  EXPECT_EQ(base.Written, base.Arrived);
  EXPECT_GE(base.Written.Year, 2020);
  EXPECT_GE(base.Written.Month, 1);
  EXPECT_GE(base.Written.Day, 1);
}

// Fixed dates pin the formula to known results. The text form has eight lower-case digits, padded
// with zeros, so 0x1F becomes 0000001f.
TEST(MsgIdSerial, FollowsTheClockFormula) {
  MsgDateTime dt;
  dt.Year = 2003;
  dt.Month = 1;
  dt.Day = 2;
  dt.Hour = 3;
  dt.Minute = 4;
  dt.Second = 5;
  dt.Hundredths = 6;
  EXPECT_EQ(MsgIdSerialText(MsgIdSerialValue(dt)), "28ded286");
  dt = MsgDateTime{23, 59, 59, 99, 31, 12, 2026};
  EXPECT_EQ(MsgIdSerialText(MsgIdSerialValue(dt)), "1c4affe3");
  EXPECT_EQ(MsgIdSerialText(0xABCDEF01u), "abcdef01");
  EXPECT_EQ(MsgIdSerialText(0x1Fu), "0000001f");
}

// The loop can run faster than the clock advances, so the serial cannot depend on the clock
// reading alone. Each value is compared with the one just before it.
TEST(MsgIdSerial, NeverRepeatsTheLastOne) {
  std::string previous = NewMsgIdSerial();
  for (int i = 0; i < 20; ++i) {
    std::string serial = NewMsgIdSerial();
    ASSERT_EQ(serial.size(), 8u);
    EXPECT_EQ(serial.find_first_not_of("0123456789abcdef"), std::string::npos) << serial;
    EXPECT_NE(serial, previous);
    previous = serial;
  }
}

// The limit of 79 leaves out the CR. The prefix takes 11 characters and the address with its space
// and brackets 12, which leaves 56 for the text. The widest address takes 30 and leaves 38. A
// point of 0 is not printed.
TEST(WriteOriginLine, CutsTheTextToFit79) {
  MemoryTextBase base;
  base.WriteOriginLine(FidoAddress{2, 300, 400, 0}, std::string(100, 'o'));
  std::string expected = " * Origin: " + std::string(56, 'o') + " (2:300/400)\r";
  EXPECT_EQ(base.AllText(), expected);
  EXPECT_EQ(expected.size(), 80u);

  base.SetText("");
  base.WriteOriginLine(FidoAddress{2, 5020, 1, 7}, "Short & sweet");
  EXPECT_EQ(base.AllText(), " * Origin: Short & sweet (2:5020/1.7)\r");

  base.SetText("");
  FidoAddress wide{-32768, -32768, -32768, -32768};
  base.WriteOriginLine(wide, std::string(60, 'w'));
  EXPECT_EQ(base.AllText(),
            " * Origin: " + std::string(38, 'w') + " (-32768:-32768/-32768.-32768)\r");
}

// A format operation asked of the base class itself ends the run with
// run-time error 217; a text operation without a text with 103. Death
// tests need a second process beside the test, which DOS cannot run.
#if GTEST_HAS_DEATH_TEST
TEST(MessageBaseDeathTest, FormatSlotsEndTheRunWith217) {
  // The threadsafe style runs the test program anew for the child process instead of going on in a
  // fork. The empty pattern accepts whatever is printed, so the exit code alone decides.
  // StampBothDatesNow ends the run here because it goes through the date setters, which
  // MemoryTextBase overrides and the base class does not.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  MessageBase base;
  EXPECT_EXIT(base.OpenArea("x"), testing::ExitedWithCode(ErrorNotImplemented), "");
  EXPECT_EXIT(base.LoadMessage(), testing::ExitedWithCode(ErrorNotImplemented), "");
  EXPECT_EXIT(base.TestAttribute(1), testing::ExitedWithCode(ErrorNotImplemented), "");
  EXPECT_EXIT(base.StampBothDatesNow(), testing::ExitedWithCode(ErrorNotImplemented), "");
  EXPECT_EXIT(base.TextSize(), testing::ExitedWithCode(ErrorFileNotOpen), "");
  MemoryStream stream;
  TextOnStream reader(stream);
  EXPECT_EXIT(reader.NewMessage(), testing::ExitedWithCode(ErrorNotImplemented), "");
  EXPECT_EXIT(reader.StoreLastRead(1, 1), testing::ExitedWithCode(ErrorNotImplemented), "");
}
#endif

}  // namespace
}  // namespace qf::test
