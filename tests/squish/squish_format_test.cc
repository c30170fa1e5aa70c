/*
 * Checks the byte-level rules of the Squish format functions without opening a base: name hashing,
 * control block splitting, attribute mapping and the packing of headers and index records. The
 * small conversions run through tables of inputs and expected results. A round trip alone would
 * still pass if encoder and decoder shared a wrong offset, so the message and frame headers are
 * also checked against fixed byte positions. The tests share no state and can run in any order.
 */
#include "msgbase/squish/squish_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgbase/message_base.h"

namespace qf {
namespace {

// Short names can be worked by hand: 'a' gives 0x61, then 0x61 * 16 + 0x62 is 0x672, and 0x672 *
// 16 + 0x63 is 0x6783. ABC reaches the same number only if capitals are folded to lower case
// first.
TEST(SquishHashName, MatchesThePublishedValues) {
  struct Case {
    std::string name;
    uint32_t hash;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"abc", 0x6783},
      {"ABC", 0x6783},
      {"abcdefgh", 0x789ABEF8},  // an exclusive-or would differ here
      {"Postmaster", 0x2B3FFEE2},
      {"POSTMASTER", 0x2B3FFEE2},
  };
  for (const Case& c : cases) EXPECT_EQ(HashName(c.name), c.hash) << c.name;
}

TEST(SquishHashName, TakesHighBytesAsTheyAre) {
  // CP866 capitals are not folded by the hash: other readers of the index
  // fold only A to Z.
  EXPECT_NE(HashName("\x80"), HashName("\xA0"));
  // A signed char widened with its sign would give 0xFFFFFF80, so the byte has to be taken as
  // unsigned.
  EXPECT_EQ(HashName("\x80"), 0x80u);
}

TEST(SquishControlBlock, TurnsIntoLines) {
  struct Case {
    std::string block;
    std::string lines;
  };
  const std::string msgid = "\x01MSGID: 2:5020/1 12345678";
  const std::string pid = "\x01PID: QF 1.07";
  // A line starts at each 0x01 and gets a CR, even where no NUL closes the block. A NUL between
  // two lines is dropped and does not end the block, and text ahead of the first 0x01 becomes its
  // own line.
  const std::vector<Case> cases = {
      {msgid + pid + std::string(1, '\0'), msgid + "\r" + pid + "\r"},
      {msgid + pid, msgid + "\r" + pid + "\r"},
      {std::string(1, '\0'), ""},
      {"", ""},
      {std::string("\0\0", 2) + msgid + std::string(1, '\0') + pid, msgid + "\r" + pid + "\r"},
      {"FOO" + msgid, "FOO\r" + msgid + "\r"},
  };
  for (const Case& c : cases) EXPECT_EQ(ControlBlockToLines(c.block), c.lines);
}

TEST(SquishAttributes, MapsTheInterfaceFlags) {
  struct Case {
    uint32_t flag;
    uint32_t bit;
  };
  // The mapping takes one flag per call: 3 has two bits set and gives 0, not a union. Flags
  // without a Squish bit also give 0.
  const std::vector<Case> cases = {
      {PrivateAttr, 0x0001},
      {CrashAttr, 0x0002},
      {ReceivedAttr, 0x0004},
      {SentAttr, 0x0008},
      {FileAttachedAttr, 0x0010},
      {InTransitAttr, 0x0020},
      {OrphanAttr, 0x0040},
      {KillSentAttr, 0x0080},
      {LocalAttr, 0x0100},
      {HoldAttr, 0x0200},
      {FileRequestAttr, 0x0800},
      {ReceiptRequestAttr, 0x1000},
      {IsReceiptAttr, 0},
      {AuditRequestAttr, 0x4000},
      {UpdateRequestAttr, 0},
      {3, 0},
      {0x8000, 0},
      {0x00020000, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(MapSquishAttribute(c.flag), c.bit) << c.flag;
}

std::vector<uint8_t> PatternBytes(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  // Neighbouring bytes differ by 37, or 38 at multiples of 8, so swapped or shifted bytes show;
  // seed 1 starts 1, 38, 75.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 37 + (i >> 3));
  return bytes;
}

TEST(SquishRecords, RoundTripEveryByte) {
  {
    std::vector<uint8_t> in = PatternBytes(SquishBaseHeaderSize, 1);
    SquishBaseHeader header;
    DecodeBaseHeader(in.data(), header);
    std::vector<uint8_t> out(in.size());
    EncodeBaseHeader(header, out.data());
    EXPECT_EQ(in, out);
  }
  {
    std::vector<uint8_t> in = PatternBytes(SquishFrameHeaderSize, 2);
    SquishFrameHeader header;
    DecodeFrameHeader(in.data(), header);
    std::vector<uint8_t> out(in.size());
    EncodeFrameHeader(header, out.data());
    EXPECT_EQ(in, out);
  }
  {
    std::vector<uint8_t> in = PatternBytes(SquishMsgHeaderSize, 3);
    SquishMsgHeader header;
    DecodeMsgHeader(in.data(), header);
    std::vector<uint8_t> out(in.size());
    EncodeMsgHeader(header, out.data());
    EXPECT_EQ(in, out);
  }
  {
    std::vector<uint8_t> in = PatternBytes(SquishIndexRecordSize, 4);
    SquishIndexRecord record;
    DecodeIndexRecord(in.data(), record);
    std::vector<uint8_t> out(in.size());
    EncodeIndexRecord(record, out.data());
    EXPECT_EQ(in, out);
  }
}

TEST(SquishRecords, FieldsSitAtTheirOffsets) {
  std::vector<uint8_t> bytes(SquishMsgHeaderSize, 0);
  bytes[0] = 0x01;
  bytes[2] = 0x02;  // MsgAttr 0x00020001
  bytes[4] = 'A';
  bytes[40] = 'B';
  bytes[76] = 'C';
  bytes[148] = 2;                        // OrigAddr zone
  bytes[150] = 0x9C, bytes[151] = 0x13;  // net 5020
  bytes[162] = 0xFF, bytes[163] = 0xFF;  // DestAddr point 65535
  // The date is two little-endian 16-bit words read as one 32-bit value, so byte 166 lands in the
  // upper half: 0x00340021.
  bytes[164] = 0x21, bytes[166] = 0x34;
  bytes[214] = 0x2A;
  bytes[218] = '0';
  SquishMsgHeader header;
  DecodeMsgHeader(bytes.data(), header);
  EXPECT_EQ(header.MsgAttr, 0x00020001u);
  EXPECT_EQ(header.FromName[0], 'A');
  EXPECT_EQ(header.ToName[0], 'B');
  EXPECT_EQ(header.Subject[0], 'C');
  EXPECT_EQ(header.OrigAddr.Zone, 2);
  EXPECT_EQ(header.OrigAddr.Net, 5020);
  EXPECT_EQ(header.DestAddr.Point, 65535);
  // The stored point is unsigned; 65535 has to come back as -1.
  EXPECT_EQ(FromSquishAddress(header.DestAddr).Point, -1);
  EXPECT_EQ(header.DateWritten, 0x00340021u);
  EXPECT_EQ(header.MsgUid, 42u);
  EXPECT_EQ(header.DateText[0], '0');

  std::vector<uint8_t> frame(SquishFrameHeaderSize, 0);
  SquishFrameHeader f;
  f.FrameId = SquishFrameId;
  f.NextFrame = 0x01020304;
  f.FrameType = FreeFrameType;
  EncodeFrameHeader(f, frame.data());
  EXPECT_EQ(frame[0], 0x53);
  EXPECT_EQ(frame[3], 0xAF);
  EXPECT_EQ(frame[4], 0x04);
  EXPECT_EQ(frame[7], 0x01);
  EXPECT_EQ(frame[24], 1);
}

TEST(SquishRecords, NewBaseHeaderHoldsTheCreationValues) {
  // The 0xEE fill exposes any byte the encoder leaves unwritten, since unused bytes are expected
  // to be zero.
  std::vector<uint8_t> bytes(SquishBaseHeaderSize, 0xEE);
  EncodeBaseHeader(NewBaseHeader("MAIL\\NET"), bytes.data());
  std::vector<uint8_t> expected(SquishBaseHeaderSize, 0);
  expected[1] = 1;   // HeaderLength 256
  expected[20] = 1;  // NextUid
  const std::string name = "MAIL\\NET";
  std::copy(name.begin(), name.end(), expected.begin() + 24);
  expected[121] = 1;                           // EndOfFrames 256
  expected[124] = 0xFF, expected[125] = 0xFF;  // MaxMessages 65535
  expected[128] = 0xFF, expected[129] = 0x7F;  // KeepDays 32767
  expected[130] = 28;
  EXPECT_EQ(bytes, expected);

  // A long name is cut to 79 characters to keep a closing zero at index 79.
  SquishBaseHeader longName = NewBaseHeader(std::string(100, 'x'));
  EXPECT_EQ(longName.BaseName[78], 'x');
  EXPECT_EQ(longName.BaseName[79], 0);
}

}  // namespace
}  // namespace qf
