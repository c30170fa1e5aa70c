#include "msgbase/squish/squish_format.h"

#include <array>
#include <bit>
#include <cstring>

#include "fido/coding.h"
#include "fido/text.h"
#include "msgbase/message_base.h"

namespace qf {

namespace {

// Takes 8 bytes, four 16-bit fields in a row, which is why the two addresses in the message header
// start at 148 and 156 and the date follows at 164.
void EncodeAddress(const SquishAddress& addr, uint8_t* dst) {
  EncodeFixed16(dst, addr.Zone);
  EncodeFixed16(dst + 2, addr.Net);
  EncodeFixed16(dst + 4, addr.Node);
  EncodeFixed16(dst + 6, addr.Point);
}

void DecodeAddress(const uint8_t* src, SquishAddress& addr) {
  addr.Zone = DecodeFixed16(src);
  addr.Net = DecodeFixed16(src + 2);
  addr.Node = DecodeFixed16(src + 4);
  addr.Point = DecodeFixed16(src + 6);
}

// The width comes from the array's type, so the arrays' sizes are part of the file layout:
// BaseName at 24 must be 80 bytes long to end where FirstFrame starts at 104. A longer array would
// run into the next field.
template <size_t N>
void PutBytes(uint8_t* dst, const std::array<uint8_t, N>& field) {
  std::memcpy(dst, field.data(), N);
}

// Copies raw bytes, so a text field that fills its whole width arrives without an ending zero.
template <size_t N>
void GetBytes(const uint8_t* src, std::array<uint8_t, N>& field) {
  std::memcpy(field.data(), src, N);
}

}  // namespace

void EncodeBaseHeader(const SquishBaseHeader& header, uint8_t* dst) {
  EncodeFixed16(dst + 0, header.HeaderLength);
  EncodeFixed16(dst + 2, header.Reserved1);
  EncodeFixed32(dst + 4, header.MsgCount);
  EncodeFixed32(dst + 8, header.HighMsg);
  EncodeFixed32(dst + 12, header.KeepFirst);
  EncodeFixed32(dst + 16, header.HighWater);
  EncodeFixed32(dst + 20, header.NextUid);
  PutBytes(dst + 24, header.BaseName);
  EncodeFixed32(dst + 104, header.FirstFrame);
  EncodeFixed32(dst + 108, header.LastFrame);
  EncodeFixed32(dst + 112, header.FirstFreeFrame);
  EncodeFixed32(dst + 116, header.LastFreeFrame);
  EncodeFixed32(dst + 120, header.EndOfFrames);
  EncodeFixed32(dst + 124, header.MaxMessages);
  EncodeFixed16(dst + 128, header.KeepDays);
  EncodeFixed16(dst + 130, header.FrameHeaderSize);
  PutBytes(dst + 132, header.Reserved2);
}

void DecodeBaseHeader(const uint8_t* src, SquishBaseHeader& header) {
  header.HeaderLength = DecodeFixed16(src + 0);
  header.Reserved1 = DecodeFixed16(src + 2);
  header.MsgCount = DecodeFixed32(src + 4);
  header.HighMsg = DecodeFixed32(src + 8);
  header.KeepFirst = DecodeFixed32(src + 12);
  header.HighWater = DecodeFixed32(src + 16);
  header.NextUid = DecodeFixed32(src + 20);
  GetBytes(src + 24, header.BaseName);
  header.FirstFrame = DecodeFixed32(src + 104);
  header.LastFrame = DecodeFixed32(src + 108);
  header.FirstFreeFrame = DecodeFixed32(src + 112);
  header.LastFreeFrame = DecodeFixed32(src + 116);
  header.EndOfFrames = DecodeFixed32(src + 120);
  header.MaxMessages = DecodeFixed32(src + 124);
  header.KeepDays = DecodeFixed16(src + 128);
  header.FrameHeaderSize = DecodeFixed16(src + 130);
  GetBytes(src + 132, header.Reserved2);
}

// The fields fill 28 bytes without gaps, the last one being 16 bits at offset 26.
void EncodeFrameHeader(const SquishFrameHeader& header, uint8_t* dst) {
  EncodeFixed32(dst + 0, header.FrameId);
  EncodeFixed32(dst + 4, header.NextFrame);
  EncodeFixed32(dst + 8, header.PrevFrame);
  EncodeFixed32(dst + 12, header.FrameLength);
  EncodeFixed32(dst + 16, header.MsgLength);
  EncodeFixed32(dst + 20, header.ControlLength);
  EncodeFixed16(dst + 24, header.FrameType);
  EncodeFixed16(dst + 26, header.FrameReserved);
}

void DecodeFrameHeader(const uint8_t* src, SquishFrameHeader& header) {
  header.FrameId = DecodeFixed32(src + 0);
  header.NextFrame = DecodeFixed32(src + 4);
  header.PrevFrame = DecodeFixed32(src + 8);
  header.FrameLength = DecodeFixed32(src + 12);
  header.MsgLength = DecodeFixed32(src + 16);
  header.ControlLength = DecodeFixed32(src + 20);
  header.FrameType = DecodeFixed16(src + 24);
  header.FrameReserved = DecodeFixed16(src + 26);
}

// Fields are placed one by one because the layout is packed: the 16-bit UtcOffset at 172 puts
// ReplyTo at 174, which is no multiple of four, so a plain copy of a struct with ordinary
// alignment would not match.
void EncodeMsgHeader(const SquishMsgHeader& header, uint8_t* dst) {
  EncodeFixed32(dst + 0, header.MsgAttr);
  PutBytes(dst + 4, header.FromName);
  PutBytes(dst + 40, header.ToName);
  PutBytes(dst + 76, header.Subject);
  EncodeAddress(header.OrigAddr, dst + 148);
  EncodeAddress(header.DestAddr, dst + 156);
  EncodeFixed32(dst + 164, header.DateWritten);
  EncodeFixed32(dst + 168, header.DateArrived);
  EncodeFixed16(dst + 172, header.UtcOffset);
  EncodeFixed32(dst + 174, header.ReplyTo);
  // The slots run from 178 up to MsgUid at 214, room for nine: the last, i = 8, starts at 210. A
  // larger Replies array would overlap MsgUid.
  for (size_t i = 0; i < header.Replies.size(); ++i) {
    EncodeFixed32(dst + 178 + 4 * i, header.Replies[i]);
  }
  EncodeFixed32(dst + 214, header.MsgUid);
  PutBytes(dst + 218, header.DateText);
}

void DecodeMsgHeader(const uint8_t* src, SquishMsgHeader& header) {
  header.MsgAttr = DecodeFixed32(src + 0);
  GetBytes(src + 4, header.FromName);
  GetBytes(src + 40, header.ToName);
  GetBytes(src + 76, header.Subject);
  DecodeAddress(src + 148, header.OrigAddr);
  DecodeAddress(src + 156, header.DestAddr);
  header.DateWritten = DecodeFixed32(src + 164);
  header.DateArrived = DecodeFixed32(src + 168);
  header.UtcOffset = DecodeFixed16(src + 172);
  header.ReplyTo = DecodeFixed32(src + 174);
  // Spelt out: every load decodes them, and the loop was not unrolled.
  static_assert(std::tuple_size_v<decltype(header.Replies)> == 9);
  header.Replies[0] = DecodeFixed32(src + 178);
  header.Replies[1] = DecodeFixed32(src + 182);
  header.Replies[2] = DecodeFixed32(src + 186);
  header.Replies[3] = DecodeFixed32(src + 190);
  header.Replies[4] = DecodeFixed32(src + 194);
  header.Replies[5] = DecodeFixed32(src + 198);
  header.Replies[6] = DecodeFixed32(src + 202);
  header.Replies[7] = DecodeFixed32(src + 206);
  header.Replies[8] = DecodeFixed32(src + 210);
  header.MsgUid = DecodeFixed32(src + 214);
  GetBytes(src + 218, header.DateText);
}

uint32_t MsgHeaderAttributes(const uint8_t* src) { return DecodeFixed32(src + 0); }

uint32_t MsgHeaderUid(const uint8_t* src) { return DecodeFixed32(src + 214); }

void EncodeIndexRecord(const SquishIndexRecord& record, uint8_t* dst) {
  EncodeFixed32(dst + 0, record.FrameOffset);
  EncodeFixed32(dst + 4, record.MsgUid);
  EncodeFixed32(dst + 8, record.NameHash);
}

void DecodeIndexRecord(const uint8_t* src, SquishIndexRecord& record) {
  record.FrameOffset = DecodeFixed32(src + 0);
  record.MsgUid = DecodeFixed32(src + 4);
  record.NameHash = DecodeFixed32(src + 8);
}

SquishBaseHeader NewBaseHeader(const std::string& baseName) {
  SquishBaseHeader header;
  header.HeaderLength = SquishBaseHeaderSize;
  // Ids start at 1, since 0 names no message.
  header.NextUid = 1;
  EncodeTextField(header.BaseName.data(), header.BaseName.size(), baseName);
  // The base header is all that the new file holds, so the end of the frames is the first byte
  // behind it.
  header.EndOfFrames = SquishBaseHeaderSize;
  header.MaxMessages = 65535;
  header.KeepDays = 32767;
  header.FrameHeaderSize = SquishFrameHeaderSize;
  return header;
}

SquishAddress ToSquishAddress(const FidoAddress& addr) {
  return SquishAddress{static_cast<uint16_t>(addr.Zone), static_cast<uint16_t>(addr.Net),
                       static_cast<uint16_t>(addr.Node), static_cast<uint16_t>(addr.Point)};
}

// Undoes ToSquishAddress by keeping the 16 bits and changing only the sign: a stored 65535 becomes
// -1 here, and -1 is stored as 65535 again.
FidoAddress FromSquishAddress(const SquishAddress& addr) {
  return FidoAddress{static_cast<int16_t>(addr.Zone), static_cast<int16_t>(addr.Net),
                     static_cast<int16_t>(addr.Node), static_cast<int16_t>(addr.Point)};
}

uint32_t MapSquishAttribute(uint32_t flag) {
  // Every flag is one bit: its place finds its MsgAttr bit, without a chain
  // of compares for each of the flags a copy or a scan asks about.
  static constexpr std::array<uint32_t, 16> bits = {
      PrivateAttr, CrashAttr, ReceivedAttr, SentAttr, FileAttachedAttr, InTransitAttr,
      OrphanAttr,  KillSentAttr, LocalAttr, HoldAttr,
      0x0800,  // FileRequestAttr
      0x1000,  // ReceiptRequestAttr
      0,       // IsReceiptAttr
      0x4000,  // AuditRequestAttr
      0,       // UpdateRequestAttr
      0};
  static_assert(PrivateAttr == 1 && CrashAttr == 2 && ReceivedAttr == 4 && SentAttr == 8 &&
                FileAttachedAttr == 16 && InTransitAttr == 32 && OrphanAttr == 64 &&
                KillSentAttr == 128 && LocalAttr == 256 && HoldAttr == 512 &&
                FileRequestAttr == 1024 && ReceiptRequestAttr == 2048 && IsReceiptAttr == 4096 &&
                AuditRequestAttr == 8192 && UpdateRequestAttr == 16384);
  if (flag == 0 || (flag & (flag - 1)) != 0 || flag > 0x8000) return 0;
  return bits[static_cast<size_t>(std::countr_zero(flag))];
}

uint32_t HashName(std::string_view name) {
  uint32_t h = 0;
  for (char ch : name) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (c >= 'A' && c <= 'Z') c = LowerAscii(c);
    h = (h << 4) + c;
    uint32_t g = h & 0xF0000000u;
    if (g != 0) {
      h |= g >> 24;
      h |= g;
    }
  }
  return h & 0x7FFFFFFFu;
}

void ControlBlockToLines(std::string_view block, std::string& lines) {
  // Every SOH begins a line, zero bytes are dropped, and every line that
  // holds anything ends with a CR. Runs of other bytes go over whole.
  lines.clear();
  lines.reserve(block.size() + block.size() / 8 + 2);
  const char* data = block.data();
  const size_t size = block.size();
  size_t lineStart = 0;
  size_t at = 0;
  while (at < size) {
    const char c = data[at];
    if (c == 0) {
      ++at;
      continue;
    }
    if (c == SOH && lines.size() > lineStart) {
      lines += '\r';
      lineStart = lines.size();
    }
    // The run ends at the next SOH or zero byte, whichever comes first.
    const auto* soh = static_cast<const char*>(std::memchr(data + at + 1, SOH, size - at - 1));
    const size_t sohAt = soh == nullptr ? size : static_cast<size_t>(soh - data);
    const auto* zero = static_cast<const char*>(std::memchr(data + at + 1, 0, sohAt - at - 1));
    const size_t end = zero == nullptr ? sohAt : static_cast<size_t>(zero - data);
    lines.append(data + at, end - at);
    at = end;
  }
  if (lines.size() > lineStart) lines += '\r';
}

std::string ControlBlockToLines(const std::string& block) {
  std::string lines;
  ControlBlockToLines(block, lines);
  return lines;
}

}  // namespace qf
