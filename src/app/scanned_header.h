// The header fields of the message being processed, as the scan read them.
#pragma once

#include <string>

#include "fido/address.h"

namespace qf {

inline constexpr size_t MaxSubjectLength = 72;

struct ScannedHeader {
  FidoAddress FromAddress;
  FidoAddress ToAddress;
  std::string FromName;  // at most 36 bytes
  std::string ToName;    // at most 36 bytes
  std::string Subject;   // at most 72 bytes
};

}  // namespace qf
