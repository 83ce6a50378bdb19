/*
 * Parses a response body into an ordered JSON value under a nesting cap, walks a path over it, and
 * turns the value found into extractor text. eval_json_path reads the path left to right, one step
 * at a time. A dot or a bare name goes to name_step, which takes an object member or, on an array,
 * an index written as digits. A bracket holds either a quoted key, looked up only as an object
 * member, or a signed index handled by index_step. Any failed step ends the walk with null.
 */
#include "env/json_path.hpp"

#include <charconv>
#include <cstdint>

#include "model/json_write.hpp"
#include "model/text.hpp"

namespace sorvel {
namespace {

using Json = nlohmann::ordered_json;

// Offset of the first non-White_Space code point at or after `pos`.
std::size_t skip_white_space(std::string_view path, std::size_t pos) {
  const std::string_view rest = path.substr(pos);
  const std::string_view trimmed = trim_white_space(rest);
  // The pointer difference is the number of bytes trim_white_space dropped from the front: pos 3
  // followed by two spaces gives 5.
  return pos + static_cast<std::size_t>(trimmed.data() - rest.data());
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A name step on an array: decimal digits, optionally after one "+".
const Json* array_element_by_name(const Json& array, std::string_view name) {
  if (!name.empty() && name.front() == '+') name.remove_prefix(1);
  if (!all_digits(name)) return nullptr;
  std::uint64_t index = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), index);
  // from_chars fails on values above 2^64-1, so an over-long digit string finds nothing instead of
  // wrapping.
  if (ec != std::errc() || end != name.data() + name.size()) return nullptr;
  if (index >= array.size()) return nullptr;
  return &array[static_cast<std::size_t>(index)];
}

const Json* member(const Json& object, const std::string& key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const Json* name_step(const Json& current, std::string_view name) {
  if (current.is_object()) return member(current, std::string(name));
  if (current.is_array()) return array_element_by_name(current, name);
  return nullptr;
}

// "[ 3 ]", "[-1]", "[+0]": a signed 64-bit index; negative counts from the end.
const Json* index_step(const Json& current, std::string_view text) {
  if (!current.is_array()) return nullptr;
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (!all_digits(text)) return nullptr;
  // Parse the magnitude wide enough to accept the most negative 64-bit value.
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || end != text.data() + text.size()) return nullptr;
  constexpr std::uint64_t kMaxPositive = static_cast<std::uint64_t>(INT64_MAX);
  // A negative index may reach a magnitude of 2^63 (INT64_MIN), while a positive one may only
  // reach 2^63-1; anything larger finds nothing.
  if (magnitude > kMaxPositive + (negative ? 1 : 0)) return nullptr;
  const std::uint64_t size = current.size();
  std::uint64_t index;
  // "-0" counts as index 0. On a 3-element array, "-1" gives 3 - 1 = 2, and "-4" exceeds the size
  // and finds nothing.
  if (negative && magnitude != 0) {
    if (magnitude > size) return nullptr;
    index = size - magnitude;
  } else {
    index = magnitude;
  }
  if (index >= size) return nullptr;
  return &current[static_cast<std::size_t>(index)];
}

}  // namespace

std::optional<Json> parse_json_document(std::string_view text) {
  bool too_deep = false;
  // The callback sees the number of enclosing containers when one opens.
  const Json::parser_callback_t limit_depth = [&too_deep](int depth, Json::parse_event_t event,
                                                         Json&) {
    // A container opened inside 127 others sets too_deep; returning false drops it, and the flag
    // fails the whole parse.
    if ((event == Json::parse_event_t::object_start ||
         event == Json::parse_event_t::array_start) &&
        depth >= kMaxJsonNesting) {
      too_deep = true;
      return false;  // discard: nothing deeper is kept
    }
    return true;
  };
  // With exceptions off, a syntax error returns a discarded value instead of throwing, so every
  // failure reaches the check below.
  Json value = Json::parse(text.begin(), text.end(), limit_depth, /*allow_exceptions=*/false);
  if (too_deep || value.is_discarded()) return std::nullopt;
  return value;
}

const Json* eval_json_path(const Json& root, std::string_view path) {
  std::size_t i = 0;
  // The leading "$" is optional: "$.a", ".a" and "a" all walk to member a.
  if (!path.empty() && path.front() == '$') i = 1;
  const Json* current = &root;
  while (i < path.size()) {
    bool bracket = path[i] == '[';
    if (path[i] == '.') {
      // A trailing dot ends the walk at the current value, so "a." is the same as "a".
      if (i + 1 == path.size()) return current;
      ++i;
      bracket = path[i] == '[';
    }
    if (!bracket) {
      // A name runs to the next "." or "["; the empty name in "a..b" looks up the key "" on an
      // object.
      const std::size_t end = std::min(path.find_first_of(".[", i), path.size());
      current = name_step(*current, path.substr(i, end - i));
      if (current == nullptr) return nullptr;
      i = end;
      continue;
    }
    // White space may follow "[" and precede "]"; inside quotes it is part of the key.
    i = skip_white_space(path, i + 1);
    if (i < path.size() && (path[i] == '\'' || path[i] == '"')) {
      const char quote = path[i];
      std::string key;
      std::size_t j = i + 1;
      for (;;) {
        if (j >= path.size()) return nullptr;
        const char c = path[j];
        // A backslash takes the next character as it is, so ['it\'s'] looks up the key it's.
        if (c == '\\') {
          if (j + 1 >= path.size()) return nullptr;
          key += path[j + 1];
          j += 2;
        } else if (c == quote) {
          ++j;
          break;
        } else {
          key += c;
          ++j;
        }
      }
      j = skip_white_space(path, j);
      if (j >= path.size() || path[j] != ']') return nullptr;
      current = member(*current, key);
      i = j + 1;
    } else {
      const std::size_t close = path.find(']', i);
      if (close == std::string_view::npos) return nullptr;
      // An unquoted bracket is always an index, so [abc], or [0] on an object, finds nothing.
      current = index_step(*current, trim_white_space(path.substr(i, close - i)));
      i = close + 1;
    }
    if (current == nullptr) return nullptr;
  }
  return current;
}

std::optional<std::string> json_value_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return std::nullopt;
    case Json::value_t::string:
      return value.get_ref<const std::string&>();
    case Json::value_t::boolean:
      return std::string(value.get<bool>() ? "true" : "false");
    // Numbers and containers fall here and come back as compact JSON text.
    default:
      return json_to_compact_text(value);
  }
}

}  // namespace sorvel
