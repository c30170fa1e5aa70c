#include "fido/folded_text.h"

#include <algorithm>

namespace qf {

FoldedText& FoldedText::operator=(const FoldedText& other) {
  size_ = other.size_;
  std::copy(other.chars_.begin(), other.chars_.begin() + size_, chars_.begin());
  return *this;
}

void FoldedText::Assign(std::string_view text, Charset charset) {
  // The ASCII names of most mail need neither a table nor the UTF-8 check:
  // they are folded here until the first other byte, if there is one.
  const size_t room = std::min(text.size(), MaxFoldedLength);
  size_t i = 0;
  for (; i < room; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x80) break;
    chars_[i] = b >= 'a' && b <= 'z' ? char32_t{b} - 0x20 : char32_t{b};
  }
  size_ = i;
  if (i == room) return;
  size_ = 0;
  const Charset readable = ReadableCharset(text, charset);
  if (const FoldedUpperHalf* folded = FoldedTableOf(readable)) {
    for (size_t j = 0; j < room; ++j) {
      const auto b = static_cast<unsigned char>(text[j]);
      chars_[j] = b < 0x80 ? (b >= 'a' && b <= 'z' ? char32_t{b} - 0x20 : char32_t{b})
                           : (*folded)[b - 0x80];
    }
    size_ = room;
    return;
  }
  for (size_t at = 0; at < text.size() && size_ < MaxFoldedLength;) {
    chars_[size_++] = FoldCase(DecodeCharAt(text, at, readable));
  }
}

bool FoldedText::operator==(const FoldedText& other) const {
  return size_ == other.size_ &&
         std::equal(chars_.begin(), chars_.begin() + size_, other.chars_.begin());
}

}  // namespace qf
