#include "fido/address.h"

#include <charconv>
#include <climits>
#include <initializer_list>
#include <string_view>

#include "fido/text.h"

namespace qf {

namespace {

// A number word of an address: decimal, 0 when empty or malformed or beyond
// 2^31 - 1, kept by its low 16 bits (65535 reads back as -1). The words hold
// only digits here, so this is ParseDecimal without its signs and spaces.
int16_t AddressField(std::string_view word) {
  int64_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) return 0;
  }
  return static_cast<int16_t>(static_cast<int32_t>(value));
}

}  // namespace

void ClearAddress(FidoAddress& addr) { addr = NullAddress; }

bool ParseAddress(std::string_view text, FidoAddress& addr) {
  uint8_t named = 0;
  return ParseAddress(text, addr, named);
}

bool ParseAddress(std::string_view text, FidoAddress& addr, uint8_t& named) {
  named = 0;
  std::string_view rest = text.substr(0, MaxStringLength);
  if (rest.empty()) return false;
  if (rest[0] == '/') rest.remove_prefix(1);
  rest = rest.substr(0, rest.find('@'));
  if (rest.empty()) return false;
  // One pass checks the bytes, notes the separators and reads the first
  // four runs of digits, which are the words where a zone is named (every
  // byte that is no digit parts words there).
  int64_t runs[4] = {};
  int count = 0;
  bool inRun = false;
  bool hasZone = false;
  bool hasNet = false;
  // The run being read is kept apart and stored when it ends: every address
  // of every message's control lines comes through here.
  int64_t value = 0;
  for (char c : rest) {
    if (c >= '0' && c <= '9') {
      if (!inRun) {
        ++count;
        inRun = true;
        value = 0;
      }
      // Past 2^31 - 1 the word reads as 0 however it goes on.
      if (value <= INT32_MAX) value = value * 10 + (c - '0');
    } else if (c == ':' || c == '/' || c == '.') {
      if (inRun && count <= 4) runs[count - 1] = value;
      inRun = false;
      hasZone = hasZone || c == ':';
      hasNet = hasNet || c == '/';
    } else {
      return false;
    }
  }
  if (inRun && count <= 4) runs[count - 1] = value;
  const auto field = [&](int i) {
    return runs[i] > INT32_MAX ? int16_t{0} : static_cast<int16_t>(static_cast<int32_t>(runs[i]));
  };

  // A zone and net without a node names no system: accepted, nothing taken.
  if (hasZone && !hasNet) return true;
  if (hasZone) {
    addr.Zone = field(0);
    addr.Net = field(1);
    addr.Node = field(2);
    addr.Point = field(3);
    named = ZoneField | NetField | NodeField | PointField;
  } else if (hasNet) {
    addr.Net = AddressField(ExtractWordView(1, rest, "/"));
    addr.Node = AddressField(ExtractWordView(2, rest, "./"));
    addr.Point = AddressField(ExtractWordView(3, rest, "./"));
    named = NetField | NodeField | PointField;
  } else if (rest[0] == '.') {
    addr.Point = AddressField(rest.substr(1));
    named = PointField;
  } else {
    addr.Node = AddressField(ExtractWordView(1, rest, "."));
    addr.Point = AddressField(ExtractWordView(2, rest, "."));
    named = NodeField | PointField;
  }
  return true;
}

namespace {

// The fields in decimal, each behind its separator (none before the first):
// one text made at once, where joined pieces made one per piece.
char* JoinFields(char* text, std::initializer_list<int16_t> fields, const char* separators) {
  char* at = text;
  for (int16_t field : fields) {
    if (at != text) *at++ = *separators++;
    at = std::to_chars(at, text + AddressTextRoom, field).ptr;
  }
  return at;
}

}  // namespace

char* FormatAddress3DAt(char* text, const FidoAddress& addr) {
  return JoinFields(text, {addr.Zone, addr.Net, addr.Node}, ":/");
}

char* FormatAddress4DAt(char* text, const FidoAddress& addr) {
  return JoinFields(text, {addr.Zone, addr.Net, addr.Node, addr.Point}, ":/.");
}

std::string FormatAddress3D(const FidoAddress& addr) {
  char text[AddressTextRoom];
  return std::string(text, FormatAddress3DAt(text, addr));
}

std::string FormatAddress4D(const FidoAddress& addr) {
  char text[AddressTextRoom];
  return std::string(text, FormatAddress4DAt(text, addr));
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
