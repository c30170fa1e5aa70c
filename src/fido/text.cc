#include "fido/text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qf {

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t value = i;
    // One round per bit of the index, low bit first, using the reflected CRC-32 polynomial.
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
    table[i] = value;
  }
  return table;
}

constexpr std::array<uint32_t, 256> CrcTable = MakeCrcTable();
static_assert(CrcTable[1] == 0x77073096u);

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int32_t ReadNumber(std::string_view text, bool allowHex) {
  size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  int base = 10;
  if (allowHex && pos < text.size() && text[pos] == '$') {
    base = 16;
    ++pos;
  }
  if (pos == text.size()) return 0;
  // One past the largest magnitude keeps the check below simple for -2^31.
  constexpr int64_t limit = int64_t{1} << 31;
  int64_t magnitude = 0;
  for (; pos < text.size(); ++pos) {
    int digit = HexDigitValue(text[pos]);
    if (digit < 0 || digit >= base) return 0;
    magnitude = magnitude * base + digit;
    if (magnitude > limit) return 0;
  }
  if (!negative && magnitude == limit) return 0;
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace

std::string CutText(const std::string& text, size_t maxLength) {
  return text.size() <= maxLength ? text : text.substr(0, maxLength);
}

std::string LastChars(const std::string& text, size_t maxLength) {
  return text.size() <= maxLength ? text : text.substr(text.size() - maxLength);
}

std::string DecimalText(int32_t value) { return std::to_string(value); }

int32_t ParseNumber(const std::string& text) { return ReadNumber(text, true); }

int16_t ParseNumber16(std::string_view text) {
  return static_cast<int16_t>(ReadNumber(text, true));
}

int32_t ParseDecimal(const std::string& text) { return ReadNumber(text, false); }

size_t LineEndOf(std::string_view text, size_t from) {
  const char* data = text.data();
  const size_t size = text.size();
  size_t at = from;
#if defined(__SSE2__)
  // Sixteen bytes at a time, each compared with CR and with zero: a line of
  // a message is some tens of bytes, and two searches of the library cost
  // more in starting than in searching.
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i zero = _mm_setzero_si128();
  for (; at + 16 <= size; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const int ends =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, zero)));
    if (ends != 0) return at + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(ends)));
  }
#endif
  for (; at < size; ++at) {
    if (data[at] == '\r' || data[at] == '\0') return at;
  }
  return from > size ? from : size;
}

std::string_view ExtractWordView(int n, std::string_view text, std::string_view delimiters) {
  // Plain scans: the sets are a few bytes, most often one, whose words are
  // found with memchr.
  const auto isDelimiter = [&](char c) {
    for (char d : delimiters) {
      if (c == d) return true;
    }
    return false;
  };
  const bool single = delimiters.size() == 1;
  const char only = single ? delimiters[0] : '\0';
  size_t pos = 0;
  for (int count = 1; pos < text.size(); ++count) {
    while (pos < text.size() && isDelimiter(text[pos])) ++pos;
    if (pos == text.size()) break;
    const size_t start = pos;
    if (single) {
      pos = text.find(only, pos);
      if (pos == std::string_view::npos) pos = text.size();
    } else {
      while (pos < text.size() && !isDelimiter(text[pos])) ++pos;
    }
    if (count == n) return text.substr(start, pos - start);
  }
  return std::string_view();
}

std::string ExtractWord(int n, const std::string& text, const std::string& delimiters) {
  return std::string(ExtractWordView(n, text, delimiters));
}

// The buffer needs text.size() + 1 bytes.
void ToZeroTerminated(const std::string& text, char* buffer) {
  text.copy(buffer, text.size());
  buffer[text.size()] = 0;
}

std::string FromZeroTerminated(const char* text) {
  // The length limit also ends the scan when no zero byte comes.
  size_t n = 0;
  while (n < MaxStringLength && text[n] != 0) ++n;
  return std::string(text, n);
}

size_t ZeroTerminatedLength(const char* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

void AppendZeroTerminated(char* buffer, const char* text) {
  char* end = buffer + ZeroTerminatedLength(buffer);
  // The zero byte is copied too, which terminates the joined text; the buffer must hold both
  // lengths plus one.
  do {
    *end++ = *text;
  } while (*text++ != 0);
}

int ComparePrefixZ(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    auto ca = static_cast<uint8_t>(a[i]);
    auto cb = static_cast<uint8_t>(b[i]);
    if (ca != cb) return ca - cb;
    // Both texts end here, so the bytes behind the zero are not compared.
    if (ca == 0) break;
  }
  return 0;
}

uint8_t LowerAscii(uint8_t c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + ('a' - 'A')) : c;
}

// Advances a running CRC by one byte; the starting value and any final inversion are left to the
// caller.
uint32_t CrcStep(uint8_t byte, uint32_t value) {
  return (value >> 8) ^ CrcTable[(value ^ byte) & 0xFF];
}

uint32_t LoweredCrc(std::string_view text, uint32_t value) {
  for (char c : text) value = CrcStep(LowerAscii(static_cast<uint8_t>(c)), value);
  return value;
}

std::string UpperHexText8(uint32_t value) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text(8, '0');
  // Fills from the right, so leading zeros stay: 0x1A gives "0000001A".
  for (int i = 7; i >= 0; --i, value >>= 4) text[i] = digits[value & 0xF];
  return text;
}

std::string PadLeft(const std::string& text, char fill, size_t width) {
  // A text already at the width or longer is returned whole, not cut.
  return text.size() >= width ? text : std::string(width - text.size(), fill) + text;
}

}  // namespace qf
