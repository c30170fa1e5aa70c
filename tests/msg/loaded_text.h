// The text of a loaded or new *.MSG message as bytes, read and replaced
// through the base's own text operations.
#pragma once

#include <cstdint>
#include <string>

#include "msgbase/msg/fido_msg_base.h"

namespace qf::test {

inline std::string TextOf(FidoMsgBase& base) {
  std::string text(static_cast<size_t>(base.TextSize()), '\0');
  base.SeekText(0);
  if (!text.empty()) base.ReadText(text.data(), static_cast<uint16_t>(text.size()));
  return text;
}

inline void PutText(FidoMsgBase& base, const std::string& text) {
  base.SeekText(0);
  base.WriteText(text.data(), static_cast<uint16_t>(text.size()));
  base.TruncateText();
}

}  // namespace qf::test
