// Whether a text is exactly one JSON value, followed by nothing but JSON
// white space: the check a big response body gets instead of being parsed.
// Its answers are those of the pull reader (skip_value, then finish): the
// same syntax, strings checked for escapes and control characters but not
// for UTF-8, numbers for their form but not their range, and at most 127
// nested arrays and objects.
//
// It reads the text 64 bytes at a time: one pass of byte comparisons finds
// the quotes, backslashes, brackets and the rest, the string spans follow
// from the quotes, and each token is held against the one before it with bit
// operations on the whole block. Only brackets, numbers, literals and
// backslashes are visited one by one.
#pragma once

#include <string_view>

namespace sorvel {

bool is_one_json_value(std::string_view text);

}  // namespace sorvel
