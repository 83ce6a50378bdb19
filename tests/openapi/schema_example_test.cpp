/*
 * Checks the example maker case by case. Each SchemaExample case parses a document, makes an
 * example of its "schema" member with a fresh RefGuard at depth 0, and compares the compact JSON;
 * the guard must then be empty again. Further suites check resolve_ref on pointers and chains, the
 * parameter and media helpers, and value_to_text. The last tests build wide documents in code to
 * check that the expansion budget and depth limit bound the output without cutting fields
 * unevenly. They also check that RefIndex finds the same targets as json_pointer_target, at a cost
 * that grows with the number of links.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "model/json_write.hpp"
#include "openapi/schema_example.hpp"

namespace sorvel {
namespace {

using Json = nlohmann::ordered_json;

Json parse(const std::string& text) { return Json::parse(text); }
std::string compact(const Json& value) { return json_to_compact_text(value); }

// One parameterised case; its label is streamed with each failure to name the case.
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
  // Depth 0 is the top. The guard is passed in so the test can inspect it afterwards.
  Json value = schema_example_value(root, root["schema"], guard, 0);
  EXPECT_EQ(compact(value), c.expect) << c.label;
  // Every reference the maker entered must have been left again, including on paths that stop at a
  // cycle or at the depth limit.
  EXPECT_TRUE(guard.empty()) << c.label;
}

// Objects nested eight levels deep, an integer at the bottom.
std::string nested_objects(int levels) {
  std::string text = R"({"type":"integer"})";
  // Each pass wraps the text in one more object with a property a. For example, nested_objects(1)
  // gives {"schema":{"type":"object","properties":{"a":{"type":"integer"}}}}.
  for (int i = 0; i < levels; ++i) text = R"({"type":"object","properties":{"a":)" + text + "}}";
  return R"({"schema":)" + text + "}";
}
// Eight object levels: the expected example keeps seven a keys and cuts the eighth object to {},
// while nested_objects(6) keeps the integer.
const std::string nested8 = nested_objects(8);

// An example wins over a default, and a null example blocks the default. An enum gives its first
// non-null entry. A type list takes its first text other than null, even an empty one. oneOf, when
// present, hides anyOf, and a choice skips null members. allOf merges objects in order, with a
// repeated name keeping its first place. $ref replaces its siblings, and an unresolvable reference
// gives {}. A reference already open on the current path gives {}, while siblings may repeat it in
// full.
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

// "anyOf"/"oneOf" members that only list "required" sets constrain the
// object without adding to it.
INSTANTIATE_TEST_SUITE_P(
    RequiredSets, SchemaExample,
    ::testing::Values(
        ExampleCase{"anyOf of required sets",
                    R"({"schema":{"type":"object","properties":{"a":{"type":"string"},"b":{"type":"integer"}},"anyOf":[{"required":["a"]},{"required":["b"]}]}})",
                    R"({"a":"string","b":1})"},
        ExampleCase{"oneOf of required sets, untyped object",
                    R"({"schema":{"properties":{"id":{"type":"integer"}},"oneOf":[{"required":["id"],"description":"by id"}]}})",
                    R"({"id":1})"},
        ExampleCase{"a required set before a real member", R"({"schema":{"oneOf":[{"required":["a"]},{"type":"integer"}]}})",
                    "1"}));

// An object with properties of its own beside a choice: its own fields,
// with the chosen member's merged in (a name met again takes the member's
// value in its first place).
INSTANTIATE_TEST_SUITE_P(
    OwnPropertiesWithAChoice, SchemaExample,
    ::testing::Values(
        ExampleCase{"oneOf member narrows a field and adds one",
                    R"({"schema":{"type":"object","required":["id","kind"],"properties":{"id":{"type":"integer"},"kind":{"type":"string"}},"oneOf":[{"properties":{"kind":{"enum":["card"]},"number":{"type":"string"}}},{"properties":{"iban":{"type":"string"}}}]}})",
                    R"({"id":1,"kind":"card","number":"string"})"},
        ExampleCase{"anyOf member of no object shape adds nothing",
                    R"({"schema":{"properties":{"x":{"type":"integer"}},"anyOf":[{"type":"string"}]}})", R"({"x":1})"},
        ExampleCase{"an empty object member keeps the own fields",
                    R"({"schema":{"type":"object","properties":{"a":{"type":"boolean"}},"oneOf":[{"type":"object"}]}})",
                    R"({"a":true})"},
        ExampleCase{"discriminator names the chosen member",
                    R"({"schema":{"properties":{"kind":{"type":"string"},"name":{"type":"string"}},"oneOf":[{"$ref":"#/defs/Card"}],"discriminator":{"propertyName":"kind"}},"defs":{"Card":{"properties":{"number":{"type":"string"}}}}})",
                    R"({"kind":"Card","name":"string","number":"string"})"},
        ExampleCase{"no own properties: the member alone",
                    R"({"schema":{"type":"object","oneOf":[{"properties":{"b":{"type":"integer"}}}]}})", R"({"b":1})"}));

// A discriminator property names the schema the example is made from.
const std::string pets = R"("defs":{
  "Pet":{"type":"object","required":["petType"],"properties":{"petType":{"type":"string"},"name":{"type":"string"}},
         "discriminator":{"propertyName":"petType","mapping":{"dog":"#/defs/Dog","kitty":"Cat"}}},
  "Dog":{"allOf":[{"$ref":"#/defs/Pet"},{"properties":{"bark":{"type":"boolean"}}}]},
  "Cat":{"allOf":[{"$ref":"#/defs/Pet"},{"properties":{"hunts":{"type":"boolean"}}}]},
  "Fish":{"allOf":[{"$ref":"#/defs/Pet"}]},
  "AnyPet":{"oneOf":[{"$ref":"#/defs/Dog"},{"$ref":"#/defs/Cat"}],"discriminator":{"propertyName":"petType","mapping":{"dog":"#/defs/Dog"}}},
  "Shape":{"type":"object","discriminator":"kind","properties":{"kind":{"type":"string"}}},
  "Circle":{"allOf":[{"$ref":"#/defs/Shape"},{"properties":{"r":{"type":"number"}}}]}})";

// The discriminator value is the mapping key whose target, full pointer or bare name, is the
// schema being made; with no such key, it is the schema's name under defs, so the base Pet gets
// "Pet". AnyPet takes its first oneOf member, Dog, which maps to "dog". Circle shows the bare-text
// discriminator. The last case keeps the petType from the referenced schema's own example.
INSTANTIATE_TEST_SUITE_P(
    Discriminator, SchemaExample,
    ::testing::Values(
        ExampleCase{"mapping by reference", R"({"schema":{"$ref":"#/defs/Dog"},)" + pets + "}",
                    R"({"petType":"dog","name":"string","bark":true})"},
        ExampleCase{"mapping by bare name", R"({"schema":{"$ref":"#/defs/Cat"},)" + pets + "}",
                    R"({"petType":"kitty","name":"string","hunts":true})"},
        ExampleCase{"no mapping entry: the schema's own name", R"({"schema":{"$ref":"#/defs/Fish"},)" + pets + "}",
                    R"({"petType":"Fish","name":"string"})"},
        ExampleCase{"the base itself", R"({"schema":{"$ref":"#/defs/Pet"},)" + pets + "}",
                    R"({"petType":"Pet","name":"string"})"},
        ExampleCase{"chosen oneOf member", R"({"schema":{"$ref":"#/defs/AnyPet"},)" + pets + "}",
                    R"({"petType":"dog","name":"string","bark":true})"},
        ExampleCase{"swagger 2 discriminator text", R"({"schema":{"$ref":"#/defs/Circle"},)" + pets + "}",
                    R"({"kind":"Circle","r":1.0})"},
        ExampleCase{"property of a document example kept when the schema has one",
                    R"({"schema":{"$ref":"#/defs/Dog","example":{}},"defs":{"Dog":{"example":{"petType":"hound"},"discriminator":{"propertyName":"petType"}}}})",
                    R"({"petType":"hound"})"}));

// ---- resolve_ref ----------------------------------------------------------

struct RefCase {
  std::string label;
  std::string root;
  // The value to resolve, as JSON text.
  std::string value;
  std::string expect;  // compact JSON of the result
};

class ResolveRef : public ::testing::TestWithParam<RefCase> {};

TEST_P(ResolveRef, Follows) {
  const RefCase& c = GetParam();
  Json root = parse(c.root);
  Json value = parse(c.value);
  // As the cases show, resolve_ref returns the value itself when it holds no reference it can
  // follow.
  EXPECT_EQ(compact(resolve_ref(root, value)), c.expect) << c.label;
}

// Ten entries; each but the last refers to the next index, and the last has no reference.
const std::string chain_root =
    R"({"r":[{"$ref":"#/r/1"},{"$ref":"#/r/2"},{"$ref":"#/r/3"},{"$ref":"#/r/4"},{"$ref":"#/r/5"},{"$ref":"#/r/6"},{"$ref":"#/r/7"},{"$ref":"#/r/8"},{"$ref":"#/r/9"},{"end":true}]})";

// Following stops after eight pointers: from #/r/0, the eighth follow lands on r[7], which is
// still {"$ref":"#/r/8"}. A pointer that cannot be followed returns the object holding it: empty,
// into another file, without a leading slash, an index with a leading zero, or a missing key. A
// self cycle ends where it began. Only ~0 and ~1 are unescaped; percent signs stay as written.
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
  // Shared by every case, so a parameter's schema can refer to Id.
  Json root = parse(R"({"defs":{"Id":{"type":"string","format":"uuid"}}})");
  EXPECT_EQ(param_example_text(root, parse(c.parameter)), c.expect) << c.label;
}

// An example, even a null one, is chosen before a default, and a null example gives empty text.
// Unlike a schema enum, a parameter enum's first entry is taken even when null. Strings come
// without quotes and structures as compact JSON. Type-only parameters are made like a schema of
// the same form, and a file type gives empty text.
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
                      ParamCase{"examples map", R"({"examples":{"a":{"value":"x1"}},"default":"d"})", "x1"},
                      // Swagger 2 parameters that only state their type: as their schema form.
                      ParamCase{"type only", R"({"type":"integer"})", "1"},
                      ParamCase{"type with format", R"({"type":"string","format":"date"})", "2026-01-01"},
                      ParamCase{"type with enum", R"({"type":"string","enum":["asc","desc"]})", "asc"},
                      ParamCase{"typed list", R"({"type":"array","items":{"type":"boolean"}})", "[true]"},
                      ParamCase{"file type", R"({"type":"file"})", ""}));

struct DocumentExampleCase {
  std::string label;
  std::string parameter;
  bool expect;
};

class ParamDocumentExample : public ::testing::TestWithParam<DocumentExampleCase> {};

TEST_P(ParamDocumentExample, Known) {
  const DocumentExampleCase& c = GetParam();
  // Limit carries a default of its own; Id has only a type and format.
  Json root = parse(R"({"defs":{"Id":{"type":"string","format":"uuid"},"Limit":{"type":"integer","default":20}}})");
  EXPECT_EQ(param_has_document_example(root, parse(c.parameter)), c.expect) << c.label;
}

// True only when the document supplies the value: an example, an examples entry, a default, or a
// schema's example or default, also through a reference. A value the maker would invent from type,
// format or enum counts as none.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParamDocumentExample,
    ::testing::Values(DocumentExampleCase{"example", R"({"example":3})", true},
                      DocumentExampleCase{"null example", R"({"example":null})", false},
                      DocumentExampleCase{"examples", R"({"examples":{"a":{"value":1}}})", true},
                      DocumentExampleCase{"default", R"({"default":"x"})", true},
                      DocumentExampleCase{"schema default by ref", R"({"schema":{"$ref":"#/defs/Limit"}})", true},
                      DocumentExampleCase{"schema example", R"({"schema":{"type":"string","example":"a"}})", true},
                      DocumentExampleCase{"made-up schema value", R"({"schema":{"$ref":"#/defs/Id"}})", false},
                      DocumentExampleCase{"type only", R"({"type":"integer"})", false},
                      DocumentExampleCase{"enum only", R"({"schema":{"enum":["a","b"]}})", false}));

// ---- media_example_value ------------------------------------------------------

struct MediaCase {
  std::string label;
  std::string media;
  // nullopt when no example is expected.
  std::optional<std::string> expect;
};

class MediaExample : public ::testing::TestWithParam<MediaCase> {};

TEST_P(MediaExample, Value) {
  const MediaCase& c = GetParam();
  // E has a value and N only a summary, so a reference to N finds no value.
  Json root = parse(R"({"components":{"examples":{"E":{"value":{"id":9}},"N":{"summary":"none"}}}})");
  auto value = media_example_value(root, parse(c.media));
  // An assertion, so that a missing value is never dereferenced below.
  ASSERT_EQ(value.has_value(), c.expect.has_value()) << c.label;
  if (value) {
    EXPECT_EQ(compact(*value), *c.expect) << c.label;
  }
}

// A null example still counts as a value. Of an examples map only the first entry is used, with
// its reference resolved. If that entry has no value the result is nullopt, even though a later
// entry has one. A schema alone gives nothing.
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

// null becomes empty text and strings lose their quotes. Numbers keep the form they were parsed
// in, so 1.0 stays 1.0. Structures are written compact, dropping the input's spaces.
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

// Counts the value and each descendant, with scalars and empty containers counting one. For
// example, {"a":[1,2]} counts 1 + 1 + 2 = 4.
std::size_t node_count(const nlohmann::ordered_json& value) {
  std::size_t n = 1;
  if (value.is_structured())
    for (const auto& child : value) n += node_count(child);
  return n;
}

// Four levels of schemas, each with 200 properties that all refer to the
// next level: eight million nodes if every expansion were made.
nlohmann::ordered_json fan_out_document() {
  // Levels L0 to L3. Each property of L0 to L2 refers to the next level and L3's are integers, so
  // a full expansion has 200 × 200 × 200 leaves.
  nlohmann::ordered_json root = nlohmann::ordered_json::parse(R"({"defs":{}})");
  for (int level = 0; level < 4; ++level) {
    nlohmann::ordered_json props = nlohmann::ordered_json::object();
    for (int i = 0; i < 200; ++i)
      props["p" + std::to_string(i)] = level == 3 ? nlohmann::ordered_json::parse(R"({"type":"integer"})")
                                                  : nlohmann::ordered_json{{"$ref", "#/defs/L" + std::to_string(level + 1)}};
    root["defs"]["L" + std::to_string(level)] = {{"type", "object"}, {"properties", props}};
  }
  return root;
}

TEST(SchemaExampleBudget, WideFanOutStaysBoundedAndServesShallowFieldsFirst) {
  nlohmann::ordered_json root = fan_out_document();
  RefGuard guard;
  // Starts from L0 directly, at depth 0, with a guard of its own.
  const nlohmann::ordered_json value = schema_example_value(root, root["defs"]["L0"], guard, 0);
  EXPECT_TRUE(guard.empty());
  ASSERT_TRUE(value.is_object());
  // All 200 top fields are present, wherever the budget cuts below them.
  EXPECT_EQ(value.size(), 200u);
  // The budget, plus at most one cut-off node per property of each open level.
  EXPECT_LE(node_count(value), kSchemaExampleMaxExpansions + kSchemaExampleMaxDepth * 200);
  // Every level that is served is served whole: the last field as the first.
  for (const char* key : {"p0", "p199"}) {
    // Checking the first and the last field shows that the budget was not spent on early fields at
    // the cost of later ones.
    ASSERT_TRUE(value.at(key).is_object()) << key;
    EXPECT_EQ(value.at(key).size(), 200u) << key;
  }
}

// A wide branch first and simple fields after it: the simple fields keep
// their typed examples, and scalars just at the depth limit are typed too.
TEST(SchemaExampleBudget, SimpleFieldsAfterAWideBranchKeepTheirExamples) {
  nlohmann::ordered_json root = fan_out_document();
  // template comes first, so it could spend the budget before the simple fields are reached.
  root["schema"] = nlohmann::ordered_json::parse(R"({"type":"object","properties":{
    "template":{"$ref":"#/defs/L0"},
    "name":{"type":"string"},
    "replicas":{"type":"integer"},
    "tags":{"type":"array","items":{"type":"string"}}}})");
  nlohmann::ordered_json value = schema_example(root, root["schema"]);
  EXPECT_EQ(value.at("name"), "string");
  EXPECT_EQ(value.at("replicas"), 1);
  EXPECT_EQ(value.at("tags"), nlohmann::ordered_json::parse(R"(["string"])"));
  // Wherever the wide branch is cut, its leaves are integers, objects or lists, never {} for a scalar.
  std::vector<const nlohmann::ordered_json*> stack{&value.at("template")};
  std::size_t leaves = 0;
  while (!stack.empty()) {
    const nlohmann::ordered_json* node = stack.back();
    stack.pop_back();
    if (node->is_object() && !node->empty()) {
      for (const auto& child : *node) stack.push_back(&child);
    } else {
      ++leaves;
      EXPECT_TRUE(node->is_number_integer() || (node->is_object() && node->empty()));
    }
  }
  // Without at least one leaf, the loop above would have checked nothing.
  EXPECT_GT(leaves, 0u);
}

// Each of 150 fields refers to an object of 150 fields that refer to an
// object with 40 required texts. Opening the second level leaves too little
// budget to cut the third (the required texts would need 900,000 reads), so
// the second level is cut instead: every field gets the same shape, none
// keeps required texts that a later sibling loses.
TEST(SchemaExampleBudget, ACutThatDoesNotFitIsMadeALevelHigher) {
  nlohmann::ordered_json root = nlohmann::ordered_json::parse(R"({"defs":{}})");
  // Forty string properties, all required. The required list starts empty so push_back can extend
  // it.
  nlohmann::ordered_json leaf = nlohmann::ordered_json::parse(R"({"type":"object","required":[],"properties":{}})");
  for (int i = 0; i < 40; ++i) {
    leaf["required"].push_back("r" + std::to_string(i));
    leaf["properties"]["r" + std::to_string(i)] = {{"type", "string"}};
  }
  root["defs"]["L2"] = leaf;
  // L1 refers to L2 and L0 to L1; this order only sets the key order in defs.
  for (int level : {1, 0}) {
    nlohmann::ordered_json props = nlohmann::ordered_json::object();
    for (int i = 0; i < 150; ++i)
      props["p" + std::to_string(i)] = {{"$ref", "#/defs/L" + std::to_string(level + 1)}};
    root["defs"]["L" + std::to_string(level)] = {{"type", "object"}, {"properties", props}};
  }
  nlohmann::ordered_json value = schema_example(root, root["defs"]["L0"]);
  ASSERT_EQ(value.size(), 150u);
  // Every one of the 150 fields is an empty object, so the cut falls evenly on the second level.
  for (const auto& field : value) EXPECT_EQ(field, nlohmann::ordered_json::object());
}

struct DepthLimitCase {
  std::string label;
  std::string leaf;    // schema at the depth limit
  std::string expect;  // compact JSON of the leaf's example
};

class DepthLimit : public ::testing::TestWithParam<DepthLimitCase> {};

// A container's fields seven levels down: scalars typed, containers cut.
TEST_P(DepthLimit, LeafAtTheLimit) {
  const DepthLimitCase& c = GetParam();
  std::string text = c.leaf;
  // Wraps the leaf in kSchemaExampleMaxDepth object levels, each with a property a, so the leaf
  // sits exactly at the limit.
  for (int i = 0; i < kSchemaExampleMaxDepth; ++i) text = R"({"type":"object","properties":{"a":)" + text + "}}";
  // Image is a scalar by reference and Obj an empty object. Named requires a uuid scalar and a
  // list. Dog extends Pet, whose mapping sends dog to Dog.
  Json root = parse(R"({"defs":{"Image":{"type":"string","format":"uri"},"Obj":{"type":"object"},
    "Named":{"type":"object","required":["id","parts"],"properties":{"id":{"type":"string","format":"uuid"},"parts":{"type":"array"}}},
    "Pet":{"type":"object","required":["petType"],"properties":{"petType":{"type":"string"}},"discriminator":{"propertyName":"petType","mapping":{"dog":"#/defs/Dog"}}},
    "Dog":{"allOf":[{"$ref":"#/defs/Pet"},{"properties":{"bark":{"type":"boolean"}}}]}},"schema":)" + text + "}");
  Json value = schema_example(root, root["schema"]);
  const Json* leaf = &value;
  // at() throws if a level is missing, which fails the case instead of reading past the end.
  for (int i = 0; i < kSchemaExampleMaxDepth; ++i) leaf = &leaf->at("a");
  EXPECT_EQ(compact(*leaf), c.expect) << c.label;
}

// At the limit, scalars keep their typed, example or enum value, while objects and lists become {}
// and []. A cut object keeps only the required properties whose examples are scalars. So note (not
// required), child, tags and missing (no property) are dropped, and across allOf members Named's
// parts list is dropped too. A discriminator keeps its mapped value, dog.
INSTANTIATE_TEST_SUITE_P(
    Cases, DepthLimit,
    ::testing::Values(DepthLimitCase{"string", R"({"type":"string"})", R"("string")"},
                      DepthLimitCase{"integer", R"({"type":"integer"})", "1"},
                      DepthLimitCase{"boolean", R"({"type":"boolean"})", "true"},
                      DepthLimitCase{"by reference", R"({"$ref":"#/defs/Image"})", R"("https://example.com/resource")"},
                      DepthLimitCase{"one of", R"({"oneOf":[{"type":"null"},{"type":"number"}]})", "1.0"},
                      DepthLimitCase{"example", R"({"type":"string","example":"nginx:1.27"})", R"("nginx:1.27")"},
                      DepthLimitCase{"enum", R"({"enum":["Always","Never"]})", R"("Always")"},
                      DepthLimitCase{"object cut", R"({"type":"object","properties":{"x":{"type":"integer"}}})", "{}"},
                      DepthLimitCase{"object by reference cut", R"({"$ref":"#/defs/Obj"})", "{}"},
                      DepthLimitCase{"list cut", R"({"type":"array","items":{"type":"string"}})", "[]"},
                      DepthLimitCase{"all of objects cut", R"({"allOf":[{"$ref":"#/defs/Obj"}]})", "{}"},
                      DepthLimitCase{"required scalars survive the cut",
                                     R"({"type":"object","required":["name","count","child","tags","kind","missing"],"properties":{"name":{"type":"string"},"count":{"type":"integer"},"note":{"type":"string"},"child":{"type":"object","required":["x"],"properties":{"x":{"type":"integer"}}},"tags":{"type":"array","items":{"type":"string"}},"kind":{"$ref":"#/defs/Image"}}})",
                                     R"({"name":"string","count":1,"kind":"https://example.com/resource"})"},
                      DepthLimitCase{"required scalars of all of members", R"({"allOf":[{"$ref":"#/defs/Named"},{"$ref":"#/defs/Obj"}]})",
                                     R"({"id":"00000000-0000-4000-8000-000000000001"})"},
                      DepthLimitCase{"discriminator at the cut", R"({"$ref":"#/defs/Dog"})", R"({"petType":"dog"})"}));

// A chain of 4,000 references among 4,000 schemas: with the index, each
// link is a hash probe, so the work grows with the number of links only.
std::size_t chain_steps(int links) {
  // S0 to S(links-1) each refer to the next; S(links) is an integer schema that ends the chain.
  Json root = Json::object();
  Json& schemas = root["components"]["schemas"];
  for (int i = 0; i < links; ++i)
    schemas["S" + std::to_string(i)] = Json{{"$ref", "#/components/schemas/S" + std::to_string(i + 1)}};
  schemas["S" + std::to_string(links)] = Json{{"type", "integer"}};
  // Constructed but not passed on: the steps it reports come from the resolve_ref calls below,
  // made while it lives.
  RefIndex index(root);
  for (int i = 0; i < links; ++i) {
    const Json& start = schemas["S" + std::to_string(i)];
    // resolve_ref follows at most eight pointers, so each start ends at an object: either a later
    // link or the integer schema.
    EXPECT_TRUE(resolve_ref(root, start).is_object());
  }
  return index.steps();
}

TEST(RefIndexCost, LinearInTheNumberOfLinks) {
  // Each call builds its own document and index, so the two counts are independent.
  std::size_t small = chain_steps(1'000);
  std::size_t big = chain_steps(4'000);
  // Four times the links, about four times the steps (a scan per lookup would be sixteen).
  EXPECT_LE(big, small * 5);
  // An absolute ceiling: four steps for each of up to eight follows, from each of 4,000 starts.
  EXPECT_LE(big, 4'000u * 8u * 4u);
}

TEST(RefIndexCost, SameTargetsAsThePlainPointer) {
  // Keys with ~ and / need escaping in pointers; k refers through both escapes to the 2.
  Json root = parse(R"({"a":{"b~c":[1,{"d/e":2}]},"k":{"$ref":"#/a/b~0c/1/d~1e"}})");
  // Adds k0 to k19 only, so /big/k20 misses.
  for (int i = 0; i < 20; ++i) root["big"]["k" + std::to_string(i)] = i;
  RefIndex index(root);
  // Covers the whole document, both escapes, an index past the end, a missing key and a pointer
  // with no leading slash.
  for (const char* pointer : {"", "/a", "/a/b~0c/1/d~1e", "/a/b~0c/2", "/big/k19", "/big/k20", "/a/x", "bad"}) {
    EXPECT_EQ(index.target(pointer), json_pointer_target(root, pointer)) << pointer;
    // A repeated lookup of the same pointer must give the same answer.
    EXPECT_EQ(index.target(pointer), json_pointer_target(root, pointer)) << pointer << " (memoised)";
  }
  // With the index live, resolve_ref still reaches 2 through the escaped pointer.
  EXPECT_EQ(resolve_ref(root, root["k"]), Json(2));
}

}  // namespace
}  // namespace sorvel
