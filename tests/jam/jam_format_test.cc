#include "msgbase/jam/jam_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jam/jam_test_support.h"

namespace qf {
namespace {

using test::PutU16;
using test::PutU32;
using test::ReferenceNameCrc;
using test::Subfield;

TEST(NameCrcTest, KnownValues) {
  struct Case {
    std::string Text;
    uint32_t Crc;
  };
  const std::vector<Case> cases = {
      {"", 0xFFFFFFFF},
      {"abc", 0xCADBBE3D},
      {"ABC", 0xCADBBE3D},
      {"aBc", 0xCADBBE3D},
  };
  for (const Case& c : cases) EXPECT_EQ(NameCrc(c.Text), c.Crc) << c.Text;
}

TEST(NameCrcTest, FoldsOnlyAsciiLetters) {
  // CP866 capital and small "A" (0x80, 0xA0) stay different.
  EXPECT_NE(NameCrc("\x80"), NameCrc("\xA0"));
  EXPECT_EQ(NameCrc("\x80"), ReferenceNameCrc("\x80"));
  // The last text holds neighbours of the two letter ranges: '@' and '[' enclose A-Z, '`' and '{'
  // enclose a-z. A range check that is off by one would fold them.
  for (const std::string text : {"Sysop", "IVAN PETROV", "2:5020/1 1234abcd", "@[]`{"}) {
    EXPECT_EQ(NameCrc(text), ReferenceNameCrc(text)) << text;
  }
}

TEST(JamRecordsTest, MessageHeaderRoundTripsByteForByte) {
  std::string bytes = "JAM";
  bytes += '\0';
  PutU16(bytes, 1);
  PutU16(bytes, 0x1234);
  // Each of the 17 fields gets its own value, so two swapped fields cannot go unnoticed. The size
  // is 4 + 2 + 2 + 17 * 4 = 76 bytes.
  for (uint32_t v = 1; v <= 17; ++v) PutU32(bytes, 0x01020300u + v);
  ASSERT_EQ(bytes.size(), JamMessageHeaderSize);
  const auto* src = reinterpret_cast<const uint8_t*>(bytes.data());
  JamMessageHeader header = DecodeMessageHeader(src);
  EXPECT_EQ(header.ReservedWord, 0x1234);
  EXPECT_EQ(header.SubfieldLen, 0x01020301u);
  EXPECT_EQ(header.DateWritten, 0x01020308u);
  EXPECT_EQ(header.MessageNumber, 0x0102030B);
  EXPECT_EQ(header.Attribute, 0x0102030Cu);
  EXPECT_EQ(header.TxtOffset, 0x0102030E);
  EXPECT_EQ(header.Cost, 0x01020311u);
  std::string out(JamMessageHeaderSize, '\0');
  EncodeMessageHeader(header, reinterpret_cast<uint8_t*>(out.data()));
  EXPECT_EQ(out, bytes);
}

TEST(JamRecordsTest, BaseHeaderKeepsReservedBytes) {
  std::string bytes(JamBaseHeaderSize, '\0');
  // No signature is laid down here, so the coders must carry even the first bytes through
  // unchanged.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  JamBaseHeader header = DecodeBaseHeader(reinterpret_cast<const uint8_t*>(bytes.data()));
  std::string out(JamBaseHeaderSize, '\0');
  EncodeBaseHeader(header, reinterpret_cast<uint8_t*>(out.data()));
  EXPECT_EQ(out, bytes);
}

TEST(JamSubfieldTest, WalkStopsAtTheBoundAndAtTruncatedSubfields) {
  std::string area = Subfield(2, "Ivan") + Subfield(3, "Sysop");
  // The cut keeps the 8-byte head and 3 of the 7 data bytes, so the head promises more than is
  // there.
  std::string truncated = area + Subfield(6, "Subject").substr(0, 11);
  struct Case {
    std::string Name;
    uint32_t Used;
    size_t Expected;
  };
  const std::vector<Case> cases = {
      {"whole area", static_cast<uint32_t>(area.size()), 2},
      {"bound inside the second", static_cast<uint32_t>(area.size() - 1), 1},
      {"bound inside a head", 4, 0},
      {"data cut by the bound", static_cast<uint32_t>(truncated.size()), 2},
  };
  // The two whole subfields take 12 + 13 = 25 bytes. A bound of 24 loses the second, and at 36 the
  // third would need 40.
  for (const Case& c : cases) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(truncated.data());
    uint32_t position = 0;
    JamSubfield head;
    std::string data;
    size_t seen = 0;
    while (ReadSubfieldAt(bytes, c.Used, position, head, data)) ++seen;
    EXPECT_EQ(seen, c.Expected) << c.Name;
  }
}

TEST(JamSubfieldTest, HiIdIsIgnoredAndLongDataComesWhole) {
  std::string area;
  PutU16(area, 3);
  PutU16(area, 0x7777);
  PutU32(area, 300);
  area += std::string(300, 'x');
  uint32_t position = 0;
  JamSubfield head;
  std::string data;
  ASSERT_TRUE(ReadSubfieldAt(reinterpret_cast<const uint8_t*>(area.data()),
                             static_cast<uint32_t>(area.size()), position, head, data));
  EXPECT_EQ(head.LoId, 3);
  EXPECT_EQ(data, std::string(300, 'x'));
  EXPECT_EQ(position, 308u);
}

TEST(JamSubfieldTest, AppendRefusesWhatDoesNotFit) {
  std::vector<uint8_t> area(20, 0xEE);
  uint32_t used = 0;
  EXPECT_TRUE(AppendSubfield(area.data(), 20, used, 2, "abcd"));
  EXPECT_EQ(used, 12u);
  // One data byte needs 9 bytes and only 8 are left. The refusal must leave both the offset and
  // the area untouched, while an empty subfield then fits exactly.
  EXPECT_FALSE(AppendSubfield(area.data(), 20, used, 3, "x"));
  EXPECT_EQ(used, 12u);
  EXPECT_EQ(area[12], 0xEE);
  EXPECT_TRUE(AppendSubfield(area.data(), 20, used, 3, ""));
  EXPECT_EQ(used, 20u);
  std::string written(area.begin(), area.end());
  EXPECT_EQ(written, Subfield(2, "abcd") + Subfield(3, ""));
}

}  // namespace
}  // namespace qf
