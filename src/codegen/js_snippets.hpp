// The two JavaScript targets: browser fetch and axios.
#pragma once

#include <optional>
#include <string>

#include "codegen/snippet_context.hpp"

namespace sorvel {

std::string write_fetch_snippet(const SnippetContext& context);
std::string write_axios_snippet(const SnippetContext& context);

// A JSON body as JavaScript code: the parsed value pretty-printed and
// indented to sit under a property two blanks deep. None when the trimmed
// raw text is not JSON, or holds a number that a JavaScript number does not
// keep (an integer past 2^53, more digits than a double holds): the body
// text is then sent as it is written.
std::optional<std::string> js_json_literal(const std::string& raw);

}  // namespace sorvel
