/*
 * Checks the JSON helpers. parse_json_document accepts exactly one document within a nesting
 * limit, and eval_json_path walks a dotted or bracketed path from the root to a value or to null.
 * json_value_text renders a value as compact text, or as nothing. The EvalJsonPath tables share
 * one document full of awkward keys, and each case renders whatever the path finds.
 */
#include "env/json_path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sorvel {
namespace {

// Keys holding dots, brackets, quotes, a backslash, a space or nothing at all can only be reached
// through quoted bracket segments. "constructor" and "__proto__" are own keys here, unlike
// toString.
const char* const kBody = R"({
  "data": {"items": [{"id": 7, "name": "first"}, {"id": 8}]},
  "ok": true,
  "n": null,
  "price": 1.0,
  "big": 18446744073709551615,
  "text": "a \"quoted\" line\nnext",
  "a.b": {"c[d]": "dotted"},
  "it's": {"say \"hi\"": "escaped"},
  "back\\slash": "bs",
  "": {"": "empty keys"},
  "constructor": "own ctor",
  "__proto__": {"polluted": "own proto"},
  "list": [10, 20, 30],
  "sp ace": "spaced key"
})";

// Bracket indexes may carry a sign and white space, and a negative one counts from the end, so -2
// of two items is item 0 and -3 misses. A dotted index may start with '+' but not with '-'. A
// single trailing dot adds no step, while two dots in a row name the empty key, and a name may
// follow a bracket without a dot.
TEST(EvalJsonPath, Table) {
  const auto root = parse_json_document(kBody);
  ASSERT_TRUE(root.has_value());
  struct Case {
    std::string_view path;
    std::optional<std::string> want;
  } cases[] = {
      {"$.data.items[0].id", "7"},
      {"data.items[-1].id", "8"},
      {"$.data.items.1.id", "8"},
      {"$.data.items.+1.id", "8"},
      {"$['data'][\"items\"][ 0 ]", R"({"id":7,"name":"first"})"},
      {"$.ok", "true"},
      {"$.n", std::nullopt},
      {"$.price", "1.0"},
      {"$.data.items[2]", std::nullopt},
      {"$.data.items[-3]", std::nullopt},
      {"$.data.items[-2].id", "7"},
      {"$.data.items[-0].id", "7"},
      {"$.data.items[+1].id", "8"},
      {"$.data.items[\t1 ].id", "8"},
      {"$.data[0]", std::nullopt},          // index on an object
      {"$.list['0']", std::nullopt},        // quoted key on an array
      {"$.data.items.-1", std::nullopt},
      {"$.data.items.+", std::nullopt},
      {"$.data.items.2", std::nullopt},
      {"$.list[]", std::nullopt},
      {"$.list[+]", std::nullopt},
      {"$.list[-]", std::nullopt},
      {"$.list[1x]", std::nullopt},
      {"$.list[99999999999999999999]", std::nullopt},
      {"$.list[-9223372036854775808]", std::nullopt},
      {"$.list[1", std::nullopt},
      {"$.list[1]", "20"},
      {"list[2]", "30"},
      {"$.list.", R"([10,20,30])"},
      {"$.data.items[0]name", "first"},
      {"$.text", "a \"quoted\" line\nnext"},
      {"$.big", "18446744073709551615"},
      {"$.a.b", std::nullopt},
      {"$['a.b']['c[d]']", "dotted"},
      {"$[\"it's\"]['say \"hi\"']", "escaped"},
      {"$['it\\'s'][\"say \\\"hi\\\"\"]", "escaped"},
      {"$['back\\\\slash']", "bs"},
      {"$['unterminated]", std::nullopt},
      {"$['ok'x]", std::nullopt},
      {"$['ok' ]", "true"},
      {"$['ok\\", std::nullopt},
      {"$..", R"({"":"empty keys"})"},  // two dots: the empty name
      {"$[''][\"\"]", "empty keys"},
      {"$.constructor", "own ctor"},
      {"$.__proto__.polluted", "own proto"},
      {"$.toString", std::nullopt},
      {"$.hasOwnProperty", std::nullopt},
      {"$.sp ace", "spaced key"},          // names are not trimmed
      {"$.OK", std::nullopt},              // keys are case-sensitive
      {"$.ok.x", std::nullopt},
      {"$.text[0]", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto* found = eval_json_path(*root, c.path);
    // A path that finds nothing and a found value with no text both compare as nullopt, so "$.n"
    // does not tell them apart.
    const std::optional<std::string> got = found ? json_value_text(*found) : std::nullopt;
    EXPECT_EQ(got, c.want) << c.path;
  }
}

TEST(EvalJsonPath, RootPaths) {
  const auto root = parse_json_document(R"({"b": [1, {"x": null}], "a": "é"})");
  ASSERT_TRUE(root.has_value());
  // All four spellings name the root. The text keeps the document's key order, "b" before "a", and
  // leaves the non-ASCII character unescaped.
  for (std::string_view path : {"$", ".", "$.", ""}) {
    const auto* found = eval_json_path(*root, path);
    ASSERT_NE(found, nullptr) << path;
    EXPECT_EQ(json_value_text(*found), R"({"b":[1,{"x":null}],"a":"é"})") << path;
  }
}

TEST(ParseJsonDocument, Table) {
  auto nest = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  struct Case {
    std::string label;
    std::string text;
    bool parses;
  } cases[] = {
      {"object", R"({"a":1})", true},
      {"scalar", "42", true},
      {"surrounding JSON white space", " \r\n\t{\"a\":1}\n ", true},
      {"trailing text", R"({"a":1} x)", false},
      {"two documents", "1 2", false},
      {"empty", "", false},
      {"not JSON", "hello", false},
      {"127 levels", nest(kMaxJsonNesting), true},
      {"128 levels", nest(kMaxJsonNesting + 1), false},
      {"very deep", nest(100000), false},
      {"lone surrogate", R"(["\ud800"])", false},
      {"number out of range", "[1e400]", false},
  };
  // kMaxJsonNesting levels of arrays parse and one more level fails, and 100000 levels must fail
  // as well. A lone surrogate escape and a number beyond the double range are also rejected.
  for (const auto& c : cases) EXPECT_EQ(parse_json_document(c.text).has_value(), c.parses) << c.label;
}

TEST(ParseJsonDocument, RepeatedKeyKeepsFirstPlaceLastValue) {
  const auto v = parse_json_document(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(v.has_value());
  // The first place and the last value: "a" stays ahead of "b" but holds 3.
  EXPECT_EQ(v->dump(), R"({"a":3,"b":2})");
}

TEST(JsonValueText, Numbers) {
  struct Case {
    std::string_view json;
    std::string_view want;
  } cases[] = {
      {"42", "42"}, {"-7", "-7"}, {"1.0", "1.0"}, {"0.5", "0.5"},
      {"1e2", "100.0"}, {"-0.0", "-0.0"}, {"18446744073709551616", "1.8446744073709552e+19"},
  };
  // Integers print as integers, but a number written with a fraction or an exponent prints with a
  // decimal point, so 1e2 prints as "100.0". One past the largest uint64_t, 18446744073709551616,
  // prints as a double.
  for (const auto& c : cases) {
    const auto v = parse_json_document(c.json);
    ASSERT_TRUE(v.has_value()) << c.json;
    EXPECT_EQ(json_value_text(*v), std::string(c.want)) << c.json;
  }
}

}  // namespace
}  // namespace sorvel
