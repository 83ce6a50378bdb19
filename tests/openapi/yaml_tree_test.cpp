/*
 * Runs each table case through parse_yaml_document and compares either the compact JSON text of
 * the result or the start of the error with the case's expect string. A leading "!" in expect
 * selects the failure branch. Generated inputs probe the parser's limits: an alias bomb, and flow
 * sequences nested 200 and 100 deep. Two further tests use YamlReadStats to count nodes copied for
 * aliases, and parse numbers under a comma-decimal LC_NUMERIC.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "model/json_write.hpp"
#include "openapi/yaml_tree.hpp"

namespace sorvel {
namespace {

// One parameterized case; label only names the case in failure messages.
struct YamlCase {
  std::string label;
  std::string text;
  std::string expect;  // compact JSON, or "!" + the start of the error
};

class YamlTree : public ::testing::TestWithParam<YamlCase> {};

// When expect is just "!", substr(1) is empty, so any error at all passes; the deep-nesting case
// relies on this.
TEST_P(YamlTree, Reads) {
  const YamlCase& c = GetParam();
  auto value = parse_yaml_document(c.text);
  if (c.expect.starts_with("!")) {
    // The streamed message is evaluated only when the assertion fails, which is exactly when a
    // value exists, so dereferencing it there prints the unexpected document.
    ASSERT_FALSE(value.has_value()) << c.label << ": " << json_to_compact_text(*value);
    EXPECT_TRUE(value.error().starts_with(c.expect.substr(1))) << c.label << ": " << value.error();
  } else {
    ASSERT_TRUE(value.has_value()) << c.label << ": " << value.error();
    EXPECT_EQ(json_to_compact_text(*value), c.expect) << c.label;
  }
}

// A "billion laughs" document: each level names the one above nine times.
std::string alias_bomb() {
  std::string text = "a0: &a0 [x, x, x, x, x, x, x, x, x]\n";
  // Each pass adds a line such as a1: &a1 [*a0, ...] with nine aliases, one before the inner loop
  // and eight from it. a0 holds 9 scalars and a_n holds 9^(n+1), so a9 expands to 9^10 =
  // 3,486,784,401 scalars.
  for (int i = 1; i < 10; ++i) {
    std::string prev = "*a" + std::to_string(i - 1);
    text += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [" + prev;
    for (int j = 1; j < 9; ++j) text += ", " + prev;
    text += "]\n";
  }
  return text;
}

// For example, 3 gives [[[]]], which is also the compact JSON expected back when that depth is
// accepted.
std::string deep_lists(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Numbers keep their written spelling (1.10, 2E+3, 1e3), except that a leading "+" is dropped and
// a bare leading dot gains a 0. Hex and octal become decimal (0x1F is 31, 0o17 is 15), while yes
// and .inf stay strings. Keys become strings, so ~ gives "null". A repeated key's later value
// takes the first key's place. "<<" is an ordinary key, not a merge.
INSTANTIATE_TEST_SUITE_P(
    Cases, YamlTree,
    ::testing::Values(
        YamlCase{"mapping keeps order", "z: 1\na: 2\nm: 3\n", R"({"z":1,"a":2,"m":3})"},
        YamlCase{"nested", "openapi: 3.0.0\ninfo:\n  title: Pets\npaths:\n  /pets:\n    get: {}\n",
                 R"({"openapi":"3.0.0","info":{"title":"Pets"},"paths":{"/pets":{"get":{}}}})"},
        YamlCase{"scalars by the core schema",
                 "a: ~\nb: null\nc: true\nd: False\ne: 12\nf: -7\ng: 2.5\nh: 1e3\ni: 0x1F\nj: 0o17\nk: yes\nl: .inf\nm:\n",
                 R"({"a":null,"b":null,"c":true,"d":false,"e":12,"f":-7,"g":2.5,"h":1e3,"i":31,"j":15,"k":"yes","l":".inf","m":null})"},
        YamlCase{"numbers keep their spelling", "a: 1.10\nb: 2E+3\nc: 2.0\nd: 0.5\ne: +1.5\nf: .5\n",
                 R"({"a":1.10,"b":2E+3,"c":2.0,"d":0.5,"e":1.5,"f":0.5})"},
        YamlCase{"quoted scalars are text", "a: '12'\nb: \"true\"\nc: \"null\"\n", R"({"a":"12","b":"true","c":"null"})"},
        YamlCase{"version numbers", "swagger: '2.0'\nopenapi: 3.1.0\nv: 2.0\n", R"({"swagger":"2.0","openapi":"3.1.0","v":2.0})"},
        YamlCase{"big integer", "n: 18446744073709551615\n", R"({"n":18446744073709551615})"},
        YamlCase{"block scalar", "d: |\n  line 1\n  line 2\n", R"({"d":"line 1\nline 2\n"})"},
        YamlCase{"explicit tags", "a: !!str 12\nb: !!int '7'\nc: !custom x\n", R"({"a":"12","b":7,"c":"x"})"},
        YamlCase{"sequences", "- 1\n- [a, b]\n- {k: v}\n", R"([1,["a","b"],{"k":"v"}])"},
        YamlCase{"keys are text", "1: a\ntrue: b\n~: c\n", R"({"1":"a","true":"b","null":"c"})"},
        YamlCase{"repeated key keeps first place", "a: 1\nb: 2\na: 3\n", R"({"a":3,"b":2})"},
        YamlCase{"alias copies the anchored node", "base: &b {x: 1, y: [2]}\nother: *b\n",
                 R"({"base":{"x":1,"y":[2]},"other":{"x":1,"y":[2]}})"},
        YamlCase{"alias into a closed branch", "a: {b: [x, &n {c: 1}]}\nd: *n\n",
                 R"({"a":{"b":["x",{"c":1}]},"d":{"c":1}})"},
        YamlCase{"aliases beside their anchors", "l: [&s 5, *s, &t {k: v}, *t]\n", R"({"l":[5,5,{"k":"v"},{"k":"v"}]})"},
        YamlCase{"alias of a repeated key's value", "m: {a: 1, b: &x [2], a: 3}\nn: *x\n",
                 R"({"m":{"a":3,"b":[2]},"n":[2]})"},
        YamlCase{"nested anchors", "a: &o {i: &i {v: 1}}\nb: *i\nc: *o\n",
                 R"({"a":{"i":{"v":1}},"b":{"v":1},"c":{"i":{"v":1}}})"},
        YamlCase{"alias inside its own anchor is a cycle", "a: &x [1, *x]\n", "!YAML alias at line 1, column 11 refers to a node that contains it (a cycle)"},
        YamlCase{"alias inside its own mapping is a cycle", "a: &x\n  b: 1\n  c: *x\n",
                 "!YAML alias at line 3, column 6 refers to a node that contains it (a cycle)"},
        YamlCase{"merge key kept as a key", "a: &a {x: 1}\nb:\n  <<: *a\n", R"({"a":{"x":1},"b":{"<<":{"x":1}}})"},
        YamlCase{"plain scalar document", "just some words", R"("just some words")"},
        YamlCase{"json text", R"({"a": [1, 2.0, "x"]})", R"({"a":[1,2.0,"x"]})"},
        YamlCase{"document markers", "---\na: 1\n...\n", R"({"a":1})"},
        YamlCase{"empty stream", "", "!empty YAML document"},
        YamlCase{"comments only", "# nothing\n", "!empty YAML document"},
        YamlCase{"two documents", "a: 1\n---\nb: 2\n", "!more than one YAML document"},
        YamlCase{"syntax error", "a: [1, 2\nb: 3\n", "!yaml-cpp: error"},
        YamlCase{"bad indentation", "a:\n  b: 1\n c: 2\n", "!yaml-cpp: error"},
        YamlCase{"alias bomb refused", alias_bomb(), "!YAML document too large"},
        YamlCase{"deep nesting refused", deep_lists(200), "!"},
        YamlCase{"nesting within the limit", deep_lists(100), deep_lists(100)}));

// Anchors on every level of a wide tree: nothing is copied until an alias
// asks for it, and then exactly the aliased node.
TEST(YamlAnchors, CopiedOnlyOnUse) {
  // Each of the 59 levels adds 20 scalar pairs and a key n anchored &r1 to &r59, whose value is
  // the next level's mapping; the innermost mapping holds only end: true.
  std::string text = "root: &r0\n";
  std::string indent = "  ";
  for (int level = 1; level < 60; ++level) {
    for (int i = 0; i < 20; ++i) text += indent + "k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
    text += indent + "n: &r" + std::to_string(level) + "\n";
    indent += "  ";
  }
  text += indent + "end: true\n";
  // The text has anchors but no alias, so the parse must copy nothing.
  YamlReadStats unused;
  auto plain = parse_yaml_document(text, &unused);
  ASSERT_TRUE(plain.has_value()) << plain.error();
  EXPECT_EQ(unused.copied_nodes, 0u);

  YamlReadStats used;
  // *r58 names the level-58 mapping, whose n holds the innermost {end: true}.
  auto aliased = parse_yaml_document(text + "copy: *r58\n", &used);
  ASSERT_TRUE(aliased.has_value()) << aliased.error();
  EXPECT_EQ(used.copied_nodes, 45u);  // the mapping, its 21 keys and values, the innermost mapping with its pair
  EXPECT_EQ(used.nodes, unused.nodes + 1 + used.copied_nodes);  // the key "copy" too
  // Reaching {end: true} through the copy's n confirms that the alias resolved to the level-58
  // node.
  EXPECT_EQ(aliased->at("copy").at("n"), nlohmann::ordered_json::parse(R"({"end":true})"));
}

// The desktop app runs in the user's locale; a comma-decimal one must not
// turn 1.5 into 1.
TEST(YamlNumbers, ReadWithADotInACommaDecimalLocale) {
  // mkdtemp fills in the XXXXXX in place, so afterwards the array holds the created folder's name.
  char dir_template[] = "/tmp/sorvel-locale-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  // localedef compiles a de_DE locale into the scratch folder, and LOCPATH makes setlocale look
  // there, so locales installed system-wide are not needed.
  const std::string make = "localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
  const bool made = std::system(make.c_str()) == 0;
  ::setenv("LOCPATH", dir.c_str(), 1);
  // Only LC_NUMERIC is switched, the category that decides which decimal point C number
  // conversions expect.
  const bool switched = made && std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  if (switched) {
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
    auto value = parse_yaml_document("a: .5\nb: +1.5\nc: -0.25\nd: 1.10\ne: 2.5e3\n");
    // The locale returns to C before any assertion can return early, so a failed parse cannot
    // leave later tests in the German locale.
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_TRUE(value.has_value()) << value.error();
    // As in the plain cases, .5 and +1.5 are normalized, while 1.10 and 2.5e3 keep their spelling.
    EXPECT_EQ(json_to_compact_text(*value), R"({"a":0.5,"b":1.5,"c":-0.25,"d":1.10,"e":2.5e3})");
  }
  ::unsetenv("LOCPATH");
  std::filesystem::remove_all(dir);
  // The skip comes after cleanup, so LOCPATH and the scratch folder are removed in both outcomes.
  if (!switched) GTEST_SKIP() << "no de_DE locale could be made (the locales package is missing)";
}

}  // namespace
}  // namespace sorvel
