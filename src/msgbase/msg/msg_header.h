// The 190-byte header at the start of every *.MSG file (the classic FTS-0001
// stored-message layout, with offsets 176 to 183 holding two date stamps),
// the mapping of the interface's attribute flags onto its attribute word, and
// the words of the "FLAGS" control line that mirror nine of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qf {

inline constexpr size_t MsgHeaderSize = 190;

inline constexpr size_t MsgNameFieldSize = 36;
inline constexpr size_t MsgSubjectFieldSize = 72;
inline constexpr size_t MsgDateTextFieldSize = 20;

// Text fields keep all their bytes, so what a file held behind a field's
// zero byte is written back unchanged.
struct MsgHeader {
  std::array<uint8_t, MsgNameFieldSize> FromName{};
  std::array<uint8_t, MsgNameFieldSize> ToName{};
  std::array<uint8_t, MsgSubjectFieldSize> Subject{};
  std::array<uint8_t, MsgDateTextFieldSize> DateText{};
  uint16_t TimesRead = 0;
  uint16_t DestNode = 0;
  uint16_t OrigNode = 0;
  uint16_t Cost = 0;
  uint16_t OrigNet = 0;
  uint16_t DestNet = 0;
  uint32_t DateWritten = 0;  // DateStamp: date word first
  uint32_t DateArrived = 0;  // DateStamp: date word first
  uint16_t ReplyTo = 0;
  uint16_t Attributes = 0;
  uint16_t NextReply = 0;
};

void EncodeMsgHeader(const MsgHeader& header, uint8_t* dst);  // MsgHeaderSize bytes
void DecodeMsgHeader(const uint8_t* src, MsgHeader& header);  // MsgHeaderSize bytes

// The header bit of an interface attribute flag; 0 for a value that is not
// one of the fifteen flags. Header bit 0x0400 has no flag.
uint16_t MapMsgAttribute(uint32_t attribute);

// The header bits of the interface attribute flags set in the mask; other
// bits of it count for nothing.
uint16_t MapMsgAttributes(uint32_t attributes);

// The "FLAGS" word of an interface attribute flag, or "" for the six flags
// (and every other value) without one.
std::string MsgFlagsWord(uint32_t attribute);

}  // namespace qf
