// The records of the four JAM files (.JHR, .JDX, .JDT, .JLR), the subfields
// behind a message header, the attribute word and the name checksum. Every
// record is encoded and decoded byte by byte, little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qf {

inline constexpr uint32_t JamBaseHeaderSize = 1024;
inline constexpr uint32_t JamMessageHeaderSize = 76;
inline constexpr uint32_t JamSubfieldHeadSize = 8;
inline constexpr uint32_t JamIndexRecordSize = 8;
inline constexpr uint32_t JamLastReadRecordSize = 16;
// Room for the subfields of one message header held in memory at first; a
// header that needs more makes it larger.
inline constexpr uint32_t SubfieldAreaSize = 12288;
// The most bytes of subfields of one message header that are read or
// written, and so the most bytes read for one header. SubfieldLen and
// DatLen are 32 bits: control lines of any real length (an RFC-References
// line of some kilobytes, or one of 70,000 bytes) are kept whole, and a
// damaged length cannot make a load take more than this.
inline constexpr uint32_t MaxSubfieldAreaSize = 1048576;
inline constexpr uint32_t HeaderReadLimit = JamMessageHeaderSize + MaxSubfieldAreaSize;

inline constexpr std::array<uint8_t, 4> JamSignature = {0x4A, 0x41, 0x4D, 0x00};
// Where the Attribute field lies in the fixed bytes of a message header.
inline constexpr uint32_t JamAttributeOffset = 52;
// HdrOffset of a killed index record.
inline constexpr uint32_t JamKilledOffset = 0xFFFFFFFF;

// Subfield kinds (LoId).
inline constexpr uint16_t SubOrigAddress = 0;
inline constexpr uint16_t SubDestAddress = 1;
inline constexpr uint16_t SubSenderName = 2;
inline constexpr uint16_t SubReceiverName = 3;
inline constexpr uint16_t SubMsgId = 4;
inline constexpr uint16_t SubReplyId = 5;
inline constexpr uint16_t SubSubject = 6;
inline constexpr uint16_t SubPid = 7;
inline constexpr uint16_t SubTrace = 8;
inline constexpr uint16_t SubEnclosedFile = 9;
inline constexpr uint16_t SubEnclosedFileRequest = 11;
inline constexpr uint16_t SubKludge = 2000;
inline constexpr uint16_t SubSeenBy = 2001;
inline constexpr uint16_t SubPath = 2002;
inline constexpr uint16_t SubFlags = 2003;

// Bits of the attribute word.
inline constexpr uint32_t JamAttrLocal = 0x00000001;
inline constexpr uint32_t JamAttrInTransit = 0x00000002;
inline constexpr uint32_t JamAttrPrivate = 0x00000004;
inline constexpr uint32_t JamAttrRead = 0x00000008;
inline constexpr uint32_t JamAttrSent = 0x00000010;
inline constexpr uint32_t JamAttrKillSent = 0x00000020;
inline constexpr uint32_t JamAttrHold = 0x00000080;
inline constexpr uint32_t JamAttrCrash = 0x00000100;
inline constexpr uint32_t JamAttrFileRequest = 0x00001000;
inline constexpr uint32_t JamAttrFileAttach = 0x00002000;
inline constexpr uint32_t JamAttrReceiptRequest = 0x00010000;
inline constexpr uint32_t JamAttrConfirmRequest = 0x00020000;
inline constexpr uint32_t JamAttrOrphan = 0x00040000;
inline constexpr uint32_t JamAttrTypeLocal = 0x00800000;
inline constexpr uint32_t JamAttrTypeEcho = 0x01000000;
inline constexpr uint32_t JamAttrTypeNet = 0x02000000;
inline constexpr uint32_t JamAttrDeleted = 0x80000000;

struct JamBaseHeader {
  std::array<uint8_t, 4> Signature{};
  uint32_t DateCreated = 0;
  uint32_t ModCounter = 0;
  int32_t ActiveMsgs = 0;
  uint32_t PasswordCrc = 0;
  int32_t BaseMsgNum = 0;
  std::array<uint8_t, 1000> Reserved{};
};

struct JamMessageHeader {
  std::array<uint8_t, 4> Signature{};
  uint16_t Revision = 0;
  uint16_t ReservedWord = 0;
  uint32_t SubfieldLen = 0;
  uint32_t TimesRead = 0;
  uint32_t MsgIdCrc = 0;
  uint32_t ReplyCrc = 0;
  uint32_t ReplyTo = 0;
  uint32_t Reply1st = 0;
  uint32_t ReplyNext = 0;
  uint32_t DateWritten = 0;
  uint32_t DateReceived = 0;
  uint32_t DateProcessed = 0;
  int32_t MessageNumber = 0;
  uint32_t Attribute = 0;
  uint32_t Attribute2 = 0;
  int32_t TxtOffset = 0;
  uint32_t TxtLen = 0;
  uint32_t PasswordCrc = 0;
  uint32_t Cost = 0;
};

struct JamSubfield {
  uint16_t LoId = 0;
  uint16_t HiId = 0;
  uint32_t DatLen = 0;
};

struct JamIndexRecord {
  uint32_t UserCrc = 0;
  int32_t HdrOffset = 0;
};

struct JamLastReadRecord {
  uint32_t UserCrc = 0;
  uint32_t UserId = 0;
  int32_t LastReadMsg = 0;
  int32_t HighReadMsg = 0;
};

// Each Encode writes exactly the record's size in bytes; each Decode reads it.
void EncodeBaseHeader(const JamBaseHeader& header, uint8_t* dst);
JamBaseHeader DecodeBaseHeader(const uint8_t* src);
void EncodeMessageHeader(const JamMessageHeader& header, uint8_t* dst);
JamMessageHeader DecodeMessageHeader(const uint8_t* src);
void EncodeSubfieldHead(const JamSubfield& head, uint8_t* dst);
JamSubfield DecodeSubfieldHead(const uint8_t* src);
void EncodeIndexRecord(const JamIndexRecord& record, uint8_t* dst);
JamIndexRecord DecodeIndexRecord(const uint8_t* src);
void EncodeLastReadRecord(const JamLastReadRecord& record, uint8_t* dst);
JamLastReadRecord DecodeLastReadRecord(const uint8_t* src);

// The reflected CRC-32 over the text with A-Z folded to a-z (no other byte
// folded), started at 0xFFFFFFFF and not inverted at the end.
uint32_t NameCrc(std::string_view text);

// The subfield at position in the first `used` bytes of an area: false when
// its head or its data would reach beyond `used` (the walk ends there).
// Otherwise fills head and data (all DatLen bytes of it) and moves position
// behind the subfield.
bool ReadSubfieldAt(const uint8_t* area, uint32_t used, uint32_t& position, JamSubfield& head,
                    std::string& data);
// The same with the data as a view into the area.
bool ReadSubfieldAt(const uint8_t* area, uint32_t used, uint32_t& position, JamSubfield& head,
                    std::string_view& data);
// Appends a subfield of the text (HiId 0) at `used` when it fits into the
// area of `capacity` bytes; false, and nothing written, when it does not.
bool AppendSubfield(uint8_t* area, uint32_t capacity, uint32_t& used, uint16_t kind,
                    std::string_view text);

}  // namespace qf
