// The small path language extractors use to pick one value out of a JSON
// response body: an optional leading "$", then name steps (".name", ".3")
// and bracket steps ("[0]", "[-1]", "['key']", "[\"key\"]").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sorvel {

// Containers may nest this deep; one more level fails the parse.
inline constexpr int kMaxJsonNesting = 127;

// Parses exactly one JSON document (JSON white space around it allowed),
// keeping object keys in document order; a repeated key keeps its first
// place and takes the last value. Nothing on any failure, deep nesting
// included.
std::optional<nlohmann::ordered_json> parse_json_document(std::string_view text);

// The value `path` leads to inside `root`, or null when a step is missing.
// Keys are only ever looked up as the document's own members.
const nlohmann::ordered_json* eval_json_path(const nlohmann::ordered_json& root,
                                             std::string_view path);

// A value as an extractor stores it: strings without quotes, true/false,
// numbers and containers as the compact JSON writer writes them; nothing
// for null.
std::optional<std::string> json_value_text(const nlohmann::ordered_json& value);

}  // namespace sorvel
