/*
 * Finds the charset for a message's names from the first control line in its text that declares
 * one, else CP866, scanning the stream's own buffer where that holds everything and a copy
 * otherwise.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "fido/text.h"
#include "msgbase/message_base.h"

namespace qf {

namespace {

// The first CHRS line among the lines that start with SOH, found as the
// address lines are: from one SOH to the next, keeping those that begin a
// line.
Charset CharsetOfLines(std::string_view bytes) {
  const auto endsLine = [&](size_t at) { return bytes[at] == '\r' || bytes[at] == '\0'; };
  size_t at = 0;
  while (at < bytes.size()) {
    const void* found = std::memchr(bytes.data() + at, SOH, bytes.size() - at);
    if (found == nullptr) break;
    at = static_cast<size_t>(static_cast<const char*>(found) - bytes.data());
    // A line feed counts only behind a CR or NUL, so a SOH after CR LF begins a line and one after
    // a lone LF does not.
    const bool beginsLine =
        at == 0 || endsLine(at - 1) || (bytes[at - 1] == '\n' && at >= 2 && endsLine(at - 2));
    size_t end = at + 1;
    while (end < bytes.size() && !endsLine(end)) ++end;
    Charset charset = Charset::Cp866;
    if (beginsLine && CharsetOfControlLine(
                          bytes.substr(at, std::min<size_t>(end - at, MaxStringLength)), charset)) {
      return charset;
    }
    // A SOH inside a line is passed by one byte only, so the next SOH is still examined.
    at = beginsLine ? end : at + 1;
  }
  return Charset::Cp866;
}

}  // namespace

Charset MessageBase::NamesCharset() {
  if (Text == nullptr) return Charset::Cp866;
  const int32_t size = std::max(Text->Size(), int32_t{0});
  uint32_t held = 0;
  const char* bytes = size > 0 ? Text->HeldBytes(0, held) : nullptr;
  if (bytes != nullptr && held >= static_cast<uint32_t>(size)) {
    return CharsetOfLines(std::string_view(bytes, static_cast<size_t>(size)));
  }
  // Reading moves the stream's position, which is put back so that a reader's place is kept.
  const int32_t position = Text->Position();
  std::string copy(static_cast<size_t>(size), '\0');
  Text->Seek(0);
  Text->Read(copy.data(), static_cast<uint32_t>(size));
  Text->Seek(position);
  return CharsetOfLines(copy);
}

}  // namespace qf
