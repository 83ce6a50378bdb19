#include "openapi/schema_example.hpp"

#include <utility>

#include "model/json_write.hpp"

namespace sorvel {

namespace {

using Json = OpenApiJson;

// "$ref" text of an object, when it has one that is a text.
const std::string* ref_text(const Json& value) {
  if (!value.is_object()) return nullptr;
  auto it = value.find("$ref");
  if (it == value.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

// A local reference: a non-empty text beginning with "#".
const Json* local_target(const Json& root, const std::string& ref) {
  if (ref.empty() || ref.front() != '#') return nullptr;
  return json_pointer_target(root, std::string_view(ref).substr(1));
}

bool unescape_token(std::string_view raw, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '~') {
      out.push_back(raw[i]);
      continue;
    }
    if (i + 1 >= raw.size()) return false;
    char next = raw[++i];
    if (next == '0') out.push_back('~');
    else if (next == '1') out.push_back('/');
    else return false;
  }
  return true;
}

std::optional<std::size_t> list_index(std::string_view token) {
  if (token.empty() || token.size() > 18) return std::nullopt;
  if (token.size() > 1 && token[0] == '0') return std::nullopt;
  std::size_t n = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

bool is_null_type_schema(const Json& element) {
  if (!element.is_object()) return false;
  auto it = element.find("type");
  return it != element.end() && it->is_string() && it->get_ref<const std::string&>() == "null";
}

// The schema's type: a non-empty "type" text, or the first text other than
// "null" of a "type" list (an empty text ends the search); else none.
std::string schema_type(const Json& schema) {
  auto it = schema.find("type");
  if (it == schema.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_array()) {
    for (const Json& element : *it) {
      if (!element.is_string()) continue;
      const auto& text = element.get_ref<const std::string&>();
      if (text.empty()) return {};
      if (text != "null") return text;
    }
  }
  return {};
}

Json string_for_format(const Json& schema) {
  auto it = schema.find("format");
  if (it != schema.end() && it->is_string()) {
    const auto& format = it->get_ref<const std::string&>();
    if (format == "uri" || format == "url") return Json(std::string(kSampleUri));
    if (format == "uuid") return Json("00000000-0000-4000-8000-000000000001");
    if (format == "date") return Json("2026-01-01");
    if (format == "date-time") return Json("2026-01-01T00:00:00Z");
    if (format == "email") return Json(std::string(kSampleEmail));
    if (format == "password") return Json("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
  }
  return Json("string");
}

// Expansions left for one top call. Sibling properties that refer to the same
// schema are expanded again each time, so a document whose schemas fan out
// wide could otherwise ask for billions of nodes within the depth limit.
struct ExpansionBudget {
  std::size_t left = kSchemaExampleMaxExpansions;
};

Json expand(const Json& root, const Json& schema, RefGuard& guard, int depth, ExpansionBudget& budget);

}  // namespace

const Json* json_pointer_target(const Json& root, std::string_view pointer) {
  if (pointer.empty()) return &root;
  if (pointer.front() != '/') return nullptr;
  const Json* current = &root;
  std::string token;
  std::size_t start = 1;
  while (true) {
    std::size_t slash = pointer.find('/', start);
    std::string_view raw = pointer.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!unescape_token(raw, token)) return nullptr;
    if (current->is_object()) {
      auto it = current->find(token);
      if (it == current->end()) return nullptr;
      current = &*it;
    } else if (current->is_array()) {
      auto index = list_index(token);
      if (!index || *index >= current->size()) return nullptr;
      current = &(*current)[*index];
    } else {
      return nullptr;
    }
    if (slash == std::string_view::npos) return current;
    start = slash + 1;
  }
}

const Json& resolve_ref(const Json& root, const Json& value) {
  const Json* current = &value;
  for (int followed = 0; followed < kRefChainMax; ++followed) {
    const std::string* ref = ref_text(*current);
    if (!ref) return *current;
    const Json* target = local_target(root, *ref);
    if (!target) return *current;
    current = target;
  }
  return *current;
}

Json schema_example_value(const Json& root, const Json& schema, RefGuard& guard, int depth) {
  ExpansionBudget budget;
  return expand(root, schema, guard, depth, budget);
}

namespace {

Json expand(const Json& root, const Json& schema, RefGuard& guard, int depth, ExpansionBudget& budget) {
  // Every call counts, those cut off by the depth limit too: each makes a node.
  if (budget.left == 0) return Json::object();
  --budget.left;
  if (depth >= kSchemaExampleMaxDepth) return Json::object();
  if (!schema.is_object()) return Json("");

  if (const std::string* ref = ref_text(schema)) {
    if (guard.contains(*ref)) return Json::object();  // a reference cycle
    std::string key = *ref;
    guard.insert(key);
    Json result = Json::object();
    if (const Json* target = local_target(root, key)) result = expand(root, *target, guard, depth + 1, budget);
    guard.erase(key);
    return result;
  }

  if (auto it = schema.find("example"); it != schema.end()) {
    if (!it->is_null()) return *it;
  } else if (auto def = schema.find("default"); def != schema.end() && !def->is_null()) {
    return *def;
  }

  if (auto it = schema.find("enum"); it != schema.end() && it->is_array()) {
    for (const Json& element : *it)
      if (!element.is_null()) return element;
  }

  if (auto it = schema.find("allOf"); it != schema.end() && it->is_array()) {
    Json merged = Json::object();
    for (const Json& member : *it) {
      Json part = expand(root, member, guard, depth + 1, budget);
      if (!part.is_object()) continue;
      for (auto entry = part.begin(); entry != part.end(); ++entry) merged[entry.key()] = std::move(entry.value());
    }
    if (!merged.empty()) return merged;
  }

  auto choice = schema.find("oneOf");
  if (choice == schema.end()) choice = schema.find("anyOf");
  if (choice != schema.end() && choice->is_array()) {
    for (const Json& member : *choice)
      if (!is_null_type_schema(member)) return expand(root, member, guard, depth + 1, budget);
  }

  std::string type = schema_type(schema);
  auto properties = schema.find("properties");
  if (type == "object" || properties != schema.end()) {
    Json object = Json::object();
    if (properties != schema.end() && properties->is_object())
      for (auto entry = properties->begin(); entry != properties->end(); ++entry)
        object[entry.key()] = expand(root, entry.value(), guard, depth + 1, budget);
    return object;
  }

  if (type == "integer") return Json(1);
  if (type == "number") return Json(1.0);
  if (type == "boolean") return Json(true);
  if (type == "array") {
    Json list = Json::array();
    if (auto items = schema.find("items"); items != schema.end())
      list.push_back(expand(root, *items, guard, depth + 1, budget));
    return list;
  }
  if (type == "string") return string_for_format(schema);
  return Json("");
}

}  // namespace

Json schema_example(const Json& root, const Json& schema) {
  RefGuard guard;
  return schema_example_value(root, schema, guard, 0);
}

std::string param_example_text(const Json& root, const Json& parameter) {
  if (!parameter.is_object()) return {};
  if (auto it = parameter.find("example"); it != parameter.end()) return value_to_text(*it);
  if (auto it = parameter.find("default"); it != parameter.end()) return value_to_text(*it);
  if (auto it = parameter.find("schema"); it != parameter.end()) return value_to_text(schema_example(root, *it));
  if (auto it = parameter.find("enum"); it != parameter.end() && it->is_array() && !it->empty())
    return value_to_text(it->front());
  return {};
}

std::optional<Json> media_example_value(const Json& root, const Json& media) {
  if (!media.is_object()) return std::nullopt;
  if (auto it = media.find("example"); it != media.end()) return *it;
  if (auto it = media.find("examples"); it != media.end() && it->is_object() && !it->empty()) {
    const Json& first = resolve_ref(root, it->begin().value());
    if (first.is_object())
      if (auto value = first.find("value"); value != first.end()) return *value;
  }
  return std::nullopt;
}

std::string value_to_text(const Json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  return json_to_compact_text(value);
}

}  // namespace sorvel
