/*
 * Converts texts to UTF-8 for display where it is wanted; only the console form asks for escaped
 * control characters.
 */
#include "app/shown_text.h"

#include "io/console.h"

namespace qf {

std::string ConsoleText(const std::string& text, Charset charset) {
  return ConsoleShowsUtf8() ? TextToUtf8(text, charset, true) : text;
}

std::string LoggedText(const std::string& text, Charset charset, bool utf8) {
  return utf8 ? TextToUtf8(text, charset, false) : text;
}

}  // namespace qf
