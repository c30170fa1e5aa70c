// Masks in routing rules: '*' (any run of characters) and '?' (one
// character) in names, '*' for whole parts of an address. A rule without them
// matches exactly, as a plain text or address. Names compare as folded texts
// (fido/folded_text.h): character by character, whatever their charsets.
#pragma once

#include <cstdint>
#include <string>

#include "fido/address.h"
#include "fido/charset.h"
#include "fido/folded_text.h"

namespace qf {

// Bits of AddressMask::AnyParts: the parts written as '*'.
inline constexpr uint8_t AnyZone = 1;
inline constexpr uint8_t AnyNet = 2;
inline constexpr uint8_t AnyNode = 4;
inline constexpr uint8_t AnyPoint = 8;

struct AddressMask {
  FidoAddress Address;   // the parts written as numbers; an "any" part holds 0
  uint8_t AnyParts = 0;  // 0 for an exact address
  bool operator==(const AddressMask&) const = default;
};

bool IsNameMask(const std::string& name);
// The whole name against the mask, character by character.
bool NameMatches(const FoldedText& mask, const FoldedText& name);
// The same for two texts in one charset.
bool NameMatches(const std::string& mask, const std::string& name,
                 Charset charset = Charset::Cp866);
// True only when every name that inner matches is matched by outer too (a
// mask counts as the set of names it matches). Answers false when unsure.
bool NameMaskCovers(const std::string& outer, const std::string& inner,
                    Charset charset = Charset::Cp866);

bool IsAddressMask(const std::string& text);
// A text with '*': each of zone, net, node and point is a number or '*'
// ("2:5020/*", "2:5020/1.*", "2:*", "*"); parts left out behind a '*' are
// any, a point left out behind a number is 0, and a text without a zone has
// zone 0 as a plain address has. False for anything else ("2:50*0/1",
// "**:1/2"), mask unchanged.
bool ParseAddressMask(const std::string& text, AddressMask& mask);
bool AddressMatches(const AddressMask& mask, const FidoAddress& address);
bool AddressMaskCovers(const AddressMask& outer, const AddressMask& inner);

}  // namespace qf
