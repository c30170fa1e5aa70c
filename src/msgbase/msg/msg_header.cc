#include "msgbase/msg/msg_header.h"

#include <algorithm>

#include "fido/coding.h"
#include "msgbase/message_base.h"

namespace qf {

namespace {

// Byte offsets of the numeric fields.
constexpr size_t FromNameAt = 0;
constexpr size_t ToNameAt = 36;
constexpr size_t SubjectAt = 72;
constexpr size_t DateTextAt = 144;
constexpr size_t TimesReadAt = 164;
constexpr size_t DestNodeAt = 166;
constexpr size_t OrigNodeAt = 168;
constexpr size_t CostAt = 170;
constexpr size_t OrigNetAt = 172;
constexpr size_t DestNetAt = 174;
constexpr size_t DateWrittenAt = 176;
constexpr size_t DateArrivedAt = 180;
constexpr size_t ReplyToAt = 184;
constexpr size_t AttributesAt = 186;
// The last field takes two bytes, 188 + 2 = 190, which is MsgHeaderSize; a caller's buffer must
// hold that much, as no length is checked here.
constexpr size_t NextReplyAt = 188;

// N comes from the array type, so the whole field is copied, bytes behind its zero byte included.
// The array's size must therefore match the gap to the next offset: ToName starts at 36 and takes
// 36 bytes, so Subject starts at 72.
template <size_t N>
void PutField(uint8_t* dst, size_t at, const std::array<uint8_t, N>& field) {
  std::copy(field.begin(), field.end(), dst + at);
}

template <size_t N>
void GetField(const uint8_t* src, size_t at, std::array<uint8_t, N>& field) {
  std::copy(src + at, src + at + N, field.begin());
}

struct FlagEntry {
  uint32_t Attribute;
  uint16_t HeaderBit;
  // Empty, not null, for a flag without a word: MsgFlagsWord builds a string from it, which a null
  // pointer would break.
  const char* Word;
};

constexpr FlagEntry FlagTable[] = {
    {PrivateAttr, 0x0001, "PVT"},      {CrashAttr, 0x0002, "CRA"},
    {ReceivedAttr, 0x0004, "RCV"},     {SentAttr, 0x0008, "SNT"},
    {FileAttachedAttr, 0x0010, "FIL"}, {InTransitAttr, 0x0020, ""},
    {OrphanAttr, 0x0040, ""},          {KillSentAttr, 0x0080, "K/S"},
    {LocalAttr, 0x0100, ""},           {HoldAttr, 0x0200, "HLD"},
    {FileRequestAttr, 0x0800, "FRQ"},  {ReceiptRequestAttr, 0x1000, "RRQ"},
    {IsReceiptAttr, 0x2000, ""},       {AuditRequestAttr, 0x4000, ""},
    {UpdateRequestAttr, 0x8000, ""},
};

// Compares whole values, so flags combined in one argument are not taken apart.
const FlagEntry* FindFlag(uint32_t attribute) {
  for (const FlagEntry& entry : FlagTable) {
    if (entry.Attribute == attribute) return &entry;
  }
  return nullptr;
}

}  // namespace

void EncodeMsgHeader(const MsgHeader& header, uint8_t* dst) {
  PutField(dst, FromNameAt, header.FromName);
  PutField(dst, ToNameAt, header.ToName);
  PutField(dst, SubjectAt, header.Subject);
  PutField(dst, DateTextAt, header.DateText);
  EncodeFixed16(dst + TimesReadAt, header.TimesRead);
  EncodeFixed16(dst + DestNodeAt, header.DestNode);
  EncodeFixed16(dst + OrigNodeAt, header.OrigNode);
  EncodeFixed16(dst + CostAt, header.Cost);
  EncodeFixed16(dst + OrigNetAt, header.OrigNet);
  EncodeFixed16(dst + DestNetAt, header.DestNet);
  EncodeFixed32(dst + DateWrittenAt, header.DateWritten);
  EncodeFixed32(dst + DateArrivedAt, header.DateArrived);
  EncodeFixed16(dst + ReplyToAt, header.ReplyTo);
  EncodeFixed16(dst + AttributesAt, header.Attributes);
  EncodeFixed16(dst + NextReplyAt, header.NextReply);
}

// Sets every field, so nothing of a header decoded earlier into the same struct remains.
void DecodeMsgHeader(const uint8_t* src, MsgHeader& header) {
  GetField(src, FromNameAt, header.FromName);
  GetField(src, ToNameAt, header.ToName);
  GetField(src, SubjectAt, header.Subject);
  GetField(src, DateTextAt, header.DateText);
  header.TimesRead = DecodeFixed16(src + TimesReadAt);
  header.DestNode = DecodeFixed16(src + DestNodeAt);
  header.OrigNode = DecodeFixed16(src + OrigNodeAt);
  header.Cost = DecodeFixed16(src + CostAt);
  header.OrigNet = DecodeFixed16(src + OrigNetAt);
  header.DestNet = DecodeFixed16(src + DestNetAt);
  header.DateWritten = DecodeFixed32(src + DateWrittenAt);
  header.DateArrived = DecodeFixed32(src + DateArrivedAt);
  header.ReplyTo = DecodeFixed16(src + ReplyToAt);
  header.Attributes = DecodeFixed16(src + AttributesAt);
  header.NextReply = DecodeFixed16(src + NextReplyAt);
}

uint16_t MapMsgAttribute(uint32_t attribute) {
  const FlagEntry* entry = FindFlag(attribute);
  return entry == nullptr ? 0 : entry->HeaderBit;
}

uint16_t MapMsgAttributes(uint32_t attributes) {
  uint16_t bits = 0;
  for (const FlagEntry& entry : FlagTable) {
    if ((attributes & entry.Attribute) != 0) bits = static_cast<uint16_t>(bits | entry.HeaderBit);
  }
  return bits;
}

std::string MsgFlagsWord(uint32_t attribute) {
  const FlagEntry* entry = FindFlag(attribute);
  return entry == nullptr ? std::string() : std::string(entry->Word);
}

}  // namespace qf
