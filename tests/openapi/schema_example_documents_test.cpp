// Examples of every schema of a few larger generated documents against the
// examples recorded in schema_example_documents.jsonl: references, cycles,
// "allOf" with and without objects, choices, discriminators, required sets,
// the depth limit and, in the wide documents, the expansion budget. Long
// examples are recorded by size and digest. When they differ, the examples
// made are written beside the test executable for comparison.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/json_write.hpp"
#include "openapi/schema_example.hpp"

namespace sorvel {
namespace {

using Json = nlohmann::ordered_json;

// A small deterministic generator, so that the documents never change.
class Dice {
 public:
  // The seed is scaled and offset by one, so seed 0 still starts from a nonzero state; a zero
  // state would stay zero under the xor-shifts below.
  explicit Dice(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  // Advances the state by three xor-shift steps and reduces it modulo n, so n must be positive.
  // Every call advances the state, so adding or removing any draw anywhere shifts every later
  // schema and changes the recorded examples.
  int below(int n) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<int>(state_ % static_cast<std::uint64_t>(n));
  }
  // Uses one draw: chance(30) is true when the draw in 0..99 is below 30.
  bool chance(int percent) { return below(100) < percent; }

 private:
  std::uint64_t state_;
};

std::string schema_ref(int n) { return "#/components/schemas/S" + std::to_string(n); }

// Twelve kinds, each probing one rule of the example maker: a leading null in an enum, a type
// list, a null example beside a default, a schema with no type. The two string kinds with formats
// spend a second draw.
Json scalar_schema(Dice& dice) {
  switch (dice.below(12)) {
    case 0: return {{"type", "integer"}};
    case 1: return {{"type", "number"}};
    case 2: return {{"type", "boolean"}};
    case 3: return {{"type", "string"}, {"format", dice.chance(50) ? "uuid" : "date-time"}};
    case 4: return {{"type", "string"}, {"format", dice.chance(50) ? "uri" : "email"}};
    case 5: return {{"enum", {nullptr, "first", "second"}}};
    case 6: return {{"type", "string"}, {"example", "given"}};
    case 7: return {{"type", "integer"}, {"default", 7}};
    case 8: return {{"type", {"null", "integer"}}};
    case 9: return {{"type", "string"}, {"example", nullptr}, {"default", "hidden"}};
    case 10: return {{"description", "no type"}};
    default: return {{"type", "string"}};
  }
}

// Declared ahead because inline_object and property_schema call each other.
Json property_schema(Dice& dice, int schemas, int nesting);

// Makes one to four properties named f0 upward, each required with 40 percent odds. The required
// list may also get a name that has no property and a non-text entry.
Json inline_object(Dice& dice, int schemas, int nesting) {
  Json properties = Json::object();
  int count = 1 + dice.below(4);
  Json required = Json::array();
  for (int i = 0; i < count; ++i) {
    std::string name = "f" + std::to_string(i);
    properties[name] = property_schema(dice, schemas, nesting + 1);
    if (dice.chance(40)) required.push_back(name);
  }
  if (dice.chance(20)) required.push_back("absent");
  if (dice.chance(10)) required.push_back(3);
  Json object = {{"type", "object"}, {"properties", properties}};
  // When nothing was drawn, required is left out entirely rather than written as an empty list.
  if (!required.empty()) object["required"] = required;
  return object;
}

Json property_schema(Dice& dice, int schemas, int nesting) {
  // Drawn before the kind, so each call spends this draw whether or not the chosen kind uses the
  // target.
  int target = dice.below(schemas);
  // Past nesting 2 only kinds 0 to 5 can come up. That excludes kind 8, the only path back into
  // inline_object, and so bounds the recursion: at nesting 3 a property ends in a scalar, a
  // reference, a list or a choice.
  switch (nesting > 2 ? dice.below(6) : dice.below(14)) {
    case 0:
    case 1: return scalar_schema(dice);
    case 2: return {{"$ref", schema_ref(target)}};
    case 3: {
      Json items = dice.chance(50) ? scalar_schema(dice) : Json{{"$ref", schema_ref(target)}};
      return {{"type", "array"}, {"items", items}};
    }
    case 4: return {{"oneOf", {{{"type", "null"}}, {{"$ref", schema_ref(target)}}}}};
    case 5: return {{"allOf", {{{"$ref", schema_ref(target)}}}}, {"description", "wrapped"}};
    case 6: return {{"anyOf", {{{"required", {"f0"}}}, {{"$ref", schema_ref(target)}}}}};
    case 7: return {{"allOf", {{{"$ref", schema_ref(target)}}}}, {"type", "object"},
                    {"properties", {{"extra", scalar_schema(dice)}}}};
    case 8: return inline_object(dice, schemas, nesting);
    case 9: return {{"allOf", {scalar_schema(dice)}}, {"type", "array"}, {"items", {{"$ref", schema_ref(target)}}}};
    case 10: return {{"allOf", Json::array()}, {"oneOf", {{{"$ref", schema_ref(target)}}}}};
    case 11: return {{"type", "object"}, {"additionalProperties", {{"$ref", schema_ref(target)}}}};
    // Points into a property of another component, which that component may not have.
    case 12: return {{"$ref", schema_ref(target) + "/properties/f0"}};
    default: return {{"type", "array"}};
  }
}

// Every tenth schema is a base with a discriminator; some of the others
// extend one, some choose among them.
Json component_schema(Dice& dice, int n, int schemas) {
  // Rounds a draw down to a multiple of ten, the index of a base: a draw of 37 gives S30. It is
  // drawn for every component, base or not.
  int base = (dice.below(schemas) / 10) * 10;
  // Bases replace the drawn required list with just kind. 30 percent carry the discriminator as a
  // bare text; the rest carry an object whose mapping sends one value to a full pointer and
  // another to a bare component name.
  if (n % 10 == 0) {
    Json object = inline_object(dice, schemas, 0);
    object["properties"]["kind"] = {{"type", "string"}};
    object["required"] = {"kind"};
    if (dice.chance(30)) object["discriminator"] = "kind";
    else
      object["discriminator"] = {{"propertyName", "kind"},
                                 {"mapping", {{"special", schema_ref(n + 1)},
                                              {"S" + std::to_string(n + 2), "S" + std::to_string(n + 2)}}}};
    return object;
  }
  switch (dice.below(8)) {
    case 0:
    case 1: return {{"allOf", {{{"$ref", schema_ref(base)}}, inline_object(dice, schemas, 1)}}};
    // Chooses between the two components right after the base; either of them may be any kind of
    // schema.
    case 2: return {{"oneOf", {{{"$ref", schema_ref(base + 1)}}, {{"$ref", schema_ref(base + 2)}}}},
                    {"discriminator", {{"propertyName", "kind"}}}};
    case 3: return scalar_schema(dice);
    case 4: return {{"type", "array"}, {"items", {{"$ref", schema_ref(dice.below(schemas))}}}};
    // May refer to this very component, which gives a self cycle.
    case 5: return {{"$ref", schema_ref(dice.below(schemas))}};
    default: return inline_object(dice, schemas, 0);
  }
}

Json mixed_document(std::uint64_t seed, int schemas) {
  Dice dice(seed);
  Json all = Json::object();
  // Components are added as S0, S1 and so on. ordered_json keeps that order, which is the order of
  // the recorded lines.
  for (int n = 0; n < schemas; ++n) all["S" + std::to_string(n)] = component_schema(dice, n, schemas);
  return {{"components", {{"schemas", all}}}};
}

// Levels of wide objects whose properties refer to the next level, some of
// them through "allOf" or a choice, with required scalars on the way: far
// more than the budget when made in full.
Json wide_document(std::uint64_t seed, int width, int levels) {
  Dice dice(seed);
  Json all = Json::object();
  for (int level = 0; level < levels; ++level) {
    Json properties = Json::object();
    Json required = Json::array();
    for (int i = 0; i < width; ++i) {
      std::string name = "p" + std::to_string(i);
      std::string next = schema_ref(level + 1);
      // The last level holds only scalars. Elsewhere the first matching test picks the form: i =
      // 10 gives allOf since 10 % 7 is 3, i = 5 a choice, i = 6 a list and i = 0 a scalar.
      if (level + 1 == levels) properties[name] = scalar_schema(dice);
      else if (i % 7 == 3) properties[name] = {{"allOf", {{{"$ref", next}}}}};
      else if (i % 11 == 5) properties[name] = {{"oneOf", {{{"type", "null"}}, {{"$ref", next}}}}};
      else if (i % 13 == 6) properties[name] = {{"type", "array"}, {"items", {{"$ref", next}}}};
      else if (i % 5 == 0) properties[name] = scalar_schema(dice);
      else properties[name] = {{"$ref", next}};
      // Only scalars and this 15 percent test consume draws, so the reference forms depend on
      // position alone.
      if (dice.chance(15)) required.push_back(name);
    }
    all["S" + std::to_string(level)] = {{"type", "object"}, {"required", required}, {"properties", properties}};
  }
  return {{"components", {{"schemas", all}}}};
}

// Each byte is xored in before the multiply. The result is printed as sixteen zero-padded hex
// digits, which needs 17 bytes with the terminator.
std::string fnv64(const std::string& text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
  return out;
}

// One line per schema: ["document","schema",example], long examples as {"size":N,"fnv64":"..."}.
std::vector<std::string> example_lines(const std::string& name, const Json& document) {
  std::vector<std::string> lines;
  // Held for the whole loop. In chain_steps, resolve_ref's lookups are counted by an index that is
  // only constructed, never passed in, and the same pattern applies here.
  RefIndex index(document);
  for (auto it = document["components"]["schemas"].begin(); it != document["components"]["schemas"].end(); ++it) {
    std::string example = json_to_compact_text(schema_example(document, it.value()));
    // Examples up to 600 characters are recorded in full, parsed back so they nest as JSON in the
    // line. Longer ones are recorded only by length and digest, so a change anywhere inside them
    // still shows as a difference.
    Json recorded =
        example.size() <= 600 ? Json::parse(example) : Json{{"size", example.size()}, {"fnv64", fnv64(example)}};
    lines.push_back(json_to_compact_text(Json::array({name, it.key(), recorded})));
  }
  return lines;
}

TEST(SchemaExampleDocuments, SameExamplesAsRecorded) {
  std::vector<std::string> made;
  auto add = [&](const std::string& name, const Json& document) {
    for (std::string& line : example_lines(name, document)) made.push_back(std::move(line));
  };
  // The order of these calls fixes the order of lines, which must match the recorded file line for
  // line.
  add("mixed-a", mixed_document(1, 40));
  add("mixed-b", mixed_document(2, 150));
  add("mixed-c", mixed_document(3, 300));
  add("wide-a", wide_document(4, 60, 5));
  add("wide-b", wide_document(5, 150, 4));
  add("wide-c", wide_document(6, 400, 3));

  // A missing file yields no recorded lines. That fails the size check below and writes the made
  // lines out.
  std::ifstream in(SORVEL_SOURCE_DIR "/tests/openapi/schema_example_documents.jsonl");
  std::vector<std::string> recorded;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) recorded.push_back(line);

  std::size_t differing = 0;
  // Compares only the common prefix; extra or missing lines are caught by the size check.
  for (std::size_t i = 0; i < made.size() && i < recorded.size(); ++i) {
    if (made[i] == recorded[i]) continue;
    // Reports at most five differing lines, each cut to 400 characters, but counts them all.
    if (++differing <= 5)
      ADD_FAILURE() << "made:     " << made[i].substr(0, 400) << "\nrecorded: " << recorded[i].substr(0, 400);
  }
  EXPECT_EQ(made.size(), recorded.size());
  EXPECT_EQ(differing, 0u);
  // On any mismatch, every made line is written to the build directory in the same format as the
  // recorded file.
  if (differing || made.size() != recorded.size()) {
    std::ofstream out(SORVEL_BINARY_DIR "/schema_example_documents.made.jsonl");
    for (const std::string& line : made) out << line << '\n';
  }
}

}  // namespace
}  // namespace sorvel
