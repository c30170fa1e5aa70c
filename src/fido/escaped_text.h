// Outside bytes made safe to show: a name or subject read from a message
// base may hold line ends, escape sequences or a quote that would break a
// log line or a console line apart.
#pragma once

#include <string>
#include <string_view>

namespace qf {

// The text with every control byte (0x00 to 0x1F and 0x7F) and every byte
// of alsoEscaped written as \xNN with upper-case hex digits; all other
// bytes, those of the code page above 0x7F among them, stay as they are.
std::string EscapedText(std::string_view text, std::string_view alsoEscaped = {});

}  // namespace qf
