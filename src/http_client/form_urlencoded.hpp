// The application/x-www-form-urlencoded format of the WHATWG URL Standard:
// the serializer used for query parameters and form bodies, and the parser
// used to read a query or a form text back into pairs.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sorvel {

// One (name, value) pair; both are UTF-8 text.
using FormPair = std::pair<std::string, std::string>;
using FormPairs = std::vector<FormPair>;

// The byte serializer: ASCII letters, digits and * - . _ stay, a space
// becomes "+", every other byte becomes "%" and two upper-case hex digits.
std::string form_urlencoded_byte_serialize(std::string_view text);

// name=value pairs joined with "&", each side byte-serialized. No pairs give
// the empty text.
std::string form_urlencoded_serialize(const FormPairs& pairs);

// Splits at "&" (empty pieces skipped), each piece at its first "=" (no "="
// means an empty value), reads "+" as a space and percent-decodes both sides.
// Bytes that are not valid UTF-8 after decoding become U+FFFD.
FormPairs form_urlencoded_parse(std::string_view text);

}  // namespace sorvel
