// Pretty text of a JSON response body: the value written again with 2-space
// indentation by the shared pretty writer's layout (keys in body order, a
// repeated key keeping its first place and taking its last value, numbers
// exactly as the server wrote them, strings re-escaped).
//
// Two ways to the same text:
//   - pretty_json_by_tree: the reference. Builds a value tree that keeps the
//     number tokens (json_as_written.hpp) and writes it.
//   - pretty_json_one_pass: tokenises the text once and writes the pretty
//     text as it goes, building nothing. It declines (returns false) whenever
//     the text is not plainly well-formed or needs the tree's handling: any
//     syntax error, a 128th level, a key repeated within one object, a lone
//     surrogate escape. Its output, when it accepts, is byte for byte the
//     reference's.
#pragma once

#include <string>
#include <string_view>

namespace sorvel {

// Both take valid UTF-8 and write into `out` (cleared first); false when the
// text is not one JSON value, `out` then being unspecified.
bool pretty_json_by_tree(std::string_view text, std::string& out);
bool pretty_json_one_pass(std::string_view text, std::string& out);

// The one-pass writer when it accepts, else the reference.
bool pretty_json(std::string_view text, std::string& out);

}  // namespace sorvel
