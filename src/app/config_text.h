// Text routines of the configuration reader, reused by the scan and the rule
// matching. All work on byte strings of at most 255 bytes.
#pragma once

#include <cstdint>
#include <string>

#include "io/text_file.h"

namespace qf {

// The line up to its first ';', with every byte equal to c made a blank.
std::string StripComment(const std::string& line, char c);
// Latin letters and the CP866 Cyrillic letters (0xF1 included) to upper case.
std::string UpperCaseText(const std::string& text);
// Removes leading and trailing blanks (0x20 only).
std::string TrimSpaces(const std::string& text);
// All bytes after the n-th occurrence of c; empty when it occurs fewer times.
std::string TextAfterDelimiter(const std::string& text, int n, char c);
// A signed 32-bit value as 8 lower-case hex digits.
std::string HexText8(int32_t value);
// True when the file system answers attributes for the name (folders too),
// a name the place refuses included; otherwise errorCode, when given,
// receives the OS error of the test.
bool FileExists(const std::string& name, int* errorCode = nullptr,
                TextFilePlace place = TextFilePlace::Anywhere);

}  // namespace qf
