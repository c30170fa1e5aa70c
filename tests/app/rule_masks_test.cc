// Masks in rules as tables: a rule text against names or addresses, with the
// match expected.
#include "app/rule_masks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/config_text.h"

namespace qf {
namespace {

// A mask has to account for the whole name: "SYSOP" refuses "SYSOP " with its trailing space. A
// star may stand for nothing, so "JOHN*" takes "JOHN", while each question mark needs exactly one
// character.
TEST(NameMaskTest, MatchTable) {
  struct Case {
    std::string mask;
    std::string name;
    bool matches;
  };
  // The rows with several stars need a matcher that tries more than one split. In "A*B*C" the
  // final C must end the name, so "AXXBYYC" fits and "AXXBYYCB" does not; "BANANA" has three A's,
  // enough for "*A*A*A*" but not for a fourth.
  const std::vector<Case> cases = {
      {"SYSOP", "SYSOP", true},
      {"SYSOP", "SYSOP ", false},
      {"JOHN", "JOHN DOE", false},
      {"JOHN*", "JOHN DOE", true},
      {"JOHN*", "JOHN", true},
      {"*DOE", "JOHN DOE", true},
      {"*DOE", "JOHN DOES", false},
      {"J*N D*", "JOHN DOE", true},
      {"J?HN", "JOHN", true},
      {"J?HN", "JHN", false},
      {"J?HN", "JOOHN", false},
      {"???", "ABC", true},
      {"???", "AB", false},
      {"*", "", true},
      {"*", "ANYONE AT ALL", true},
      {"?*", "", false},
      {"A*B*C", "AXXBYYC", true},
      {"A*B*C", "AXXBYYCB", false},
      {"*A*A*A*", "BANANA", true},
      {"*A*A*A*A*", "BANANA", false},
      {"\x88\x82\x80\x8D*", "\x88\x82\x80\x8D \x8F\x85\x92\x90\x8E\x82", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameMatches(c.mask, c.name), c.matches) << c.mask << " / " << c.name;
  }
}

// Both sides are folded by the caller before the match, the second pair with bytes above 0x7F.
TEST(NameMaskTest, TheMessageNameIsUpperCasedLikeTheRule) {
  EXPECT_TRUE(NameMatches(UpperCaseText("sys*"), UpperCaseText("Sysop")));
  EXPECT_TRUE(NameMatches(UpperCaseText("\xa8\xa2*"), UpperCaseText("\xa8\xa2\xa0\xad")));
}

// One mask covers another when it takes every name the other can take. "SYS*" does not cover
// "SY*", which also takes "SYX", and "S*OP" does not cover "S*P", which also takes "SP".
TEST(NameMaskTest, CoverTable) {
  struct Case {
    std::string outer;
    std::string inner;
    bool covers;
  };
  const std::vector<Case> cases = {
      {"SYSOP", "SYSOP", true},  {"SYSOP", "SYSOPS", false}, {"*", "SYSOP", true},
      {"*", "S*P", true},        {"SYS*", "SYSOP", true},    {"SYS*", "SYS?P", true},
      {"SYS*", "SY*", false},    {"S?SOP", "SYSOP", true},   {"S?SOP", "S?SOP", true},
      {"SYSOP", "S?SOP", false}, {"S*P", "S*OP", true},      {"S*OP", "S*P", false},
      {"*OP", "SYS*", false},    {"A*", "*A", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameMaskCovers(c.outer, c.inner), c.covers) << c.outer << " over " << c.inner;
  }
}

TEST(AddressMaskTest, MatchTable) {
  struct Case {
    std::string mask;
    FidoAddress address;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"2:5020/*", {2, 5020, 1, 0}, true},
      {"2:5020/*", {2, 5020, 1, 7}, true},
      {"2:5020/*", {2, 5021, 1, 0}, false},
      {"2:5020/*", {1, 5020, 1, 0}, false},
      {"2:5020/1.*", {2, 5020, 1, 0}, true},
      {"2:5020/1.*", {2, 5020, 1, 42}, true},
      {"2:5020/1.*", {2, 5020, 2, 42}, false},
      {"2:*", {2, 1, 2, 3}, true},
      {"2:*", {3, 5020, 1, 0}, false},
      {"*", {1, 2, 3, 4}, true},
      {"*:5020/1", {3, 5020, 1, 0}, true},
      {"*:5020/1", {3, 5020, 1, 1}, false},
      {"2:*/1", {2, 77, 1, 0}, true},
      {"2:*/1", {2, 77, 2, 0}, false},
      {"2:5020/*.0", {2, 5020, 9, 0}, true},
      {"2:5020/*.0", {2, 5020, 9, 1}, false},
      {"2:5020/1.*@fidonet", {2, 5020, 1, 3}, true},
  };
  for (const Case& c : cases) {
    AddressMask mask;
    ASSERT_TRUE(ParseAddressMask(c.mask, mask)) << c.mask;
    EXPECT_EQ(AddressMatches(mask, c.address), c.matches) << c.mask;
  }
}

TEST(AddressMaskTest, TextsThatAreNoMask) {
  for (const std::string text :
       {"2:50*0/1", "**:1/2", "2:5020*", "2:5020/1*", "2:5020/1.2*", "2:5020", "2:*:1",
        "2:5020/*/1", "2:5020/1.*.1", "", "*x", "2:5020/1.", ":*", "2:/*", "2:5020/*,"}) {
    AddressMask mask;
    // The preset 99 shows that a failed parse leaves the caller's mask as it was.
    mask.AnyParts = 99;
    EXPECT_FALSE(ParseAddressMask(text, mask)) << text;
    EXPECT_EQ(mask.AnyParts, 99) << text;
  }
}

TEST(AddressMaskTest, WithoutAZoneTheZoneIsZeroAsInAPlainAddress) {
  AddressMask mask;
  ASSERT_TRUE(ParseAddressMask("5020/*", mask));
  EXPECT_EQ(mask.Address.Zone, 0);
  EXPECT_EQ(mask.AnyParts & AnyZone, 0);
}

TEST(AddressMaskTest, CoverTable) {
  struct Case {
    std::string outer;
    std::string inner;
    bool covers;
  };
  // "2:5020/1.0" cannot cover "2:5020/1.*", which also takes point 1.
  const std::vector<Case> cases = {
      {"2:*", "2:5020/*", true},
      {"2:5020/*", "2:5020/1.*", true},
      {"2:5020/1.*", "2:5020/*", false},
      {"2:5020/*", "2:5021/*", false},
      {"*", "1:2/3.4", true},
      {"2:5020/1.*", "2:5020/1.0", true},
      {"2:5020/1.0", "2:5020/1.*", false},
  };
  for (const Case& c : cases) {
    AddressMask outer;
    AddressMask inner;
    ASSERT_TRUE(ParseAddressMask(c.outer, outer) && ParseAddressMask(c.inner, inner));
    EXPECT_EQ(AddressMaskCovers(outer, inner), c.covers) << c.outer << " over " << c.inner;
  }
}

}  // namespace
}  // namespace qf
