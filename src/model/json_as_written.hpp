// JSON text to a value tree that keeps every number exactly as it was
// written: "1.10", "2E+3", "-0" and integers of any length come back out of
// the text writers (json_write.hpp) with the same characters, where a tree of
// doubles would print 1.1, 2000.0 or 1.2345678901234568e+29. Used wherever a
// user's JSON is laid out again: request bodies read from pasted commands,
// code snippets, the pretty form of a response.
//
// Same syntax, depth limit and messages as parse_json_text; a repeated key
// keeps its first place and takes the last value. Time is linear in the text,
// also for objects with very many keys.
//
//   auto tree = parse_json_as_written("{\"price\": 2.50}");
//   json_to_pretty_text(*tree);  // "{\n  \"price\": 2.50\n}"
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sorvel {

// Numbers become json_number_as_written nodes; everything else is as
// parse_json_text makes it.
std::expected<nlohmann::ordered_json, std::string> parse_json_as_written(std::string_view text);

// The end of the JSON number that starts at `p` (sign, integer part, fraction,
// exponent), or nullptr when the text there is not one. Lets every reader copy
// a number token as it stands. Inline: the pretty-printer meets one in every
// few tokens.
inline const char* json_number_end(const char* p, const char* end) {
  auto digits_from = [end](const char* q) {
    while (q != end && *q >= '0' && *q <= '9') ++q;
    return q;
  };
  if (p != end && *p == '-') ++p;
  if (p == end) return nullptr;
  if (*p == '0') {
    ++p;
  } else if (*p >= '1' && *p <= '9') {
    p = digits_from(p);
  } else {
    return nullptr;
  }
  if (p != end && *p == '.') {
    const char* digits = ++p;
    p = digits_from(p);
    if (p == digits) return nullptr;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    const char* digits = p;
    p = digits_from(p);
    if (p == digits) return nullptr;
  }
  return p;
}

}  // namespace sorvel
