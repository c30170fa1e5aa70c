// FidoNet 4D addresses: the record, the one text parser, the text forms and
// the three-way comparison.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qf {

struct FidoAddress {
  int16_t Zone = 0;
  int16_t Net = 0;
  int16_t Node = 0;
  int16_t Point = 0;

  bool operator==(const FidoAddress&) const = default;
};

inline constexpr FidoAddress NullAddress{};

// Zone a message base uses when a message carries none.
inline constexpr int16_t DefaultZone = 2;

void ClearAddress(FidoAddress& addr);

// Writes only the fields the text names; every other field keeps its value.
// False (and addr unchanged) for an empty text, a bare domain, or any
// character other than digits, '.', '/' and ':' before the '@'.
bool ParseAddress(std::string_view text, FidoAddress& addr);

// The fields of an address, as bits.
inline constexpr uint8_t ZoneField = 1;
inline constexpr uint8_t NetField = 2;
inline constexpr uint8_t NodeField = 4;
inline constexpr uint8_t PointField = 8;

// ParseAddress, telling which fields the text named (none when it answers
// false): what the text does to an address is the same whatever the address
// held before.
bool ParseAddress(std::string_view text, FidoAddress& addr, uint8_t& named);

std::string FormatAddress3D(const FidoAddress& addr);  // zone:net/node
std::string FormatAddress4D(const FidoAddress& addr);  // zone:net/node.point
// The same texts written at text, which has room for AddressTextRoom
// bytes; they answer where the text ends. A copy of every message writes
// its addresses so, without a string for each.
inline constexpr size_t AddressTextRoom = 32;
char* FormatAddress3DAt(char* text, const FidoAddress& addr);
char* FormatAddress4DAt(char* text, const FidoAddress& addr);
std::string FormatAddress(const FidoAddress& addr);    // 4D unless the point is 0

// -1, 0 or 1, comparing zone, net, node, point as signed 16-bit numbers.
int32_t CompareAddress(const FidoAddress& a, const FidoAddress& b);

}  // namespace qf
