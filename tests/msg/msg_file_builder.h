// Message files written byte by byte the way the classic stored-message
// layout puts them, independently of the base's own header code, so tests
// can lay down what another program would have left in a folder.
#pragma once

#include <cstdint>
#include <string>

namespace qf::test {

struct MsgFileFields {
  std::string FromName;  // raw field bytes, padded with zeros to the field
  std::string ToName;
  std::string Subject;
  std::string DateText;
  uint16_t TimesRead = 0;
  uint16_t DestNode = 0;
  uint16_t OrigNode = 0;
  uint16_t Cost = 0;
  uint16_t OrigNet = 0;
  uint16_t DestNet = 0;
  uint32_t DateWritten = 0;
  uint32_t DateArrived = 0;
  uint16_t ReplyTo = 0;
  uint16_t Attributes = 0;
  uint16_t NextReply = 0;
};

inline void PutLe(std::string& bytes, size_t at, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline uint32_t GetLe(const std::string& bytes, size_t at, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// The 190 header bytes.
inline std::string MsgHeaderBytes(const MsgFileFields& f) {
  std::string bytes(190, '\0');
  bytes.replace(0, f.FromName.size(), f.FromName);
  bytes.replace(36, f.ToName.size(), f.ToName);
  bytes.replace(72, f.Subject.size(), f.Subject);
  bytes.replace(144, f.DateText.size(), f.DateText);
  PutLe(bytes, 164, f.TimesRead, 2);
  PutLe(bytes, 166, f.DestNode, 2);
  PutLe(bytes, 168, f.OrigNode, 2);
  PutLe(bytes, 170, f.Cost, 2);
  PutLe(bytes, 172, f.OrigNet, 2);
  PutLe(bytes, 174, f.DestNet, 2);
  PutLe(bytes, 176, f.DateWritten, 4);
  PutLe(bytes, 180, f.DateArrived, 4);
  PutLe(bytes, 184, f.ReplyTo, 2);
  PutLe(bytes, 186, f.Attributes, 2);
  PutLe(bytes, 188, f.NextReply, 2);
  return bytes;
}

// A whole message file: header, text, and the zero byte that ends it.
inline std::string MsgFileBytes(const MsgFileFields& f, const std::string& text) {
  return MsgHeaderBytes(f) + text + std::string(1, '\0');
}

}  // namespace qf::test
