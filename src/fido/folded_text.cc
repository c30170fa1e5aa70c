#include "fido/folded_text.h"

#include <algorithm>

namespace qf {

void FoldedText::Assign(std::string_view text, Charset charset) {
  size_ = 0;
  // The ASCII names of most mail need neither a table nor the UTF-8 check.
  if (IsAsciiText(text)) {
    for (char c : text) {
      if (size_ == MaxFoldedLength) return;
      chars_[size_++] = c >= 'a' && c <= 'z' ? static_cast<char32_t>(c - 0x20)
                                             : static_cast<char32_t>(static_cast<unsigned char>(c));
    }
    return;
  }
  const Charset readable = ReadableCharset(text, charset);
  for (size_t at = 0; at < text.size() && size_ < MaxFoldedLength;) {
    chars_[size_++] = FoldCase(DecodeCharAt(text, at, readable));
  }
}

bool FoldedText::operator==(const FoldedText& other) const {
  return size_ == other.size_ &&
         std::equal(chars_.begin(), chars_.begin() + size_, other.chars_.begin());
}

}  // namespace qf
