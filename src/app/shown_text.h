// Names and subjects as the sysop reads them. They are a message's bytes in
// the message's charset (or a rule's in the configuration's), and keep
// those bytes wherever they are stored; only what is shown is converted.
#pragma once

#include <string>

#include "fido/charset.h"

namespace qf {

// On a console that shows UTF-8 (io/console.h), the text converted from
// its charset, control characters written as \xNN; on any other, the
// bytes as they stand.
std::string ConsoleText(const std::string& text, Charset charset);

// For the log: the text in UTF-8 when utf8 (LOGCHARSET UTF-8), otherwise
// its bytes.
std::string LoggedText(const std::string& text, Charset charset, bool utf8);

}  // namespace qf
