// Example values from the schemas of an OpenAPI or Swagger document, and the
// following of its local "$ref" references. Pure functions over JSON values
// (objects keep document order); none fails: input that does not fit gives
// an empty or neutral result. References into other files are never
// followed, and the reference guard plus the depth limit bound the work on
// self-referencing schemas.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include <nlohmann/json.hpp>

namespace sorvel {

using OpenApiJson = nlohmann::ordered_json;
// The "$ref" texts being expanded on the way down to the current schema.
using RefGuard = std::unordered_set<std::string>;

inline constexpr int kSchemaExampleMaxDepth = 7;
inline constexpr int kRefChainMax = 8;
// Schemas expanded at most by one top call; past it, as past the depth
// limit, a schema yields an empty object.
inline constexpr std::size_t kSchemaExampleMaxExpansions = 100'000;

// Fixed samples on the documentation domain.
inline constexpr std::string_view kSampleUri = "https://example.com/resource";
inline constexpr std::string_view kSampleEmail = "user@example.com";

// Evaluates a JSON Pointer (the text after "#") against root: "" names the
// root; otherwise "/"-separated tokens with "~1" and "~0" escapes, list
// indices in decimal without sign or leading zeros. Null when it leads nowhere.
const OpenApiJson* json_pointer_target(const OpenApiJson& root, std::string_view pointer);

// The value a chain of local references leads to (at most 8 pointers), or
// the value itself. The result refers into root or into value.
const OpenApiJson& resolve_ref(const OpenApiJson& root, const OpenApiJson& value);
const OpenApiJson& resolve_ref(const OpenApiJson& root, OpenApiJson&& value) = delete;

// Callers pass an empty guard and depth 0.
OpenApiJson schema_example_value(const OpenApiJson& root, const OpenApiJson& schema, RefGuard& guard, int depth);
// The same, from the top.
OpenApiJson schema_example(const OpenApiJson& root, const OpenApiJson& schema);

std::string param_example_text(const OpenApiJson& root, const OpenApiJson& parameter);
std::optional<OpenApiJson> media_example_value(const OpenApiJson& root, const OpenApiJson& media);

// null -> "", booleans and numbers as JSON text, text itself, lists and
// objects as compact JSON.
std::string value_to_text(const OpenApiJson& value);

}  // namespace sorvel
