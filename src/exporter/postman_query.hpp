// Query keys and values in a Postman collection are URL text: the format's
// runner sends them as written, escapes included. A stored row holds what
// the text means, and the engine encodes it when it sends. These two turn
// one into the other; {{placeholders}} are neither decoded nor encoded.
#pragma once

#include <string>
#include <string_view>

namespace sorvel {

// "+" as a blank and %XX escapes decoded, as a server reads a query. Text
// whose escapes do not decode to UTF-8 is kept as written.
std::string postman_query_meaning(std::string_view text);

// The text the engine sends for a stored key or value, so that the runner
// sends the same bytes and the importer reads the same meaning back; a blank
// stays a blank, as people write it in the format.
std::string postman_query_text(std::string_view meaning);

}  // namespace sorvel
