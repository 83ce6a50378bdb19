#include "openapi/schema_example.hpp"

#include <string_view>
#include <unordered_map>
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
  std::string_view pointer = std::string_view(ref).substr(1);
  if (RefIndex* index = RefIndex::active_for(root)) return index->target(pointer);
  return json_pointer_target(root, pointer);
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


// Work left for one attempt at an example; an attempt that runs out is
// abandoned and made again shallower.
struct Expansion {
  const Json& root;
  RefGuard& guard;
  int max_depth;
  std::size_t left = kSchemaExampleMaxExpansions;
  bool exhausted = false;
  // Discriminator mappings read backwards (target text to key), each made
  // once, so a big mapping is not scanned for every object.
  std::unordered_map<const Json*, std::unordered_map<std::string_view, std::string_view>> mappings{};
};

// `via_ref`: the "$ref" text that led straight to this schema, if one did:
// it names the schema for a discriminator.
Json expand(Expansion& x, const Json& schema, int depth, const std::string* via_ref);
Json cut_value(Expansion& x, const Json& schema, int steps, const std::string* via_ref, bool with_required);

// Walks objects by evaluating pointer tokens one by one; `member` does the
// lookup of one key in an object so the index can count and memoise it.
template <class Member>
const Json* walk_pointer(const Json& root, std::string_view pointer, Member member) {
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
      current = member(*current, token);
      if (!current) return nullptr;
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

thread_local RefIndex* active_index = nullptr;

// Objects smaller than this are scanned; bigger ones get a hash index.
constexpr std::size_t kIndexedObjectSize = 16;

}  // namespace

RefIndex::RefIndex(const Json& root) : root_(root), previous_(active_index) { active_index = this; }
RefIndex::~RefIndex() { active_index = previous_; }

RefIndex* RefIndex::active_for(const Json& root) {
  return active_index && &active_index->root_ == &root ? active_index : nullptr;
}

const Json* RefIndex::member(const Json& object, const std::string& key) {
  if (object.size() < kIndexedObjectSize) {
    for (auto it = object.begin(); it != object.end(); ++it) {
      ++steps_;
      if (it.key() == key) return &it.value();
    }
    return nullptr;
  }
  auto [entry, made] = members_.try_emplace(&object);
  if (made) {
    entry->second.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it) {
      ++steps_;
      entry->second.emplace(std::string_view(it.key()), &it.value());  // first of a repeated key wins, as find does
    }
  }
  ++steps_;
  auto found = entry->second.find(key);
  return found == entry->second.end() ? nullptr : found->second;
}

const Json* RefIndex::target(std::string_view pointer) {
  ++steps_;
  auto known = pointers_.find(std::string(pointer));
  if (known != pointers_.end()) return known->second;
  const Json* found =
      walk_pointer(root_, pointer, [this](const Json& object, const std::string& key) { return member(object, key); });
  pointers_.emplace(std::string(pointer), found);
  return found;
}

const Json* json_pointer_target(const Json& root, std::string_view pointer) {
  return walk_pointer(root, pointer, [](const Json& object, const std::string& key) -> const Json* {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
  });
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
  // The deepest full expansion that fits the budget.
  for (int max_depth = kSchemaExampleMaxDepth; max_depth > depth; --max_depth) {
    Expansion x{root, guard, max_depth};
    RefGuard entry_guard = guard;
    Json value = expand(x, schema, depth, nullptr);
    if (!x.exhausted) return value;
    guard = std::move(entry_guard);  // an abandoned attempt may leave references behind
  }
  Expansion x{root, guard, depth};
  return cut_value(x, schema, 0, nullptr, true);
}

namespace {

const Json* find_key(const Json& schema, std::string_view key) {
  auto it = schema.find(key);
  return it == schema.end() ? nullptr : &*it;
}

// A key of a document object, through the active index when there is one:
// objects with many keys are scanned once, not on every lookup.
const Json* object_member(const Json& root, const Json& object, const std::string& key) {
  if (RefIndex* index = RefIndex::active_for(root)) return index->member(object, key);
  return find_key(object, key);
}

Json typed_scalar(const Json& schema, const std::string& type) {
  if (type == "integer") return Json(1);
  if (type == "number") return Json(1.0);
  if (type == "boolean") return Json(true);
  if (type == "string") return string_for_format(schema);
  return Json("");
}

// Links of allOf / oneOf / references that the shape of one cut schema may
// follow: enough for real documents, small enough for crafted ones.
constexpr int kCutMaxSteps = 32;

// Spends one unit of the attempt's budget on a branch that fans out.
bool spend(Expansion& x) {
  if (x.left == 0) {
    x.exhausted = true;
    return false;
  }
  --x.left;
  return true;
}

// Keys through which a schema gives an example of its own. A member of a
// choice without any of them (one that only lists a "required" set, say)
// constrains the object but adds nothing to it.
bool has_schema_of_its_own(const Json& member) {
  if (!member.is_object()) return true;
  for (std::string_view key : {"$ref", "example", "default", "enum", "allOf", "oneOf", "anyOf", "type", "properties",
                               "items"})
    if (member.contains(key)) return true;
  return false;
}

// The member of "oneOf" (else "anyOf") an example is made from: the first
// that is not a null type and has a schema of its own; null when none is.
const Json* chosen_member(const Json& schema) {
  const Json* choice = find_key(schema, "oneOf");
  if (!choice) choice = find_key(schema, "anyOf");
  if (!choice || !choice->is_array()) return nullptr;
  for (const Json& member : *choice)
    if (!is_null_type_schema(member) && has_schema_of_its_own(member)) return &member;
  return nullptr;
}

// The property a schema's "discriminator" names ("propertyName", or the
// Swagger 2 text itself) and its "mapping", when it has one.
struct Discriminator {
  const std::string* property = nullptr;
  const Json* mapping = nullptr;
};

Discriminator discriminator_of(const Json& schema) {
  if (!schema.is_object()) return {};
  const Json* d = find_key(schema, "discriminator");
  if (!d) return {};
  if (d->is_string())
    return d->get_ref<const std::string&>().empty() ? Discriminator{} : Discriminator{d->get_ptr<const std::string*>()};
  if (!d->is_object()) return {};
  const Json* name = find_key(*d, "propertyName");
  if (!name || !name->is_string() || name->get_ref<const std::string&>().empty()) return {};
  const Json* mapping = find_key(*d, "mapping");
  return {name->get_ptr<const std::string*>(), mapping && mapping->is_object() ? mapping : nullptr};
}

// The value that tells the schema a reference names: the mapping key that
// points to it (by reference or by bare name), else the schema's own name.
std::string discriminator_value(Expansion& x, const Discriminator& d, const std::string& ref) {
  std::string name;
  std::size_t slash = ref.rfind('/');
  if (slash == std::string::npos || !unescape_token(std::string_view(ref).substr(slash + 1), name)) return {};
  if (!d.mapping) return name;
  auto [entry, made] = x.mappings.try_emplace(d.mapping);
  if (made)
    for (auto it = d.mapping->begin(); it != d.mapping->end(); ++it)
      if (it->is_string()) entry->second.emplace(it->get_ref<const std::string&>(), it.key());
  auto found = entry->second.find(ref);
  if (found == entry->second.end()) found = entry->second.find(name);
  return found == entry->second.end() ? name : std::string(found->second);
}

void set_discriminator(Expansion& x, Json& object, const Discriminator& d, const std::string* ref) {
  if (!d.property || !ref || !object.is_object()) return;
  std::string value = discriminator_value(x, d, *ref);
  if (!value.empty()) object[*d.property] = std::move(value);
}

// An object made from `schema` (reached through `via_ref`) names it in the
// property of its own discriminator, or of one of its "allOf" parents'.
void name_in_discriminator(Expansion& x, const Json& schema, Json& object, const std::string* via_ref) {
  if (!via_ref || !object.is_object()) return;
  Discriminator own = discriminator_of(schema);
  if (own.property) return set_discriminator(x, object, own, via_ref);
  const Json* all = find_key(schema, "allOf");
  if (!all || !all->is_array()) return;
  for (const Json& member : *all) {
    Discriminator parent = discriminator_of(resolve_ref(x.root, member));
    if (parent.property) return set_discriminator(x, object, parent, via_ref);
  }
}

// The chosen member of a choice, made under the choosing schema's
// discriminator: the member's reference names the value.
void name_chosen_member(Expansion& x, const Json& schema, const Json& member, Json& value) {
  set_discriminator(x, value, discriminator_of(schema), ref_text(member));
}

// What a schema yields at the depth limit without expanding anything below
// it: its own example, or a typed scalar, or a list cut to []; an object
// keeps its required properties that are scalars (`with_required`).
Json cut_value(Expansion& x, const Json& schema, int steps, const std::string* via_ref, bool with_required) {
  if (steps >= kCutMaxSteps) return Json::object();
  if (!schema.is_object()) return Json("");
  if (const std::string* ref = ref_text(schema)) {
    if (x.guard.contains(*ref)) return Json::object();
    const Json* target = local_target(x.root, *ref);
    if (!target) return Json::object();
    std::string key = *ref;
    x.guard.insert(key);
    Json result = cut_value(x, *target, steps + 1, &key, with_required);
    x.guard.erase(key);
    return result;
  }
  if (const Json* example = find_key(schema, "example")) {
    if (!example->is_null()) return *example;
  } else if (const Json* def = find_key(schema, "default"); def && !def->is_null()) {
    return *def;
  }
  if (const Json* values = find_key(schema, "enum"); values && values->is_array())
    for (const Json& element : *values)
      if (!element.is_null()) return element;
  if (const Json* all = find_key(schema, "allOf"); all && all->is_array()) {
    std::optional<Json> merged;
    for (const Json& member : *all) {
      if (!spend(x)) break;
      Json part = cut_value(x, member, steps + 1, nullptr, with_required);
      if (!part.is_object()) continue;
      if (!merged) merged = Json::object();
      for (auto entry = part.begin(); entry != part.end(); ++entry) (*merged)[entry.key()] = std::move(entry.value());
    }
    if (merged) {
      name_in_discriminator(x, schema, *merged, via_ref);
      return std::move(*merged);
    }
  }
  if (const Json* member = chosen_member(schema)) {
    Json value = cut_value(x, *member, steps + 1, nullptr, with_required);
    name_chosen_member(x, schema, *member, value);
    return value;
  }
  std::string type = schema_type(schema);
  const Json* properties = find_key(schema, "properties");
  if (type == "object" || properties) {
    Json object = Json::object();
    const Json* required = find_key(schema, "required");
    if (with_required && required && required->is_array() && properties && properties->is_object())
      for (const Json& name : *required) {
        if (!spend(x)) break;
        if (!name.is_string()) continue;
        const std::string& key = name.get_ref<const std::string&>();
        const Json* property = object_member(x.root, *properties, key);
        if (!property) continue;
        Json value = cut_value(x, *property, steps + 1, nullptr, false);
        if (!value.is_structured()) object[key] = std::move(value);
      }
    name_in_discriminator(x, schema, object, via_ref);
    return object;
  }
  if (type == "array") return Json::array();
  return typed_scalar(schema, type);
}

Json expand(Expansion& x, const Json& schema, int depth, const std::string* via_ref) {
  if (x.exhausted) return Json::object();
  // Every call counts, those cut off by the depth limit too: each makes a node.
  if (!spend(x)) return Json::object();
  if (depth >= x.max_depth) return cut_value(x, schema, 0, via_ref, true);
  if (!schema.is_object()) return Json("");

  if (const std::string* ref = ref_text(schema)) {
    if (x.guard.contains(*ref)) return Json::object();  // a reference cycle
    std::string key = *ref;
    x.guard.insert(key);
    Json result = Json::object();
    if (const Json* target = local_target(x.root, key)) result = expand(x, *target, depth + 1, &key);
    x.guard.erase(key);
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
      Json part = expand(x, member, depth + 1, nullptr);
      if (!part.is_object()) continue;
      for (auto entry = part.begin(); entry != part.end(); ++entry) merged[entry.key()] = std::move(entry.value());
    }
    if (!merged.empty()) {
      name_in_discriminator(x, schema, merged, via_ref);
      return merged;
    }
  }

  if (const Json* member = chosen_member(schema)) {
    Json value = expand(x, *member, depth + 1, nullptr);
    name_chosen_member(x, schema, *member, value);
    return value;
  }

  std::string type = schema_type(schema);
  auto properties = schema.find("properties");
  if (type == "object" || properties != schema.end()) {
    Json object = Json::object();
    if (properties != schema.end() && properties->is_object())
      for (auto entry = properties->begin(); entry != properties->end(); ++entry)
        object[entry.key()] = expand(x, entry.value(), depth + 1, nullptr);
    name_in_discriminator(x, schema, object, via_ref);
    return object;
  }

  if (type == "array") {
    Json list = Json::array();
    if (auto items = schema.find("items"); items != schema.end())
      list.push_back(expand(x, *items, depth + 1, nullptr));
    return list;
  }
  return typed_scalar(schema, type);
}

// The parameter itself read as a schema (Swagger 2: "type", "format",
// "items", "enum" and "default" sit on the parameter).
bool is_swagger_typed_parameter(const Json& parameter) {
  auto type = parameter.find("type");
  return type != parameter.end() && type->is_string() && type->get_ref<const std::string&>() != "file";
}

}  // namespace

Json schema_example(const Json& root, const Json& schema) {
  RefGuard guard;
  return schema_example_value(root, schema, guard, 0);
}

std::optional<Json> param_example(const Json& root, const Json& parameter) {
  if (!parameter.is_object()) return std::nullopt;
  // "example", then the first of "examples": as for a media type.
  if (auto given = media_example_value(root, parameter)) return given;
  if (auto it = parameter.find("default"); it != parameter.end()) return *it;
  if (auto it = parameter.find("schema"); it != parameter.end()) return schema_example(root, *it);
  if (auto it = parameter.find("enum"); it != parameter.end() && it->is_array() && !it->empty()) return it->front();
  if (is_swagger_typed_parameter(parameter)) return schema_example(root, parameter);
  return std::nullopt;
}

std::string param_example_text(const Json& root, const Json& parameter) {
  auto value = param_example(root, parameter);
  return value ? value_to_text(*value) : std::string();
}

bool schema_has_document_example(const Json& root, const Json& schema_value) {
  const Json& schema = resolve_ref(root, schema_value);
  if (!schema.is_object()) return false;
  if (auto it = schema.find("example"); it != schema.end() && !it->is_null()) return true;
  if (auto it = schema.find("default"); it != schema.end() && !it->is_null()) return true;
  if (auto it = schema.find("examples"); it != schema.end() && it->is_array() && !it->empty()) return true;
  return false;
}

bool param_has_document_example(const Json& root, const Json& parameter) {
  if (!parameter.is_object()) return false;
  if (auto it = parameter.find("example"); it != parameter.end() && !it->is_null()) return true;
  if (auto it = parameter.find("examples"); it != parameter.end() && it->is_object() && !it->empty()) return true;
  if (auto it = parameter.find("default"); it != parameter.end() && !it->is_null()) return true;
  if (auto it = parameter.find("schema"); it != parameter.end()) return schema_has_document_example(root, *it);
  return false;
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
