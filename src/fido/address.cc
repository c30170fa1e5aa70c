#include "fido/address.h"

#include <climits>
#include <cstring>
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

// "00" to "99", for two digits a step.
constexpr char DigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// A field in decimal, signed as it is stored: its length is known first,
// so the digits go straight into place, two a step. A copy writes the
// addresses of every message it saves.
char* PutField(char* at, int16_t field) {
  auto value = static_cast<unsigned>(field);
  if (field < 0) {
    *at++ = '-';
    value = static_cast<unsigned>(-static_cast<int32_t>(field));
  }
  if (value < 10) {
    *at = static_cast<char>('0' + value);
    return at + 1;
  }
  const int length = value < 100 ? 2 : value < 1000 ? 3 : value < 10000 ? 4 : 5;
  char* const after = at + length;
  char* digit = after;
  while (value >= 100) {
    const unsigned pair = value % 100;
    value /= 100;
    digit -= 2;
    std::memcpy(digit, DigitPairs + 2 * pair, 2);
  }
  if (value >= 10) {
    std::memcpy(digit - 2, DigitPairs + 2 * value, 2);
  } else {
    digit[-1] = static_cast<char>('0' + value);
  }
  return after;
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
  // One pass ends at the '@', checks the bytes, notes the separators and
  // reads the first four runs of digits, which are the words where a zone is
  // named (every byte that is no digit parts words there). Each run is read
  // in a loop of its own: every address of every message's control lines
  // comes through here, and a test of every byte for all its kinds cost
  // more than the address.
  const char* const begin = rest.data();
  const char* const end = begin + rest.size();
  const char* at = begin;
  int64_t runs[4] = {};
  int count = 0;
  bool hasZone = false;
  bool hasNet = false;
  while (at != end) {
    unsigned digit = static_cast<unsigned char>(*at) - unsigned{'0'};
    if (digit < 10) {
      int64_t value = digit;
      while (++at != end && (digit = static_cast<unsigned char>(*at) - unsigned{'0'}) < 10) {
        // Past 2^31 - 1 the word reads as 0 however it goes on.
        if (value <= INT32_MAX) value = value * 10 + digit;
      }
      if (count < 4) runs[count] = value;
      ++count;
      continue;
    }
    const char c = *at;
    if (c == '@') break;
    if (c == ':') {
      hasZone = true;
    } else if (c == '/') {
      hasNet = true;
    } else if (c != '.') {
      return false;
    }
    ++at;
  }
  rest = std::string_view(begin, static_cast<size_t>(at - begin));
  if (rest.empty()) return false;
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

char* FormatAddress3DAt(char* text, const FidoAddress& addr) {
  char* at = PutField(text, addr.Zone);
  *at++ = ':';
  at = PutField(at, addr.Net);
  *at++ = '/';
  return PutField(at, addr.Node);
}

char* FormatAddress4DAt(char* text, const FidoAddress& addr) {
  char* at = FormatAddress3DAt(text, addr);
  *at++ = '.';
  return PutField(at, addr.Point);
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
