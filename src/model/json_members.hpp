// One key of a JSON object read from outside (an imported document), where a
// missing key, a value of another type and a container that is no object
// all read as "not there".
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sorvel {

// The value under `key`; null when `object` is no object or lacks the key.
inline const nlohmann::ordered_json* json_member(const nlohmann::ordered_json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The text under `key`; null when there is none or it is no text.
inline const std::string* json_text_member(const nlohmann::ordered_json& object, std::string_view key) {
  const nlohmann::ordered_json* value = json_member(object, key);
  return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

// The text under `key`, or "".
inline std::string json_text_or_empty(const nlohmann::ordered_json& object, std::string_view key) {
  const std::string* text = json_text_member(object, key);
  return text ? *text : std::string();
}

}  // namespace sorvel
