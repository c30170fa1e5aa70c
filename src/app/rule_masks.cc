/*
 * Decides whether names and addresses fit masks, and whether one mask takes in everything another
 * does. Names are compared as folded texts, with a backtracking walk for matching and a table for
 * covering. Address masks are first parsed into numbers and a set of bits for the free parts;
 * matching and covering then go over the same table of four parts and look at a number just where
 * its bit is clear.
 */
#include "app/rule_masks.h"

#include <array>
#include <vector>

#include "fido/text.h"

namespace qf {
namespace {

// An empty text is no number, so "2:/1" is refused for its missing net.
bool IsDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// One part: "*" sets its bit; digits give the value; anything else fails.
bool ParsePart(const std::string& text, uint8_t bit, int16_t FidoAddress::*field,
               AddressMask& mask) {
  if (text == "*") {
    mask.AnyParts |= bit;
    return true;
  }
  // The limit is on length, not value: 00001 passes, 000001 does not.
  if (!IsDigits(text) || text.size() > 5) return false;
  mask.Address.*field = static_cast<int16_t>(ParseDecimal(text));
  return true;
}

struct PartSpec {
  uint8_t Bit;
  int16_t FidoAddress::*Field;
};

// AddressMatches and AddressMaskCovers compare what stands here; a part left out would be ignored
// by both.
constexpr std::array<PartSpec, 4> Parts = {{{AnyZone, &FidoAddress::Zone},
                                            {AnyNet, &FidoAddress::Net},
                                            {AnyNode, &FidoAddress::Node},
                                            {AnyPoint, &FidoAddress::Point}}};

}  // namespace

bool IsNameMask(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

bool NameMatches(const FoldedText& mask, const FoldedText& name) {
  // The classic walk that remembers the last '*' and lets it take one more
  // character on a mismatch: linear in practice, at most mask times name.
  size_t m = 0;
  size_t n = 0;
  size_t star = std::string::npos;
  size_t resume = 0;
  while (n < name.size()) {
    // A star in the mask must not pair with a star in the name here, or it would stand for that
    // one character only.
    if (m < mask.size() && (mask[m] == '?' || (mask[m] != '*' && mask[m] == name[n]))) {
      ++m;
      ++n;
    } else if (m < mask.size() && mask[m] == '*') {
      star = m++;
      resume = n;
    } else if (star != std::string::npos) {
      // Mask A*C on ABCC: C first pairs with the third character, the fourth finds the mask used
      // up, so the star widens to BC and C pairs again with the last.
      m = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  // What is left of the mask still needs a character: A? does not match A.
  return m == mask.size();
}

bool NameMatches(const std::string& mask, const std::string& name, Charset charset) {
  return NameMatches(FoldedText(mask, charset), FoldedText(name, charset));
}

// An example of the cautious false: ?* over *?, though both match every name of one character or
// more, because an outer ? never takes an inner star.
bool NameMaskCovers(const std::string& outerText, const std::string& innerText, Charset charset) {
  // covers[i][j]: outer from i takes every name inner from j matches. An
  // outer '*' takes any piece of inner, '?' any single character or '?', a
  // character only itself; an inner '*' needs an outer '*'.
  const FoldedText outer(outerText, charset);
  const FoldedText inner(innerText, charset);
  const size_t rows = outer.size() + 1;
  const size_t cols = inner.size() + 1;
  std::vector<char> covers(rows * cols, 0);
  auto at = [&](size_t i, size_t j) -> char& { return covers[i * cols + j]; };
  at(outer.size(), inner.size()) = 1;
  // Filled from the ends backwards, since a cell reads the next row and, for a star, the next
  // column.
  for (size_t i = outer.size(); i-- > 0;) {
    for (size_t j = inner.size() + 1; j-- > 0;) {
      if (outer[i] == '*') {
        at(i, j) = at(i + 1, j) || (j < inner.size() && at(i, j + 1));
      } else if (j < inner.size() && inner[j] != '*' &&
                 (outer[i] == '?' || (inner[j] != '?' && outer[i] == inner[j]))) {
        at(i, j) = at(i + 1, j + 1);
      }
    }
  }
  return at(0, 0) != 0;
}

bool IsAddressMask(const std::string& text) { return text.find('*') != std::string::npos; }

bool ParseAddressMask(const std::string& text, AddressMask& mask) {
  const std::string cut = CutText(text, MaxStringLength);
  const std::string written = cut.substr(0, cut.find('@'));
  if (written.find_first_not_of("0123456789*./:") != std::string::npos) return false;
  AddressMask parsed;
  if (written == "*") {
    parsed.AnyParts = AnyZone | AnyNet | AnyNode | AnyPoint;
    mask = parsed;
    return true;
  }
  std::string rest = written;
  const size_t colon = rest.find(':');
  if (colon != std::string::npos) {
    if (!ParsePart(rest.substr(0, colon), AnyZone, &FidoAddress::Zone, parsed)) return false;
    rest.erase(0, colon + 1);
  }
  if (rest == "*") {
    parsed.AnyParts |= AnyNet | AnyNode | AnyPoint;
    mask = parsed;
    return true;
  }
  const size_t slash = rest.find('/');
  if (slash == std::string::npos) return false;
  std::string node = rest.substr(slash + 1);
  std::string point;
  const size_t dot = node.find('.');
  if (dot != std::string::npos) {
    point = node.substr(dot + 1);
    node.erase(dot);
  }
  if (!ParsePart(rest.substr(0, slash), AnyNet, &FidoAddress::Net, parsed) ||
      !ParsePart(node, AnyNode, &FidoAddress::Node, parsed)) {
    return false;
  }
  // A written dot needs a point behind it, so "2:5020/1." is refused.
  if (dot != std::string::npos) {
    if (!ParsePart(point, AnyPoint, &FidoAddress::Point, parsed)) return false;
  } else if ((parsed.AnyParts & AnyNode) != 0) {
    // "2:5020/*" is every node of the net and their points too.
    parsed.AnyParts |= AnyPoint;
  }
  mask = parsed;
  return true;
}

bool AddressMatches(const AddressMask& mask, const FidoAddress& address) {
  for (const PartSpec& part : Parts) {
    if ((mask.AnyParts & part.Bit) == 0 && mask.Address.*part.Field != address.*part.Field) {
      return false;
    }
  }
  return true;
}

bool AddressMaskCovers(const AddressMask& outer, const AddressMask& inner) {
  for (const PartSpec& part : Parts) {
    if ((outer.AnyParts & part.Bit) != 0) continue;
    if ((inner.AnyParts & part.Bit) != 0 ||
        outer.Address.*part.Field != inner.Address.*part.Field) {
      return false;
    }
  }
  return true;
}

}  // namespace qf
