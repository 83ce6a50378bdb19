// Version texts as the update check reads and compares them.
#include <gtest/gtest.h>

#include "updater/version.hpp"

namespace sorvel {
namespace {

// As the cases show, surrounding whitespace and any leading "v" or "V" are dropped, the text is
// cut at the first "-" or "+", and only the first three dot pieces count. An empty piece, a piece
// holding another character such as "x" or "3 4", or one above 4294967295 reads as 0.
TEST(ParseVersion, ReadsLenientlyPieceByPiece) {
  struct Case {
    const char* text;
    VersionTriple expected;
  };
  const Case cases[] = {
      {"0.5.0", {0, 5, 0}},           {"  v0.6.0 ", {0, 6, 0}},      {"vV1.2", {1, 2, 0}},
      {"0.5.0-beta", {0, 5, 0}},      {"0.5.0+7", {0, 5, 0}},        {"0.5.0.9", {0, 5, 0}},
      {"0.5.1-rc1", {0, 5, 1}},       {"1", {1, 0, 0}},              {"0.5.x", {0, 5, 0}},
      {"4294967296.9.9", {0, 9, 9}},  {"4294967295.0.1", {4294967295u, 0, 1}},
      {"", {0, 0, 0}},                {"+1.2.3", {0, 0, 0}} /* cut at the "+" */, {"1.+2.3", {1, 0, 0}},       {"1..3", {1, 0, 3}},
      {"1.-2.3", {1, 0, 0}},          {" 2.0.0\t", {2, 0, 0}},       {"1.2.3 4", {1, 2, 0}},
  };
  for (const Case& c : cases) {
    VersionTriple v = parse_version(c.text);
    EXPECT_EQ(v, c.expected) << '"' << c.text << "\" gave " << v.major << '.' << v.minor << '.' << v.patch;
  }
}

// Pieces compare as numbers, so 0.10.0 is newer than 0.5.0.
TEST(ParseVersion, ComparesMajorThenMinorThenPatch) {
  const VersionTriple current = parse_version("0.5.0");
  struct Case {
    const char* text;
    bool newer;
  };
  const Case cases[] = {{"0.5.0-beta", false}, {"0.5.0+7", false}, {"0.5.0.9", false}, {"0.5.1-rc1", true},
                        {"1", true},           {"0.5.x", false},   {"4294967296.9.9", true},
                        {"0.4.99", false},     {"", false},        {"0.10.0", true},  {"v0.6.0", true}};
  for (const Case& c : cases) EXPECT_EQ(parse_version(c.text) > current, c.newer) << c.text;
  // 4294967296.9.9 reads as 0.9.9, and its minor 9 is below 10, so it is not newer than 0.10.0,
  // though it is newer than 0.5.0.
  EXPECT_FALSE(parse_version("4294967296.9.9") > parse_version("0.10.0")) << "an unreadable piece reads as 0";
}

}  // namespace
}  // namespace sorvel
