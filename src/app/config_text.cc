#include "app/config_text.h"

#include "io/text_file.h"

namespace qf {

std::string StripComment(const std::string& line, char c) {
  std::string text = line.substr(0, line.find(';'));
  for (char& byte : text) {
    if (byte == c) byte = ' ';
  }
  return text;
}

std::string UpperCaseText(const std::string& text) {
  std::string result = text;
  for (char& byte : result) {
    const auto b = static_cast<unsigned char>(byte);
    if ((b >= 0x61 && b <= 0x7A) || (b >= 0xA0 && b <= 0xAF)) {
      byte = static_cast<char>(b - 0x20);
    } else if (b >= 0xE0 && b <= 0xEF) {
      byte = static_cast<char>(b - 0x50);
    } else if (b == 0xF1) {
      byte = static_cast<char>(0xF0);
    }
  }
  return result;
}

std::string TrimSpaces(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

std::string TextAfterDelimiter(const std::string& text, int n, char c) {
  if (n < 1) return "";
  size_t position = 0;
  for (int found = 0; found < n; ++found) {
    position = text.find(c, position);
    if (position == std::string::npos) return "";
    ++position;
  }
  return text.substr(position);
}

std::string HexText8(int32_t value) {
  static constexpr char Digits[] = "0123456789abcdef";
  const auto bits = static_cast<uint32_t>(value);
  std::string text(8, '0');
  for (int i = 0; i < 8; ++i) text[7 - i] = Digits[(bits >> (4 * i)) & 0xF];
  return text;
}

bool FileExists(const std::string& name, int* errorCode, TextFilePlace place) {
  // Runs before the file factories exist, so the question is put to the
  // text-file layer: whatever it cannot open for a reason other than a
  // missing name (a folder, a file it may not read) is there.
  int error = 0;
  const bool opened = OpenTextFile(name, TextFileMode::Read, &error, place) != nullptr;
  const bool exists = opened || (!IsMissingNameError(error) && error != 0);
  if (errorCode != nullptr) *errorCode = exists ? 0 : error;
  return exists;
}

}  // namespace qf
