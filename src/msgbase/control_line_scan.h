// The control lines of a message text, found without a pass over every
// byte or a copy of a line.
#pragma once

#include <algorithm>
#include <cstring>
#include <string_view>

#include "fido/text.h"
#include "msgbase/message_base.h"

namespace qf {

// Calls apply with every line of the text that starts with SOH, in text
// order, as ReadLine gives it (cut to MaxStringLength bytes), as views into
// the text, until apply answers false: a copy of the text and a string per
// line cost more than what is read of the lines. Only the control lines are
// wanted, and their SOH is rare in a text, so the scan jumps from one SOH
// to the next and keeps those that begin a line: at the start, or behind a
// CR or NUL, or behind the LF that follows one.
template <typename Apply>
void ForEachControlLine(std::string_view bytes, Apply&& apply) {
  const auto endsLine = [&](size_t at) { return bytes[at] == '\r' || bytes[at] == '\0'; };
  size_t at = 0;
  while (at < bytes.size()) {
    const void* found = std::memchr(bytes.data() + at, SOH, bytes.size() - at);
    if (found == nullptr) break;
    at = static_cast<size_t>(static_cast<const char*>(found) - bytes.data());
    const bool beginsLine =
        at == 0 || endsLine(at - 1) || (bytes[at - 1] == '\n' && at >= 2 && endsLine(at - 2));
    if (!beginsLine) {
      ++at;
      continue;
    }
    const size_t end = LineEndOf(bytes, at);
    if (!apply(bytes.substr(at, std::min<size_t>(end - at, MaxStringLength)))) return;
    at = end;
  }
}

}  // namespace qf
