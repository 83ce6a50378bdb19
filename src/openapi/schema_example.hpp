// Example values from the schemas of an OpenAPI or Swagger document, and the
// following of its local "$ref" references. Pure functions over JSON values
// (objects keep document order); none fails: input that does not fit gives
// an empty or neutral result. References into other files are never
// followed here (the import route bundles the files it can reach first), and
// the reference guard, the depth limit and the expansion budget bound the
// work on self-referencing and wide schemas.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace sorvel {

using OpenApiJson = nlohmann::ordered_json;
// The "$ref" texts being expanded on the way down to the current schema.
using RefGuard = std::unordered_set<std::string>;

inline constexpr int kSchemaExampleMaxDepth = 7;
inline constexpr int kRefChainMax = 8;
// Schemas expanded at most by one example. The example is made a level at a
// time: a level is opened only when all of it fits, and the level where that
// stops is cut only when what the cut reads fits too (else the level above
// is cut), so shallow fields are always served before deep ones, each level
// whole. Where it is cut, a scalar schema still gets its typed example,
// objects keep their required scalars and lists are cut to [].
inline constexpr std::size_t kSchemaExampleMaxExpansions = 100'000;

// Fixed samples on the documentation domain.
inline constexpr std::string_view kSampleUri = "https://example.com/resource";
inline constexpr std::string_view kSampleEmail = "user@example.com";

// Memo of the pointers of one document, so that following references costs
// time linear in their number: objects keep their keys in a list, and a
// lookup in a big one would otherwise scan it. While an index is alive on a
// thread, the functions below use it for its root (scoped: a nested index
// for the same or another root takes over until it ends).
class RefIndex {
 public:
  explicit RefIndex(const OpenApiJson& root);
  ~RefIndex();
  RefIndex(const RefIndex&) = delete;
  RefIndex& operator=(const RefIndex&) = delete;

  const OpenApiJson& root() const { return root_; }
  // The target of a pointer (text after "#"), or null; memoised.
  const OpenApiJson* target(std::string_view pointer);
  // Key comparisons and hash probes spent so far: shows the work stays linear.
  std::size_t steps() const { return steps_; }

  // One key of an object of the document; big objects get a hash index once.
  const OpenApiJson* member(const OpenApiJson& object, const std::string& key);

  static RefIndex* active_for(const OpenApiJson& root);

 private:

  const OpenApiJson& root_;
  RefIndex* previous_;
  std::unordered_map<std::string, const OpenApiJson*> pointers_;
  std::unordered_map<const OpenApiJson*, std::unordered_map<std::string_view, const OpenApiJson*>> members_;
  std::size_t steps_ = 0;
};

// Evaluates a JSON Pointer (the text after "#") against root: "" names the
// root; otherwise "/"-separated tokens with "~1" and "~0" escapes, list
// indices in decimal without sign or leading zeros. Null when it leads nowhere.
const OpenApiJson* json_pointer_target(const OpenApiJson& root, std::string_view pointer);

// The value a chain of local references leads to (at most 8 pointers), or
// the value itself. The result refers into root or into value.
const OpenApiJson& resolve_ref(const OpenApiJson& root, const OpenApiJson& value);
const OpenApiJson& resolve_ref(const OpenApiJson& root, OpenApiJson&& value) = delete;

// The example of a schema met at `depth` below references in `guard`
// (which are not followed again).
OpenApiJson schema_example_value(const OpenApiJson& root, const OpenApiJson& schema, const RefGuard& guard, int depth);
// The same, from the top.
OpenApiJson schema_example(const OpenApiJson& root, const OpenApiJson& schema);

// The example of a parameter as a value: "example", the first of
// "examples", "default", the schema's example, the first of "enum", and for
// a Swagger 2 parameter that only states its "type" the same typed example
// as its schema form would give. None when nothing applies.
std::optional<OpenApiJson> param_example(const OpenApiJson& root, const OpenApiJson& parameter);
std::string param_example_text(const OpenApiJson& root, const OpenApiJson& parameter);
// Whether the document itself gives the parameter a value (an example or a
// default, on the parameter or its schema), rather than one made up here.
bool param_has_document_example(const OpenApiJson& root, const OpenApiJson& parameter);
// The same for a schema (through its reference): an example or a default.
bool schema_has_document_example(const OpenApiJson& root, const OpenApiJson& schema);
std::optional<OpenApiJson> media_example_value(const OpenApiJson& root, const OpenApiJson& media);

// The fields an object schema's example is made of, for the rows of a form:
// those of its "allOf" members, its own "properties", then those of its
// chosen "oneOf"/"anyOf" member (as the example chooses it), through
// references. A name met again takes the later property schema in its first
// place. `required`: the names any of them requires.
struct ObjectSchemaFields {
  std::vector<std::pair<std::string, const OpenApiJson*>> properties;
  std::unordered_set<std::string> required;
};
ObjectSchemaFields object_schema_fields(const OpenApiJson& root, const OpenApiJson& schema);

// null -> "", booleans and numbers as JSON text, text itself, lists and
// objects as compact JSON.
std::string value_to_text(const OpenApiJson& value);

}  // namespace sorvel
