#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "model/json_write.hpp"
#include "openapi/schema_example.hpp"

namespace sorvel {
namespace {

using Json = nlohmann::ordered_json;

Json parse(const std::string& text) { return Json::parse(text); }
std::string compact(const Json& value) { return json_to_compact_text(value); }

struct ExampleCase {
  std::string label;
  std::string root;    // the document; "schema" is looked up in it
  std::string expect;  // compact JSON of the example
};

class SchemaExample : public ::testing::TestWithParam<ExampleCase> {};

TEST_P(SchemaExample, FromSchema) {
  const ExampleCase& c = GetParam();
  Json root = parse(c.root);
  RefGuard guard;
  Json value = schema_example_value(root, root["schema"], guard, 0);
  EXPECT_EQ(compact(value), c.expect) << c.label;
  EXPECT_TRUE(guard.empty()) << c.label;
}

// Objects nested eight levels deep, an integer at the bottom.
std::string nested_objects(int levels) {
  std::string text = R"({"type":"integer"})";
  for (int i = 0; i < levels; ++i) text = R"({"type":"object","properties":{"a":)" + text + "}}";
  return R"({"schema":)" + text + "}";
}
const std::string nested8 = nested_objects(8);

INSTANTIATE_TEST_SUITE_P(
    Cases, SchemaExample,
    ::testing::Values(
        ExampleCase{"integer", R"({"schema":{"type":"integer"}})", "1"},
        ExampleCase{"number", R"({"schema":{"type":"number"}})", "1.0"},
        ExampleCase{"boolean", R"({"schema":{"type":"boolean"}})", "true"},
        ExampleCase{"plain string", R"({"schema":{"type":"string"}})", R"("string")"},
        ExampleCase{"unknown format", R"({"schema":{"type":"string","format":"ipv4"}})", R"("string")"},
        ExampleCase{"uri", R"({"schema":{"type":"string","format":"uri"}})", R"("https://example.com/resource")"},
        ExampleCase{"url", R"({"schema":{"type":"string","format":"url"}})", R"("https://example.com/resource")"},
        ExampleCase{"uuid", R"({"schema":{"type":"string","format":"uuid"}})",
                    R"("00000000-0000-4000-8000-000000000001")"},
        ExampleCase{"date", R"({"schema":{"type":"string","format":"date"}})", R"("2026-01-01")"},
        ExampleCase{"date-time", R"({"schema":{"type":"string","format":"date-time"}})",
                    R"("2026-01-01T00:00:00Z")"},
        ExampleCase{"email", R"({"schema":{"type":"string","format":"email"}})", R"("user@example.com")"},
        ExampleCase{"password", R"({"schema":{"type":"string","format":"password"}})",
                    "\"\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\""},
        ExampleCase{"no type", R"({"schema":{"description":"x"}})", R"("")"},
        ExampleCase{"unknown type", R"({"schema":{"type":"file"}})", R"("")"},
        ExampleCase{"not an object", R"({"schema":42})", R"("")"},
        ExampleCase{"array without items", R"({"schema":{"type":"array"}})", "[]"},
        ExampleCase{"array of integers", R"({"schema":{"type":"array","items":{"type":"integer"}}})", "[1]"},
        ExampleCase{"string with properties", R"({"schema":{"type":"string","properties":{"a":{"type":"boolean"}}}})",
                    R"({"a":true})"},
        ExampleCase{"object without properties", R"({"schema":{"type":"object"}})", "{}"},
        ExampleCase{"example wins", R"({"schema":{"type":"integer","example":7,"default":5}})", "7"},
        ExampleCase{"default", R"({"schema":{"type":"integer","default":5}})", "5"},
        ExampleCase{"null example blocks default", R"({"schema":{"type":"integer","example":null,"default":5}})",
                    "1"},
        ExampleCase{"null default ignored", R"({"schema":{"type":"boolean","default":null}})", "true"},
        ExampleCase{"enum first non-null", R"({"schema":{"enum":[null,"x","y"]}})", R"("x")"},
        ExampleCase{"enum of nulls", R"({"schema":{"enum":[null],"type":"integer"}})", "1"},
        ExampleCase{"type list", R"({"schema":{"type":["null","integer"]}})", "1"},
        ExampleCase{"type list with empty text", R"({"schema":{"type":["null","","integer"]}})", R"("")"},
        ExampleCase{"type list skips non-texts", R"({"schema":{"type":[3,"boolean"]}})", "true"},
        ExampleCase{"oneOf skips null type",
                    R"({"schema":{"oneOf":[{"type":"null"},{"type":"string","format":"uuid"}]}})",
                    R"("00000000-0000-4000-8000-000000000001")"},
        ExampleCase{"oneOf hides anyOf", R"({"schema":{"oneOf":[{"type":"null"}],"anyOf":[{"type":"integer"}],"type":"boolean"}})",
                    "true"},
        ExampleCase{"anyOf", R"({"schema":{"anyOf":[{"type":"integer"},{"type":"string"}]}})", "1"},
        ExampleCase{"allOf merges in order",
                    R"({"schema":{"allOf":[{"properties":{"a":{"type":"integer"}}},{"properties":{"b":{"type":"boolean"}}}]}})",
                    R"({"a":1,"b":true})"},
        ExampleCase{"allOf later value keeps first place",
                    R"({"schema":{"allOf":[{"properties":{"a":{"type":"integer"},"b":{"type":"integer"}}},{"properties":{"a":{"type":"boolean"}}}]}})",
                    R"({"a":true,"b":1})"},
        ExampleCase{"allOf of non-objects goes on", R"({"schema":{"allOf":[{"type":"integer"}],"type":"boolean"}})",
                    "true"},
        ExampleCase{"ref", R"({"schema":{"$ref":"#/defs/Pet"},"defs":{"Pet":{"properties":{"id":{"type":"integer"}}}}})",
                    R"({"id":1})"},
        ExampleCase{"ref ignores siblings", R"({"schema":{"$ref":"#/defs/N","example":5},"defs":{"N":{"type":"boolean"}}})",
                    "true"},
        ExampleCase{"ref into another file", R"({"schema":{"$ref":"other.yaml#/Pet"}})", "{}"},
        ExampleCase{"ref leading nowhere", R"({"schema":{"$ref":"#/nowhere"}})", "{}"},
        ExampleCase{"ref not a text is ignored", R"({"schema":{"$ref":5,"type":"integer"}})", "1"},
        ExampleCase{"self cycle",
                    R"({"schema":{"$ref":"#/defs/Node"},"defs":{"Node":{"type":"object","properties":{"value":{"type":"integer"},"child":{"$ref":"#/defs/Node"}}}}})",
                    R"({"value":1,"child":{}})"},
        ExampleCase{"two siblings with the same ref",
                    R"({"schema":{"properties":{"a":{"$ref":"#/defs/P"},"b":{"$ref":"#/defs/P"}}},"defs":{"P":{"properties":{"x":{"type":"integer"}}}}})",
                    R"({"a":{"x":1},"b":{"x":1}})"},
        ExampleCase{"mutual cycle",
                    R"({"schema":{"$ref":"#/defs/A"},"defs":{"A":{"properties":{"b":{"$ref":"#/defs/B"}}},"B":{"properties":{"a":{"$ref":"#/defs/A"}}}}})",
                    R"({"b":{"a":{}}})"},
        ExampleCase{"eight levels", nested8, R"({"a":{"a":{"a":{"a":{"a":{"a":{"a":{}}}}}}}})"},
        ExampleCase{"seven levels", nested_objects(6), R"({"a":{"a":{"a":{"a":{"a":{"a":1}}}}}})"}));

// ---- resolve_ref ----------------------------------------------------------

struct RefCase {
  std::string label;
  std::string root;
  std::string value;
  std::string expect;  // compact JSON of the result
};

class ResolveRef : public ::testing::TestWithParam<RefCase> {};

TEST_P(ResolveRef, Follows) {
  const RefCase& c = GetParam();
  Json root = parse(c.root);
  Json value = parse(c.value);
  EXPECT_EQ(compact(resolve_ref(root, value)), c.expect) << c.label;
}

const std::string chain_root =
    R"({"r":[{"$ref":"#/r/1"},{"$ref":"#/r/2"},{"$ref":"#/r/3"},{"$ref":"#/r/4"},{"$ref":"#/r/5"},{"$ref":"#/r/6"},{"$ref":"#/r/7"},{"$ref":"#/r/8"},{"$ref":"#/r/9"},{"end":true}]})";

INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveRef,
    ::testing::Values(
        RefCase{"not an object", R"({"a":1})", "3", "3"},
        RefCase{"no ref", R"({"a":1})", R"({"x":1})", R"({"x":1})"},
        RefCase{"empty ref", R"({"a":1})", R"({"$ref":""})", R"({"$ref":""})"},
        RefCase{"ref into another file", R"({"a":1})", R"({"$ref":"other.json#/a"})", R"({"$ref":"other.json#/a"})"},
        RefCase{"whole document", R"({"a":1})", R"({"$ref":"#"})", R"({"a":1})"},
        RefCase{"escaped slash", R"({"paths":{"/pets":{"get":{"x":1}}}})", R"({"$ref":"#/paths/~1pets/get"})",
                R"({"x":1})"},
        RefCase{"escaped tilde", R"({"a~b":2})", R"({"$ref":"#/a~0b"})", "2"},
        RefCase{"not percent-decoded", R"({"a b":2,"a%20b":3})", R"({"$ref":"#/a%20b"})", "3"},
        RefCase{"list index", R"({"l":[5,6]})", R"({"$ref":"#/l/1"})", "6"},
        RefCase{"leading zero index", R"({"l":[5,6]})", R"({"$ref":"#/l/01"})", R"({"$ref":"#/l/01"})"},
        RefCase{"pointer without slash", R"({"a":1})", R"({"$ref":"#a"})", R"({"$ref":"#a"})"},
        RefCase{"leads nowhere", R"({"a":1})", R"({"$ref":"#/b"})", R"({"$ref":"#/b"})"},
        RefCase{"chain stops where it breaks", R"({"a":{"$ref":"#/b"}})", R"({"$ref":"#/a"})", R"({"$ref":"#/b"})"},
        RefCase{"chain", R"({"a":{"$ref":"#/b"},"b":7})", R"({"$ref":"#/a"})", "7"},
        RefCase{"eight pointers at most", chain_root, R"({"$ref":"#/r/0"})", R"({"$ref":"#/r/8"})"},
        RefCase{"cycle ends", R"({"a":{"$ref":"#/a"}})", R"({"$ref":"#/a"})", R"({"$ref":"#/a"})"}));

// ---- param_example_text -----------------------------------------------------

struct ParamCase {
  std::string label;
  std::string parameter;
  std::string expect;
};

class ParamExample : public ::testing::TestWithParam<ParamCase> {};

TEST_P(ParamExample, Text) {
  const ParamCase& c = GetParam();
  Json root = parse(R"({"defs":{"Id":{"type":"string","format":"uuid"}}})");
  EXPECT_EQ(param_example_text(root, parse(c.parameter)), c.expect) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParamExample,
    ::testing::Values(ParamCase{"not an object", "[1]", ""},
                      ParamCase{"example", R"({"example":3,"default":4})", "3"},
                      ParamCase{"null example", R"({"example":null,"default":4})", ""},
                      ParamCase{"default", R"({"default":"abc"})", "abc"},
                      ParamCase{"schema", R"({"schema":{"$ref":"#/defs/Id"}})", "00000000-0000-4000-8000-000000000001"},
                      ParamCase{"schema object", R"({"schema":{"properties":{"a":{"type":"integer"}}}})", R"({"a":1})"},
                      ParamCase{"enum first element even null", R"({"enum":[null,"x"]})", ""},
                      ParamCase{"enum", R"({"enum":["x","y"]})", "x"},
                      ParamCase{"type only", R"({"type":"integer"})", ""}));

// ---- media_example_value ------------------------------------------------------

struct MediaCase {
  std::string label;
  std::string media;
  std::optional<std::string> expect;
};

class MediaExample : public ::testing::TestWithParam<MediaCase> {};

TEST_P(MediaExample, Value) {
  const MediaCase& c = GetParam();
  Json root = parse(R"({"components":{"examples":{"E":{"value":{"id":9}},"N":{"summary":"none"}}}})");
  auto value = media_example_value(root, parse(c.media));
  ASSERT_EQ(value.has_value(), c.expect.has_value()) << c.label;
  if (value) {
    EXPECT_EQ(compact(*value), *c.expect) << c.label;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MediaExample,
    ::testing::Values(MediaCase{"not an object", "1", std::nullopt},
                      MediaCase{"example", R"({"example":{"a":1}})", R"({"a":1})"},
                      MediaCase{"null example", R"({"example":null})", "null"},
                      MediaCase{"examples value", R"({"examples":{"one":{"value":"hi"},"two":{"value":"no"}}})",
                                R"("hi")"},
                      MediaCase{"examples by ref", R"({"examples":{"one":{"$ref":"#/components/examples/E"}}})",
                                R"({"id":9})"},
                      MediaCase{"first example without value", R"({"examples":{"one":{"$ref":"#/components/examples/N"},"two":{"value":1}}})",
                                std::nullopt},
                      MediaCase{"empty examples", R"({"examples":{}})", std::nullopt},
                      MediaCase{"schema only", R"({"schema":{"type":"integer"}})", std::nullopt}));

// ---- value_to_text ---------------------------------------------------------------

struct TextCase {
  std::string value;
  std::string expect;
};

class ValueToText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ValueToText, Text) { EXPECT_EQ(value_to_text(parse(GetParam().value)), GetParam().expect); }

INSTANTIATE_TEST_SUITE_P(Cases, ValueToText,
                         ::testing::Values(TextCase{"null", ""}, TextCase{"true", "true"}, TextCase{"false", "false"},
                                           TextCase{"1", "1"}, TextCase{"1.0", "1.0"}, TextCase{"2.5", "2.5"},
                                           TextCase{"-3", "-3"}, TextCase{R"("a b")", "a b"},
                                           TextCase{R"({"a":[1,2]})", R"({"a":[1,2]})"},
                                           TextCase{R"([ "x" , {} ])", R"(["x",{}])"}));

}  // namespace
}  // namespace sorvel

namespace sorvel {
namespace {

std::size_t node_count(const nlohmann::ordered_json& value) {
  std::size_t n = 1;
  if (value.is_structured())
    for (const auto& child : value) n += node_count(child);
  return n;
}

// Four levels of schemas, each with 200 properties that all refer to the
// next level: eight million nodes if every expansion were made.
TEST(SchemaExampleBudget, WideFanOutStaysBounded) {
  nlohmann::ordered_json root = nlohmann::ordered_json::parse(R"({"defs":{}})");
  for (int level = 0; level < 4; ++level) {
    nlohmann::ordered_json props = nlohmann::ordered_json::object();
    for (int i = 0; i < 200; ++i)
      props["p" + std::to_string(i)] = level == 3 ? nlohmann::ordered_json::parse(R"({"type":"integer"})")
                                                  : nlohmann::ordered_json{{"$ref", "#/defs/L" + std::to_string(level + 1)}};
    root["defs"]["L" + std::to_string(level)] = {{"type", "object"}, {"properties", props}};
  }
  const nlohmann::ordered_json& schema = root["defs"]["L0"];
  RefGuard guard;
  const nlohmann::ordered_json value = schema_example_value(root, schema, guard, 0);
  EXPECT_TRUE(guard.empty());
  ASSERT_TRUE(value.is_object());
  EXPECT_EQ(value.size(), 200u);
  // The budget, plus at most one cut-off node per property of each open level.
  EXPECT_LE(node_count(value), kSchemaExampleMaxExpansions + kSchemaExampleMaxDepth * 200);
  // Expanded first, in full down to the depth limit.
  ASSERT_TRUE(value.at("p0").at("p0").at("p0").is_object());
  EXPECT_EQ(value.at("p0").at("p0").at("p0").size(), 200u);
  EXPECT_EQ(value.at("p0").at("p0").at("p0").at("p0"), nlohmann::ordered_json::object());
  // Past the budget.
  EXPECT_EQ(value.at("p199"), nlohmann::ordered_json::object());
}

}  // namespace
}  // namespace sorvel
