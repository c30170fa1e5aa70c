#include "fido/address.h"

#include <gtest/gtest.h>

namespace qf {
namespace {

struct ParseCase {
  const char* text;
  bool result;
  FidoAddress expected;
};

TEST(ParseAddressTest, WritesOnlyTheFieldsTheTextNames) {
  // The point is 7, not 0, so a reset point differs from an untouched one: "1:100/200" ends with
  // point 0, "1:100" keeps 7.
  const FidoAddress start{2, 300, 400, 7};
  // A true result does not mean the number fitted: "65535" gives node -1, its signed 16-bit
  // reading, and "99999999999" gives node 0. A false result leaves the address as it was.
  const ParseCase cases[] = {
      {"1:100/200.5@net", true, {1, 100, 200, 5}},
      {"1:100/200", true, {1, 100, 200, 0}},
      {"1:100/200@net", true, {1, 100, 200, 0}},
      {"/99", true, {2, 300, 99, 0}},
      {"345/6", true, {2, 345, 6, 0}},
      {"345/6.2", true, {2, 345, 6, 2}},
      {".3", true, {2, 300, 400, 3}},
      {".5.6", true, {2, 300, 400, 0}},
      {"77", true, {2, 300, 77, 0}},
      {"5.6", true, {2, 300, 5, 6}},
      {"1:100", true, start},
      {"1:2:3/4", true, {1, 2, 3, 4}},
      {"65535", true, {2, 300, -1, 0}},
      {"99999999999", true, {2, 300, 0, 0}},
      {"::1//2..3", true, {1, 2, 3, 0}},
      {" 1:100/200", false, start},
      {"1:100/200 ", false, start},
      {"1:100/2x0", false, start},
      {"@net", false, start},
      {"/", false, start},
      {"/@net", false, start},
      {"", false, start},
  };
  for (const ParseCase& c : cases) {
    FidoAddress addr = start;
    EXPECT_EQ(ParseAddress(c.text, addr), c.result) << c.text;
    EXPECT_EQ(addr, c.expected) << c.text << " gave " << FormatAddress4D(addr);
  }
}

TEST(FormatAddressTest, PrintsSignedFieldsAndThePointOnlyWhenSet) {
  struct {
    FidoAddress addr;
    const char* threeD;
    const char* fourD;
    const char* shortest;
  } cases[] = {
      {{1, 100, 200, 0}, "1:100/200", "1:100/200.0", "1:100/200"},
      {{1, 100, 200, 7}, "1:100/200", "1:100/200.7", "1:100/200.7"},
      {{2, 300, -1, 0}, "2:300/-1", "2:300/-1.0", "2:300/-1"},
      {NullAddress, "0:0/0", "0:0/0.0", "0:0/0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatAddress3D(c.addr), c.threeD);
    EXPECT_EQ(FormatAddress4D(c.addr), c.fourD);
    EXPECT_EQ(FormatAddress(c.addr), c.shortest);
  }
}

TEST(ParseAddressTest, ReadsTheZoneFormUpToTheDomainWhateverFollows) {
  const FidoAddress start{2, 300, 400, 7};
  const ParseCase cases[] = {
      {"1:2/3@any thing: at all", true, {1, 2, 3, 0}},
      {"1:2/3.4@", true, {1, 2, 3, 4}},
      {"3000000000:2/3", true, {0, 2, 3, 0}},
      {"1:2/3.2147483647", true, {1, 2, 3, -1}},
      {"1:2/3.2147483648", true, {1, 2, 3, 0}},
      {"1:32768/65536.65537", true, {1, -32768, 0, 1}},
      {"1:2/3.4.5", true, {1, 2, 3, 4}},
      {"1:2/3x@net", false, start},
      {"1:2/3 @net", false, start},
  };
  for (const ParseCase& c : cases) {
    FidoAddress addr = start;
    uint8_t named = 0;
    EXPECT_EQ(ParseAddress(c.text, addr, named), c.result) << c.text;
    EXPECT_EQ(addr, c.expected) << c.text << " gave " << FormatAddress4D(addr);
    EXPECT_EQ(named, c.result ? ZoneField | NetField | NodeField | PointField : 0) << c.text;
  }
}

TEST(FormatAddressTest, WritesFieldsOfEveryLength) {
  struct {
    FidoAddress addr;
    const char* fourD;
  } cases[] = {
      {{9, 10, 99, 100}, "9:10/99.100"},
      {{999, 1000, 9999, 10000}, "999:1000/9999.10000"},
      {{32767, -32768, -10, -9999}, "32767:-32768/-10.-9999"},
  };
  for (const auto& c : cases) {
    char text[AddressTextRoom];
    EXPECT_EQ(std::string(text, FormatAddress4DAt(text, c.addr)), c.fourD);
    EXPECT_EQ(FormatAddress4D(c.addr), c.fourD);
  }
}

TEST(ClearAddressTest, ZeroesEveryField) {
  FidoAddress addr{1, 2, 3, 4};
  ClearAddress(addr);
  EXPECT_EQ(addr, NullAddress);
}

// The first field that differs decides: zone 2 beats zone 1 although net, node and point are 1
// against 9. Node -1 sorts below 0, which an unsigned comparison would reverse.
TEST(CompareAddressTest, ComparesZoneNetNodePointAsSignedNumbers) {
  struct {
    FidoAddress a;
    FidoAddress b;
    int32_t result;
  } cases[] = {
      {{1, 1, 1, 0}, {1, 1, 1, 0}, 0},   {{1, 1, 1, 0}, {1, 1, 1, 1}, -1},
      {{1, 1, 1, 1}, {1, 1, 1, 0}, 1},   {{2, 1, 1, 1}, {1, 9, 9, 9}, 1},
      {{1, 2, 1, 1}, {1, 1, 9, 9}, 1},   {{1, 1, 2, 0}, {1, 1, 3, 0}, -1},
      {{1, 1, -1, 0}, {1, 1, 0, 0}, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareAddress(c.a, c.b), c.result)
        << FormatAddress4D(c.a) << " vs " << FormatAddress4D(c.b);
  }
}

}  // namespace
}  // namespace qf
