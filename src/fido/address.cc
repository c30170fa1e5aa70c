#include "fido/address.h"

#include <array>
#include <string_view>

#include "fido/text.h"

namespace qf {

namespace {

// A number word of an address: decimal, 0 when empty or malformed, kept by
// its low 16 bits (65535 reads back as -1).
int16_t AddressField(const std::string& word) { return static_cast<int16_t>(ParseDecimal(word)); }

// The first four words of the text as ExtractWord finds them one by one
// (runs of delimiters between them), in one pass.
std::array<std::string, 4> FirstWords(const std::string& text, std::string_view delimiters) {
  // A plain scan: find asks memchr about the set for every byte.
  const auto isDelimiter = [&](char c) {
    for (char d : delimiters) {
      if (c == d) return true;
    }
    return false;
  };
  std::array<std::string, 4> words;
  size_t pos = 0;
  for (std::string& word : words) {
    while (pos < text.size() && isDelimiter(text[pos])) ++pos;
    const size_t start = pos;
    while (pos < text.size() && !isDelimiter(text[pos])) ++pos;
    word.assign(text, start, pos - start);
  }
  return words;
}

}  // namespace

void ClearAddress(FidoAddress& addr) { addr = NullAddress; }

bool ParseAddress(const std::string& text, FidoAddress& addr) {
  std::string rest = CutText(text, MaxStringLength);
  if (rest.empty()) return false;
  if (rest[0] == '/') rest.erase(0, 1);
  rest = rest.substr(0, rest.find('@'));
  if (rest.empty()) return false;
  for (char c : rest) {
    if ((c < '0' || c > '9') && c != '.' && c != '/' && c != ':') return false;
  }

  bool hasZone = rest.find(':') != std::string::npos;
  bool hasNet = rest.find('/') != std::string::npos;
  // A zone and net without a node names no system: accepted, nothing taken.
  if (hasZone && !hasNet) return true;
  if (hasZone) {
    const std::array<std::string, 4> words = FirstWords(rest, ":/.");
    addr.Zone = AddressField(words[0]);
    addr.Net = AddressField(words[1]);
    addr.Node = AddressField(words[2]);
    addr.Point = AddressField(words[3]);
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
