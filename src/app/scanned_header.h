// The header fields of the message being processed, as the scan read them.
#pragma once

#include <string>
#include <string_view>

#include "fido/address.h"
#include "fido/charset.h"

namespace qf {

inline constexpr size_t MaxSubjectLength = 72;

struct ScannedHeader {
  FidoAddress FromAddress;
  FidoAddress ToAddress;
  std::string FromName;  // at most 36 bytes
  std::string ToName;    // at most 36 bytes
  std::string Subject;   // at most 72 bytes
  // The charset of the three texts, from the message's CHRS line. The scan
  // reads it only where it matters: for names that are not all ASCII when
  // rules compare names, and for a message a rule took; CP866 otherwise.
  Charset TextCharset = Charset::Cp866;
};

// The three texts of a message as the rules compare them, cut as the
// header's are: views of a header, or of the loaded message itself where a
// walk compares names before it copies them.
struct ScannedTexts {
  std::string_view FromName;
  std::string_view ToName;
  std::string_view Subject;
};

inline ScannedTexts TextsOf(const ScannedHeader& header) {
  return {header.FromName, header.ToName, header.Subject};
}

}  // namespace qf
