#include "msgbase/jam/jam_format.h"

#include <algorithm>
#include <cstring>

#include "fido/coding.h"
#include "fido/text.h"

namespace qf {

namespace {

// The cast keeps the bit pattern: four bytes of 0xFF become -1.
int32_t DecodeSigned32(const uint8_t* src) { return static_cast<int32_t>(DecodeFixed32(src)); }

void EncodeSigned32(uint8_t* dst, int32_t value) {
  EncodeFixed32(dst, static_cast<uint32_t>(value));
}

}  // namespace

// dst needs 1024 bytes: the fields take 24 and Reserved the other 1000. The signature is written
// as the struct holds it, so a new header must have it set beforehand.
void EncodeBaseHeader(const JamBaseHeader& header, uint8_t* dst) {
  std::copy(header.Signature.begin(), header.Signature.end(), dst);
  EncodeFixed32(dst + 4, header.DateCreated);
  EncodeFixed32(dst + 8, header.ModCounter);
  EncodeSigned32(dst + 12, header.ActiveMsgs);
  EncodeFixed32(dst + 16, header.PasswordCrc);
  EncodeSigned32(dst + 20, header.BaseMsgNum);
  std::copy(header.Reserved.begin(), header.Reserved.end(), dst + 24);
}

JamBaseHeader DecodeBaseHeader(const uint8_t* src) {
  JamBaseHeader header;
  std::copy(src, src + 4, header.Signature.begin());
  header.DateCreated = DecodeFixed32(src + 4);
  header.ModCounter = DecodeFixed32(src + 8);
  header.ActiveMsgs = DecodeSigned32(src + 12);
  header.PasswordCrc = DecodeFixed32(src + 16);
  header.BaseMsgNum = DecodeSigned32(src + 20);
  std::copy(src + 24, src + JamBaseHeaderSize, header.Reserved.begin());
  return header;
}

// Offsets are written out instead of copying the struct, so padding and host byte order cannot
// reach the file. The last field starts at 72 and ends at 76; a changed offset must change in
// DecodeMessageHeader too.
void EncodeMessageHeader(const JamMessageHeader& header, uint8_t* dst) {
  std::copy(header.Signature.begin(), header.Signature.end(), dst);
  EncodeFixed16(dst + 4, header.Revision);
  EncodeFixed16(dst + 6, header.ReservedWord);
  EncodeFixed32(dst + 8, header.SubfieldLen);
  EncodeFixed32(dst + 12, header.TimesRead);
  EncodeFixed32(dst + 16, header.MsgIdCrc);
  EncodeFixed32(dst + 20, header.ReplyCrc);
  EncodeFixed32(dst + 24, header.ReplyTo);
  EncodeFixed32(dst + 28, header.Reply1st);
  EncodeFixed32(dst + 32, header.ReplyNext);
  EncodeFixed32(dst + 36, header.DateWritten);
  EncodeFixed32(dst + 40, header.DateReceived);
  EncodeFixed32(dst + 44, header.DateProcessed);
  EncodeSigned32(dst + 48, header.MessageNumber);
  EncodeFixed32(dst + 52, header.Attribute);
  EncodeFixed32(dst + 56, header.Attribute2);
  EncodeSigned32(dst + 60, header.TxtOffset);
  EncodeFixed32(dst + 64, header.TxtLen);
  EncodeFixed32(dst + 68, header.PasswordCrc);
  EncodeFixed32(dst + 72, header.Cost);
}

// Values are taken as stored, so SubfieldLen, TxtOffset and TxtLen have to be compared with the
// real sizes before they are used.
JamMessageHeader DecodeMessageHeader(const uint8_t* src) {
  JamMessageHeader header;
  std::copy(src, src + 4, header.Signature.begin());
  header.Revision = DecodeFixed16(src + 4);
  header.ReservedWord = DecodeFixed16(src + 6);
  header.SubfieldLen = DecodeFixed32(src + 8);
  header.TimesRead = DecodeFixed32(src + 12);
  header.MsgIdCrc = DecodeFixed32(src + 16);
  header.ReplyCrc = DecodeFixed32(src + 20);
  header.ReplyTo = DecodeFixed32(src + 24);
  header.Reply1st = DecodeFixed32(src + 28);
  header.ReplyNext = DecodeFixed32(src + 32);
  header.DateWritten = DecodeFixed32(src + 36);
  header.DateReceived = DecodeFixed32(src + 40);
  header.DateProcessed = DecodeFixed32(src + 44);
  header.MessageNumber = DecodeSigned32(src + 48);
  header.Attribute = DecodeFixed32(src + 52);
  header.Attribute2 = DecodeFixed32(src + 56);
  header.TxtOffset = DecodeSigned32(src + 60);
  header.TxtLen = DecodeFixed32(src + 64);
  header.PasswordCrc = DecodeFixed32(src + 68);
  header.Cost = DecodeFixed32(src + 72);
  return header;
}

void EncodeSubfieldHead(const JamSubfield& head, uint8_t* dst) {
  EncodeFixed16(dst, head.LoId);
  EncodeFixed16(dst + 2, head.HiId);
  EncodeFixed32(dst + 4, head.DatLen);
}

JamSubfield DecodeSubfieldHead(const uint8_t* src) {
  JamSubfield head;
  head.LoId = DecodeFixed16(src);
  head.HiId = DecodeFixed16(src + 2);
  head.DatLen = DecodeFixed32(src + 4);
  return head;
}

void EncodeIndexRecord(const JamIndexRecord& record, uint8_t* dst) {
  EncodeFixed32(dst, record.UserCrc);
  EncodeSigned32(dst + 4, record.HdrOffset);
}

// A killed record, all bytes 0xFF, comes back with HdrOffset -1, so a test for a negative offset
// catches it.
JamIndexRecord DecodeIndexRecord(const uint8_t* src) {
  return JamIndexRecord{DecodeFixed32(src), DecodeSigned32(src + 4)};
}

void EncodeLastReadRecord(const JamLastReadRecord& record, uint8_t* dst) {
  EncodeFixed32(dst, record.UserCrc);
  EncodeFixed32(dst + 4, record.UserId);
  EncodeSigned32(dst + 8, record.LastReadMsg);
  EncodeSigned32(dst + 12, record.HighReadMsg);
}

JamLastReadRecord DecodeLastReadRecord(const uint8_t* src) {
  return JamLastReadRecord{DecodeFixed32(src), DecodeFixed32(src + 4), DecodeSigned32(src + 8),
                           DecodeSigned32(src + 12)};
}

uint32_t NameCrc(std::string_view text) {
  return LoweredCrc(text, 0xFFFFFFFF);
}

bool ReadSubfieldAt(const uint8_t* area, uint32_t used, uint32_t& position, JamSubfield& head,
                    std::string_view& data) {
  if (position >= used || used - position < JamSubfieldHeadSize) return false;
  head = DecodeSubfieldHead(area + position);
  uint32_t dataStart = position + JamSubfieldHeadSize;
  if (head.DatLen > used - dataStart) return false;
  data = std::string_view(reinterpret_cast<const char*>(area + dataStart), head.DatLen);
  position = dataStart + head.DatLen;
  return true;
}

bool ReadSubfieldAt(const uint8_t* area, uint32_t used, uint32_t& position, JamSubfield& head,
                    std::string& data) {
  // The type of view selects the other overload; data then gets its own copy, which outlives
  // changes to the area.
  std::string_view view;
  if (!ReadSubfieldAt(area, used, position, head, view)) return false;
  data.assign(view);
  return true;
}

bool AppendSubfield(uint8_t* area, uint32_t capacity, uint32_t& used, uint16_t kind,
                    std::string_view text) {
  if (used > capacity || capacity - used < JamSubfieldHeadSize ||
      text.size() > capacity - used - JamSubfieldHeadSize) {
    return false;
  }
  JamSubfield head{kind, 0, static_cast<uint32_t>(text.size())};
  EncodeSubfieldHead(head, area + used);
  // One copy of the bytes: a copy from char to uint8_t went byte by byte,
  // and every line of every saved message comes through here.
  if (!text.empty()) std::memcpy(area + used + JamSubfieldHeadSize, text.data(), text.size());
  used += JamSubfieldHeadSize + head.DatLen;
  return true;
}

}  // namespace qf
