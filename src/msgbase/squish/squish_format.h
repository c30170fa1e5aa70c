// The records of a Squish base: the base header at the start of the .SQD
// file, the frame and message headers of every frame, the .SQI index records
// and the .SQL last-read entries, with their byte-exact encodings. Text
// fields are kept as the raw field bytes, so a record read and written back
// is the same bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "fido/address.h"

namespace qf {

inline constexpr uint32_t SquishBaseHeaderSize = 256;
inline constexpr uint32_t SquishFrameHeaderSize = 28;
inline constexpr uint32_t SquishMsgHeaderSize = 238;
inline constexpr uint32_t SquishIndexRecordSize = 12;
inline constexpr uint32_t SquishLastReadSize = 4;

inline constexpr uint32_t SquishFrameId = 0xAFAE4453;
inline constexpr uint16_t MessageFrameType = 0;
inline constexpr uint16_t FreeFrameType = 1;

// Every new message carries this bit: it holds a unique id.
inline constexpr uint32_t SquishUidAttr = 0x00020000;

// ControlLength must stay below this for a message to be loaded, and a save
// writes no longer control block: the frame holds it in 32 bits, so control
// lines of any real length (an RFC-References line of some kilobytes, or
// one of 70,000 bytes) go whole into the block, and a damaged length cannot
// make a load take more than this. The published design's 65,520 is the
// room of a 16-bit segment.
inline constexpr uint32_t MaxControlLength = 1048576;

struct SquishBaseHeader {
  uint16_t HeaderLength = 0;
  uint16_t Reserved1 = 0;
  uint32_t MsgCount = 0;
  uint32_t HighMsg = 0;
  uint32_t KeepFirst = 0;
  uint32_t HighWater = 0;
  uint32_t NextUid = 0;
  std::array<uint8_t, 80> BaseName{};
  uint32_t FirstFrame = 0;
  uint32_t LastFrame = 0;
  uint32_t FirstFreeFrame = 0;
  uint32_t LastFreeFrame = 0;
  uint32_t EndOfFrames = 0;
  uint32_t MaxMessages = 0;
  uint16_t KeepDays = 0;
  uint16_t FrameHeaderSize = 0;
  std::array<uint8_t, 124> Reserved2{};
};

struct SquishFrameHeader {
  uint32_t FrameId = 0;
  uint32_t NextFrame = 0;
  uint32_t PrevFrame = 0;
  uint32_t FrameLength = 0;
  uint32_t MsgLength = 0;
  uint32_t ControlLength = 0;
  uint16_t FrameType = 0;
  uint16_t FrameReserved = 0;
};

// An address as the header stores it: four unsigned 16-bit numbers.
struct SquishAddress {
  uint16_t Zone = 0;
  uint16_t Net = 0;
  uint16_t Node = 0;
  uint16_t Point = 0;
};

struct SquishMsgHeader {
  uint32_t MsgAttr = 0;
  std::array<uint8_t, 36> FromName{};
  std::array<uint8_t, 36> ToName{};
  std::array<uint8_t, 72> Subject{};
  SquishAddress OrigAddr;
  SquishAddress DestAddr;
  uint32_t DateWritten = 0;  // a DateStamp: date word in the low half
  uint32_t DateArrived = 0;
  uint16_t UtcOffset = 0;
  uint32_t ReplyTo = 0;
  std::array<uint32_t, 9> Replies{};
  uint32_t MsgUid = 0;
  std::array<uint8_t, 20> DateText{};
};

struct SquishIndexRecord {
  uint32_t FrameOffset = 0;
  uint32_t MsgUid = 0;
  uint32_t NameHash = 0;
};

// dst and src hold exactly the record's size in bytes.
void EncodeBaseHeader(const SquishBaseHeader& header, uint8_t* dst);
void DecodeBaseHeader(const uint8_t* src, SquishBaseHeader& header);
void EncodeFrameHeader(const SquishFrameHeader& header, uint8_t* dst);
void DecodeFrameHeader(const uint8_t* src, SquishFrameHeader& header);
void EncodeMsgHeader(const SquishMsgHeader& header, uint8_t* dst);
void DecodeMsgHeader(const uint8_t* src, SquishMsgHeader& header);
// The MsgAttr and MsgUid fields of a message header's bytes.
uint32_t MsgHeaderAttributes(const uint8_t* src);
uint32_t MsgHeaderUid(const uint8_t* src);
void EncodeIndexRecord(const SquishIndexRecord& record, uint8_t* dst);
void DecodeIndexRecord(const uint8_t* src, SquishIndexRecord& record);

// The header of a freshly created base; BaseName is the path given to
// CreateArea, without the appended ".", cut to 79 bytes.
SquishBaseHeader NewBaseHeader(const std::string& baseName);

// The interface's address and the header's unsigned form, both ways.
SquishAddress ToSquishAddress(const FidoAddress& addr);
FidoAddress FromSquishAddress(const SquishAddress& addr);

// The MsgAttr bit of an interface flag; 0 for a flag without one.
uint32_t MapSquishAttribute(uint32_t flag);

// The published Squish name hash (with its OR steps, not exclusive-or).
uint32_t HashName(std::string_view name);

// The control block turned into text lines, each followed by a CR; zero
// bytes anywhere in the block are dropped, so a block with or without its
// terminating zero gives the same lines, and no empty line is ever made.
std::string ControlBlockToLines(const std::string& block);
// The same lines into a string that keeps its room from message to message.
void ControlBlockToLines(std::string_view block, std::string& lines);

}  // namespace qf
