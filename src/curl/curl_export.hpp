// Writing one request as a cURL command to paste into a POSIX shell: the
// request as it would be sent (placeholders substituted, disabled and blank
// rows left out, parameters folded into the URL, authentication written out).
//
//   curl -X POST 'https://api.test/items?page=2' <blank, backslash, line feed>
//     -H 'Accept: application/json' <blank, backslash, line feed>
//     --data-raw '{"a":1}'
#pragma once

#include <string>
#include <string_view>

#include "model/records.hpp"

namespace sorvel {

// Lines joined by " \\\n"; every line after the first is indented by two
// blanks; no final line break; HEAD is written as curl's -I. `env` null
// leaves {{name}} placeholders as they are; a URL that still begins with one
// is written as typed (no scheme added), its query parameters appended.
// Never fails: an unbuildable URL falls back to its resolved text.
std::string export_curl(const ApiRequest& request, const Environment* env);

// 'text' with every ' written as '\'' : one shell word whatever it holds.
std::string shell_single_quote(std::string_view text);

}  // namespace sorvel
