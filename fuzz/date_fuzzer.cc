// Date texts: the parser on the input, the text form of what it read, and
// the round trip of a valid date built from the input bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fido/datetime.h"
#include "fuzz_support.h"

namespace {

constexpr size_t DateTextLength = 19;

uint16_t Field(const uint8_t* data, size_t size, size_t at, uint16_t modulus) {
  return at < size ? static_cast<uint16_t>(data[at] % modulus) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  qf::MsgDateTime parsed{1, 2, 3, 4, 5, 6, 7};
  qf::ParseDateText(text, parsed);
  qf::fuzz::Require(parsed.Hundredths == 0, "the parser set hundredths");
  qf::fuzz::Require(qf::FormatDateText(parsed).size() == DateTextLength,
                    "a parsed date does not format to 19 characters");

  // A date every form can hold: years 1971 to 2070 survive the two digits.
  qf::MsgDateTime valid;
  valid.Day = static_cast<uint16_t>(Field(data, size, 0, 31) + 1);
  valid.Month = static_cast<uint16_t>(Field(data, size, 1, 12) + 1);
  valid.Year = static_cast<uint16_t>(Field(data, size, 2, 100) + 1971);
  valid.Hour = Field(data, size, 3, 24);
  valid.Minute = Field(data, size, 4, 60);
  valid.Second = Field(data, size, 5, 60);
  const std::string formatted = qf::FormatDateText(valid);
  qf::fuzz::Require(formatted.size() == DateTextLength, "a date does not format to 19 characters");
  qf::MsgDateTime back;
  qf::ParseDateText(formatted, back);
  qf::fuzz::Require(back == valid, "a formatted date does not parse back to itself");
  return 0;
}
