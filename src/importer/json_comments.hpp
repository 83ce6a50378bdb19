// Comments in JSON body text, as the Postman format's runner allows them:
// `//` to the end of the line and `/* ... */`, outside strings. The runner
// takes them out before sending; an import does the same so that the body
// sent is the JSON the author meant.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvel {

// The text without its comments, when it holds any and what is left is one
// JSON value once each {{placeholder}} outside a string stands for a value;
// none otherwise (no comment, an unclosed one, or a text that would still
// not be JSON), so that such a text is kept as written. A comment stands for
// a space: it never joins the tokens on either side of it. A line holding
// only a comment goes with it; a comment after a value leaves the value's line.
std::optional<std::string> json_without_comments(std::string_view text);

}  // namespace sorvel
