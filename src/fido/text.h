// Small pure text, number and checksum helpers shared by every subsystem.
// Texts are byte strings (CP866), never UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qf {

// The ordinary string of the system holds at most this many bytes.
inline constexpr size_t MaxStringLength = 255;

// The one place where a text is cut to a length limit (255, 72, 36 ...).
std::string CutText(const std::string& text, size_t maxLength);
// The last maxLength bytes of a text (all of it when shorter).
std::string LastChars(const std::string& text, size_t maxLength);

std::string DecimalText(int32_t value);

// Leading blanks, optional sign, decimal digits or '$' and hex digits; the
// whole rest must be digits and the value must fit 32 bits, else 0.
int32_t ParseNumber(const std::string& text);
int16_t ParseNumber16(std::string_view text);  // ParseNumber, low 16 bits
// ParseNumber without the '$' form: the number words of addresses and dates.
int32_t ParseDecimal(const std::string& text);

// Where the line starting at from ends: the first CR or 0 byte at or after
// from, or the size of the text. Message texts are split this way.
size_t LineEndOf(std::string_view text, size_t from);

// The n-th (from 1) maximal run of bytes not in delimiters; empty when there
// are fewer than n words. The view points into the text.
std::string ExtractWord(int n, const std::string& text, const std::string& delimiters);
std::string_view ExtractWordView(int n, std::string_view text, std::string_view delimiters);

// buffer must hold text.size() + 1 bytes.
void ToZeroTerminated(const std::string& text, char* buffer);
std::string FromZeroTerminated(const char* text);  // at most 255 bytes
size_t ZeroTerminatedLength(const char* text);
// buffer must have room for both texts and the 0 byte.
void AppendZeroTerminated(char* buffer, const char* text);
// At most n bytes, stopping after a 0 byte: 0 when equal, else the difference
// of the first differing bytes taken as unsigned.
int ComparePrefixZ(const char* a, const char* b, size_t n);

uint8_t LowerAscii(uint8_t c);

// One byte step of the reflected CRC-32 (polynomial 0xEDB88320).
uint32_t CrcStep(uint8_t byte, uint32_t value);
// CrcStep over the bytes of text, each lowered by LowerAscii first.
uint32_t LoweredCrc(std::string_view text, uint32_t value);

std::string UpperHexText8(uint32_t value);
std::string PadLeft(const std::string& text, char fill, size_t width);

}  // namespace qf
