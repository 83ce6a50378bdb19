// Reading one YAML document into the same JSON value model the importer
// uses for JSON text: mappings become objects (keys as text, in document
// order; a repeated key keeps its first place and takes the last value),
// sequences become lists, plain scalars are typed by the YAML 1.2 core
// schema (null, booleans, integers, floats), every other scalar is text,
// and an alias stands for a copy of the node its anchor names.
//
// Anchored nodes stay where they are in the tree and are copied only when an
// alias uses them; every copy counts against the node budget. An alias to a
// node that is still being read (a node containing its own alias) is a
// cycle and is refused.
//
// The tree is built straight from the parser's events. Nesting deeper than
// kYamlMaxDepth and documents that expand (through aliases) past
// kYamlMaxNodes nodes are refused, so hostile input cannot exhaust the stack
// or memory. Merge keys ("<<") are kept as ordinary keys.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sorvel {

inline constexpr std::size_t kYamlMaxDepth = 127;
inline constexpr std::size_t kYamlMaxNodes = 1'000'000;

// Exactly one document: an empty stream, a second document or a syntax
// error fail with the reader's message.
struct YamlReadStats {
  std::size_t nodes = 0;         // in the tree, copies made for aliases included
  std::size_t copied_nodes = 0;  // of those, made by copying an anchored node
};
std::expected<nlohmann::ordered_json, std::string> parse_yaml_document(std::string_view text,
                                                                       YamlReadStats* stats = nullptr);

}  // namespace sorvel
