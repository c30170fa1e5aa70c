// Little-endian encoding of the fixed-size integers of every on-disk record.
// This is the only code that knows byte order; format code never copies a
// struct onto file bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace qf {

inline void EncodeFixed16(uint8_t* dst, uint16_t value) {
  dst[0] = static_cast<uint8_t>(value);
  dst[1] = static_cast<uint8_t>(value >> 8);
}

inline void EncodeFixed32(uint8_t* dst, uint32_t value) {
  dst[0] = static_cast<uint8_t>(value);
  dst[1] = static_cast<uint8_t>(value >> 8);
  dst[2] = static_cast<uint8_t>(value >> 16);
  dst[3] = static_cast<uint8_t>(value >> 24);
}

inline uint16_t DecodeFixed16(const uint8_t* src) {
  return static_cast<uint16_t>(src[0] | (src[1] << 8));
}

inline uint32_t DecodeFixed32(const uint8_t* src) {
  return static_cast<uint32_t>(src[0]) | (static_cast<uint32_t>(src[1]) << 8) |
         (static_cast<uint32_t>(src[2]) << 16) | (static_cast<uint32_t>(src[3]) << 24);
}

// A text field of a fixed-size record: read up to the first zero byte, never
// past the field.
inline size_t TextFieldLength(const uint8_t* field, size_t size) {
  const void* zero = std::memchr(field, 0, size);
  return zero == nullptr ? size : static_cast<size_t>(static_cast<const uint8_t*>(zero) - field);
}

inline std::string DecodeTextField(const uint8_t* field, size_t size) {
  return std::string(reinterpret_cast<const char*>(field), TextFieldLength(field, size));
}

// The same text, into a string that keeps its room.
inline void DecodeTextFieldInto(const uint8_t* field, size_t size, std::string& text) {
  text.assign(reinterpret_cast<const char*>(field), TextFieldLength(field, size));
}

// Stores the text cut to size - 1 bytes and a zero byte; the bytes behind the
// zero byte keep what the field held before.
inline void EncodeTextField(uint8_t* field, size_t size, const std::string& text) {
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(field, text.data(), n);
  field[n] = 0;
}

}  // namespace qf
