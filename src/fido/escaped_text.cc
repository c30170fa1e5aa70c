/*
 * Rewrites a text byte by byte, showing control bytes and the caller's chosen bytes as hex
 * escapes.
 */
#include "fido/escaped_text.h"

namespace qf {

std::string EscapedText(std::string_view text, std::string_view alsoEscaped) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    // Unsigned, or bytes from 0x80 up could compare as below 0x20.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || alsoEscaped.find(c) != std::string_view::npos) {
      shown += "\\x";
      shown += Digits[b >> 4];
      shown += Digits[b & 0xF];
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace qf
