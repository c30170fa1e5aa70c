// A name as rules compare it: its characters, read in the charset of the
// text it came from, each letter in upper case (FoldCase). Two names in any
// charsets are the same name when their folded texts are equal, so a rule
// in UTF-8 finds the name a message writes in CP866 or KOI8-R, and a rule in
// CP866 still takes exactly the CP866 names whose upper-cased bytes equal
// its own.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "fido/charset.h"

namespace qf {

// Room for the longest text a rule compares: a subject mask of a line.
inline constexpr size_t MaxFoldedLength = 255;

class FoldedText {
 public:
  FoldedText() = default;
  // Only the characters in use are copied: the rest of the room is never
  // read, and a walk makes two of these per message.
  FoldedText(const FoldedText& other) { *this = other; }
  FoldedText& operator=(const FoldedText& other);
  // The first MaxFoldedLength characters of the text. UTF-8 that is not
  // valid is read as CP866, as every name was before charsets were known.
  FoldedText(std::string_view text, Charset charset) { Assign(text, charset); }
  void Assign(std::string_view text, Charset charset);

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char32_t operator[](size_t i) const { return chars_[i]; }
  bool operator==(const FoldedText& other) const;

 private:
  std::array<char32_t, MaxFoldedLength> chars_;  // the first size_ are in use
  size_t size_ = 0;
};

}  // namespace qf
