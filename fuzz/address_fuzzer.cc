// Address texts: the parser from an empty and from a filled address, the
// three text forms, and the round trip of a 4D text through the parser.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fido/address.h"
#include "fuzz_support.h"

namespace {

// The parse-back check in CheckForms applies only when all four parts are zero or more, so an
// address with a negative part is still formatted and compared but not parsed again.
bool NoNegativeField(const qf::FidoAddress& addr) {
  return addr.Zone >= 0 && addr.Net >= 0 && addr.Node >= 0 && addr.Point >= 0;
}

void CheckForms(const qf::FidoAddress& addr) {
  const std::string full = qf::FormatAddress4D(addr);
  const std::string threeD = qf::FormatAddress3D(addr);
  const std::string shortest = qf::FormatAddress(addr);
  qf::fuzz::Require(full.compare(0, threeD.size(), threeD) == 0,
                    "the 4D form does not begin with the 3D form");
  // With point 0 the short form must equal the 3D text; with point 7 it must equal the 4D text.
  qf::fuzz::Require(shortest == (addr.Point == 0 ? threeD : full),
                    "the short form is neither the 3D nor the 4D form");
  qf::fuzz::Require(qf::CompareAddress(addr, addr) == 0, "an address differs from itself");
  if (!NoNegativeField(addr)) return;
  // No field of addr is negative here, so starting from -1 exposes a field that the parser reports
  // as read but leaves unset.
  qf::FidoAddress back{-1, -1, -1, -1};
  qf::fuzz::Require(qf::ParseAddress(full, back) && back == addr,
                    "the 4D text does not parse back to its address");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  qf::FidoAddress empty;
  qf::ParseAddress(text, empty);
  CheckForms(empty);

  // Four different nonzero parts make it visible when a refused text has overwritten even one of
  // them.
  const qf::FidoAddress before{2, 5020, 1042, 7};
  qf::FidoAddress filled = before;
  if (!qf::ParseAddress(text, filled)) {
    qf::fuzz::Require(filled == before, "a refused text changed the address");
  }
  CheckForms(filled);

  // The two results must be exact negatives, not merely of opposite sign: 1 one way demands -1 the
  // other way.
  const int32_t order = qf::CompareAddress(empty, filled);
  qf::fuzz::Require(order == -qf::CompareAddress(filled, empty), "the order is not antisymmetric");
  qf::fuzz::Require((order == 0) == (empty == filled), "the order disagrees with equality");
  return 0;
}
