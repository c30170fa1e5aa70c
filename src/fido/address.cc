#include "fido/address.h"

#include "fido/text.h"

namespace qf {

namespace {

// A number word of an address: decimal, 0 when empty or malformed, kept by
// its low 16 bits (65535 reads back as -1).
int16_t AddressField(const std::string& word) { return static_cast<int16_t>(ParseDecimal(word)); }

}  // namespace

void ClearAddress(FidoAddress& addr) { addr = NullAddress; }

bool ParseAddress(const std::string& text, FidoAddress& addr) {
  std::string rest = CutText(text, MaxStringLength);
  if (rest.empty()) return false;
  if (rest[0] == '/') rest.erase(0, 1);
  rest = rest.substr(0, rest.find('@'));
  if (rest.empty()) return false;
  if (rest.find_first_not_of("0123456789./:") != std::string::npos) return false;

  bool hasZone = rest.find(':') != std::string::npos;
  bool hasNet = rest.find('/') != std::string::npos;
  // A zone and net without a node names no system: accepted, nothing taken.
  if (hasZone && !hasNet) return true;
  if (hasZone) {
    const std::string delimiters = ":/.";
    addr.Zone = AddressField(ExtractWord(1, rest, delimiters));
    addr.Net = AddressField(ExtractWord(2, rest, delimiters));
    addr.Node = AddressField(ExtractWord(3, rest, delimiters));
    addr.Point = AddressField(ExtractWord(4, rest, delimiters));
  } else if (hasNet) {
    addr.Net = AddressField(ExtractWord(1, rest, "/"));
    addr.Node = AddressField(ExtractWord(2, rest, "./"));
    addr.Point = AddressField(ExtractWord(3, rest, "./"));
  } else if (rest[0] == '.') {
    addr.Point = AddressField(rest.substr(1));
  } else {
    addr.Node = AddressField(ExtractWord(1, rest, "."));
    addr.Point = AddressField(ExtractWord(2, rest, "."));
  }
  return true;
}

std::string FormatAddress3D(const FidoAddress& addr) {
  return DecimalText(addr.Zone) + ":" + DecimalText(addr.Net) + "/" + DecimalText(addr.Node);
}

std::string FormatAddress4D(const FidoAddress& addr) {
  return FormatAddress3D(addr) + "." + DecimalText(addr.Point);
}

std::string FormatAddress(const FidoAddress& addr) {
  return addr.Point != 0 ? FormatAddress4D(addr) : FormatAddress3D(addr);
}

int32_t CompareAddress(const FidoAddress& a, const FidoAddress& b) {
  const int16_t FidoAddress::*fields[] = {&FidoAddress::Zone, &FidoAddress::Net, &FidoAddress::Node,
                                          &FidoAddress::Point};
  for (auto field : fields) {
    if (a.*field != b.*field) return a.*field < b.*field ? -1 : 1;
  }
  return 0;
}

}  // namespace qf
