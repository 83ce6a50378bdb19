// Whether a JSON body's numbers survive a program that rebuilds the body
// from a parsed value: a snippet that would change or refuse a number sends
// the body text as written instead.
#pragma once

#include <nlohmann/json.hpp>

namespace sorvel {

// True when every number in `value` is kept by a double: the shortest text
// of the nearest double means the same number, and it is finite. With
// `exact_integers`, a number written without fraction or exponent is kept
// whatever its size (Python reads it as an int).
bool json_numbers_kept_by_doubles(const nlohmann::ordered_json& value, bool exact_integers);

}  // namespace sorvel
