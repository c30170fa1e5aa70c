#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "fido/text.h"
#include "msgbase/control_line_scan.h"
#include "msgbase/message_base.h"

namespace qf {

namespace {

// The first CHRS line among the control lines.
Charset CharsetOfLines(std::string_view bytes) {
  Charset found = Charset::Cp866;
  ForEachControlLine(bytes, [&](std::string_view line) {
    Charset charset = Charset::Cp866;
    if (!CharsetOfControlLine(line, charset)) return true;
    found = charset;
    return false;
  });
  return found;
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
