#include "openapi/schema_example.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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

// The schema's type from its "type" value: a non-empty text, or the first
// text other than "null" of a list (an empty text ends the search); else none.
std::string_view schema_type(const Json* type) {
  if (!type) return {};
  if (type->is_string()) return type->get_ref<const std::string&>();
  if (type->is_array()) {
    for (const Json& element : *type) {
      if (!element.is_string()) continue;
      const auto& text = element.get_ref<const std::string&>();
      if (text.empty()) return {};
      if (text != "null") return text;
    }
  }
  return {};
}

Json string_for_format(const Json* format_value) {
  if (format_value && format_value->is_string()) {
    const auto& format = format_value->get_ref<const std::string&>();
    if (format == "uri" || format == "url") return Json(std::string(kSampleUri));
    if (format == "uuid") return Json("00000000-0000-4000-8000-000000000001");
    if (format == "date") return Json("2026-01-01");
    if (format == "date-time") return Json("2026-01-01T00:00:00Z");
    if (format == "email") return Json(std::string(kSampleEmail));
    if (format == "password") return Json("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
  }
  return Json("string");
}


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

// The keys of a schema that the rules read, found in one pass over it.
struct SchemaKeys {
  explicit SchemaKeys(const Json& schema) {
    for (auto it = schema.begin(); it != schema.end(); ++it)
      if (const Json* SchemaKeys::*field = field_for(it.key())) this->*field = &it.value();
    if (ref && !ref->is_string()) ref = nullptr;
  }

  const Json* ref = nullptr;  // a "$ref" that is a text
  const Json* example = nullptr;
  const Json* def = nullptr;
  const Json* values = nullptr;  // "enum"
  const Json* all_of = nullptr;
  const Json* one_of = nullptr;
  const Json* any_of = nullptr;
  const Json* type = nullptr;
  const Json* format = nullptr;
  const Json* properties = nullptr;
  const Json* items = nullptr;
  const Json* required = nullptr;

 private:
  using Field = const Json* SchemaKeys::*;

  // Chosen by length first: most keys of a schema are read by no rule.
  static Field field_for(std::string_view key) {
    auto pick = [key](std::initializer_list<std::pair<std::string_view, Field>> names) -> Field {
      for (const auto& [name, field] : names)
        if (key == name) return field;
      return nullptr;
    };
    switch (key.size()) {
      case 4: return pick({{"$ref", &SchemaKeys::ref}, {"enum", &SchemaKeys::values}, {"type", &SchemaKeys::type}});
      case 5:
        return pick({{"allOf", &SchemaKeys::all_of}, {"oneOf", &SchemaKeys::one_of}, {"anyOf", &SchemaKeys::any_of},
                     {"items", &SchemaKeys::items}});
      case 6: return pick({{"format", &SchemaKeys::format}});
      case 7: return pick({{"example", &SchemaKeys::example}, {"default", &SchemaKeys::def}});
      case 8: return pick({{"required", &SchemaKeys::required}});
      case 10: return pick({{"properties", &SchemaKeys::properties}});
      default: return nullptr;
    }
  }
};

Json typed_scalar(const SchemaKeys& keys, std::string_view type) {
  if (type == "integer") return Json(1);
  if (type == "number") return Json(1.0);
  if (type == "boolean") return Json(true);
  if (type == "string") return string_for_format(keys.format);
  return Json("");
}

// Links of allOf / oneOf / references that the shape of one cut schema may
// follow: enough for real documents, small enough for crafted ones.
constexpr int kCutMaxSteps = 32;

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

bool has_own_properties(const SchemaKeys& keys) {
  return keys.properties && keys.properties->is_object() && !keys.properties->empty();
}

// The member of "oneOf" (else "anyOf") an example is made from: the first
// that is not a null type and has a schema of its own; null when none is.
const Json* chosen_member(const SchemaKeys& keys) {
  const Json* choice = keys.one_of ? keys.one_of : keys.any_of;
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

// A discriminator property and the value an object made there gets in it.
struct Tag {
  const std::string* property = nullptr;
  std::string value;
  bool applies() const { return property && !value.empty(); }
  void put(Json& object) const {
    if (applies() && object.is_object()) object[*property] = value;
  }
};

// How a node of an example is made. Whole: by the first rule that applies,
// its parts made whole in turn. Cut (at the depth limit, or at the first
// level the budget does not reach): nothing below it is opened: its own
// example, a typed scalar, [] for a list, and for an object only its
// required properties that are scalars, themselves cut bare (without that).
enum class Mode : std::uint8_t { whole, cut, cut_bare };

// The rules, in the order they are tried.
enum class Rule : std::uint8_t { value, ref, all_of, choice, object, list };

// What a node's value is, as far as the node above must know before values
// are built: "allOf" goes on to the later rules when no part gives an object
// (a non-empty one, when whole).
enum class Kind : std::uint8_t { pending, scalar, list, empty_object, object };

Kind kind_of(const Json& value) {
  if (value.is_object()) return value.empty() ? Kind::empty_object : Kind::object;
  return value.is_array() ? Kind::list : Kind::scalar;
}

bool is_object_kind(Kind kind) { return kind == Kind::empty_object || kind == Kind::object; }

// The schema's own example: "example" unless it is null, else (when there is
// no "example" at all) "default" unless it is null.
const Json* given_example(const SchemaKeys& keys) {
  if (keys.example) return keys.example->is_null() ? nullptr : keys.example;
  return keys.def && !keys.def->is_null() ? keys.def : nullptr;
}

const Json* first_enum_value(const SchemaKeys& keys) {
  if (keys.values && keys.values->is_array())
    for (const Json& element : *keys.values)
      if (!element.is_null()) return &element;
  return nullptr;
}

struct Range {
  int first = 0;
  int count = 0;
};

struct Node {
  Node(const Json& schema, const std::string* via_ref, const std::string* key, int parent, int depth, int steps,
       Mode mode, bool reports)
      : schema(&schema), via_ref(via_ref), key(key), parent(parent), depth(depth), steps(steps), mode(mode),
        reports(reports), charged(mode == Mode::whole ? 1 : 0) {}

  const Json* schema;
  const std::string* via_ref;  // the "$ref" text that led straight here: guards cycles, names the schema
  const std::string* key;      // the property whose value this node is
  int parent;
  int depth;
  int steps;     // cut: links followed since the cut
  Mode mode;
  bool reports;  // the parent waits for this node's kind
  int charged;   // budget units spent on this node
  Rule rule = Rule::value;
  // "allOf" whose parts gave no object goes on to a later rule, made whole
  // when its parts fit the budget.
  bool went_on = false;
  Rule later = Rule::value;
  Mode later_mode = Mode::whole;
  Kind kind = Kind::pending;
  Range parts;        // of `rule`
  Range later_parts;  // of `later`
  int waiting = 0;    // parts whose kind is not known yet
  const Json* next = nullptr;    // the reference's target, or the chosen member
  const Json* source = nullptr;  // what the parts are made from: "$ref", "allOf", "properties", "items"
  const Json* required = nullptr;
  Tag tag;
  Json value;
};

// One example, made breadth-first. A level of the schema is opened when all
// the parts it makes fit in the budget (kSchemaExampleMaxExpansions, spent
// as the parts are made), so shallow fields are served before deep ones and
// every level served is served whole; the first level that does not fit,
// or the depth limit, is cut. When what the cut reads does not fit either,
// the level above is cut instead, from the nodes already made. Nodes wait
// only for what their rule must know of their parts; the values are built
// last, from the deepest node up. No recursion.
class ExampleWalk {
 public:
  // The node and queue lists of one thread, kept from one example to the
  // next: most examples are a handful of nodes, and a document asks for
  // thousands of them.
  struct Storage {
    std::vector<Node> nodes;
    std::vector<std::vector<int>> queued;  // nodes to open, by depth
    std::vector<int> batch;                // the level being opened
  };

  ExampleWalk(const Json& root, const RefGuard& outer, Storage& storage)
      : root_(root), outer_(outer), nodes_(storage.nodes), queued_(storage.queued), batch_(storage.batch) {
    nodes_.clear();
    for (auto& level : queued_) level.clear();
  }

  ~ExampleWalk() {
    nodes_.clear();
    if (nodes_.capacity() > kKeptNodes) std::vector<Node>().swap(nodes_);
  }

  ExampleWalk(const ExampleWalk&) = delete;
  ExampleWalk& operator=(const ExampleWalk&) = delete;

  Json run(const Json& schema, int depth) {
    add(-1, schema, Mode::whole, nullptr, nullptr, false, depth);
    open_levels();
    while (overflowed_ && limit_ > depth) {
      cut_level_above();
      open_levels();
    }
    build_values();
    return std::move(nodes_.front().value);
  }

 private:
  Node& node(int n) { return nodes_[static_cast<std::size_t>(n)]; }

  void add(int parent, const Json& schema, Mode mode, const std::string* via_ref, const std::string* key,
           bool reports, int depth = 0) {
    int steps = 0;
    if (parent >= 0) {
      Node& above = node(parent);
      depth = above.depth + 1;
      if (mode != Mode::whole) steps = above.mode == Mode::whole ? 1 : above.steps + 1;
      if (reports) ++above.waiting;
    }
    if (mode == Mode::whole) ++spent_;  // each node made whole is one expansion
    nodes_.emplace_back(schema, via_ref, key, parent, depth, steps, mode, reports);
    queue(static_cast<int>(nodes_.size()) - 1);
  }

  void queue(int n) {
    auto level = static_cast<std::size_t>(node(n).depth);
    if (queued_.size() <= level) queued_.resize(level + 1);
    queued_[level].push_back(n);
  }

  // What a cut reads ("allOf" members, required names) costs a unit each;
  // once the budget is gone it reads no more.
  bool spend(int n) {
    if (spent_ >= kSchemaExampleMaxExpansions) {
      overflowed_ = true;
      return false;
    }
    ++spent_;
    ++node(n).charged;
    return true;
  }

  // Whether `ref` is being expanded on the way down to node n.
  bool guarded(int n, const std::string& ref) const {
    for (int at = n; at >= 0; at = nodes_[static_cast<std::size_t>(at)].parent) {
      const std::string* seen = nodes_[static_cast<std::size_t>(at)].via_ref;
      if (seen && *seen == ref) return true;
    }
    return !outer_.empty() && outer_.contains(ref);
  }

  void open_levels() {
    for (std::size_t level = 0; level < queued_.size();) {
      if (queued_[level].empty()) {
        ++level;
        continue;
      }
      batch_.clear();
      batch_.swap(queued_[level]);
      open_level(batch_, static_cast<int>(level));
      level = 0;  // a part made late may stand higher up
    }
  }

  void open_level(const std::vector<int>& batch, int level) {
    std::size_t planned = 0;
    bool any_whole = false;
    for (int n : batch) {
      choose_rule(n);
      if (node(n).mode != Mode::whole) continue;
      any_whole = true;
      planned += planned_parts(node(n).rule, node(n));
    }
    if (any_whole && (level >= limit_ || spent_ + planned > kSchemaExampleMaxExpansions)) {
      limit_ = std::min(limit_, level);
      for (int n : batch) cut_here(n);
    }
    for (int n : batch) {
      make_parts(n);
      if (node(n).kind != Kind::pending) settle(n);
    }
  }

  void cut_here(int n) {
    Node& at = node(n);
    if (at.mode != Mode::whole) return;
    at.mode = Mode::cut;
    at.steps = 0;
  }

  // The rules before "allOf", and "allOf" itself.
  void choose_rule(int n) {
    Node& at = node(n);
    const Json& schema = *at.schema;
    at.rule = Rule::value;
    if (at.mode != Mode::whole && at.steps >= kCutMaxSteps) {
      at.value = Json::object();
      return;
    }
    if (!schema.is_object()) {
      at.value = Json("");
      return;
    }
    SchemaKeys keys(schema);
    if (keys.ref) {
      const std::string& ref = keys.ref->get_ref<const std::string&>();
      const Json* target = guarded(n, ref) ? nullptr : local_target(root_, ref);
      if (target) {
        at.rule = Rule::ref;
        at.next = target;
        at.source = keys.ref;
      } else {
        at.value = Json::object();  // a cycle, or a reference leading nowhere
      }
    } else if (const Json* example = given_example(keys)) {
      at.value = *example;
    } else if (const Json* element = first_enum_value(keys)) {
      at.value = *element;
    } else if (keys.all_of && keys.all_of->is_array()) {
      at.rule = Rule::all_of;
      at.source = keys.all_of;
    } else {
      at.rule = later_rule(at, keys);
    }
  }

  // The rules after "allOf": a choice, an object, a list, a scalar (left in
  // the node's value). An object with properties of its own and a choice
  // is both: its properties, with the chosen member's merged in (`next`).
  static Rule later_rule(Node& at, const SchemaKeys& keys) {
    const Json* member = chosen_member(keys);
    if (member && !has_own_properties(keys)) {
      at.next = member;
      return Rule::choice;
    }
    std::string_view type = schema_type(keys.type);
    if (type == "object" || keys.properties) {
      at.source = keys.properties && keys.properties->is_object() ? keys.properties : nullptr;
      at.required = keys.required && keys.required->is_array() ? keys.required : nullptr;
      at.next = member;
      return Rule::object;
    }
    if (type == "array") {
      at.source = keys.items;
      return Rule::list;
    }
    at.value = typed_scalar(keys, type);
    return Rule::value;
  }

  // The parts a whole node makes by `rule`: one expansion each.
  static std::size_t planned_parts(Rule rule, const Node& at) {
    switch (rule) {
      case Rule::ref:
      case Rule::choice: return 1;
      case Rule::all_of: return at.source ? at.source->size() : 0;
      case Rule::object: return (at.source ? at.source->size() : 0) + (at.next ? 1 : 0);
      case Rule::list: return at.source ? 1 : 0;
      case Rule::value: break;
    }
    return 0;
  }

  // The parts of the node's current rule; its kind once nothing is awaited.
  void make_parts(int n) {
    Node& at = node(n);
    const bool later = at.went_on;
    const Rule rule = later ? at.later : at.rule;
    const Mode mode = later ? at.later_mode : at.mode;
    const Json& schema = *at.schema;
    const Json* source = at.source;
    const int first = static_cast<int>(nodes_.size());
    switch (rule) {
      case Rule::value: at.kind = kind_of(at.value); break;
      case Rule::ref: add(n, *at.next, mode, source->get_ptr<const std::string*>(), nullptr, true); break;
      case Rule::all_of:
        for (const Json& member : *source) {
          if (mode != Mode::whole && !spend(n)) break;
          add(n, member, mode, nullptr, nullptr, true);
        }
        break;
      case Rule::choice: {
        const Json& member = *at.next;
        at.tag = discriminator_tag(discriminator_of(schema), ref_text(member));
        add(n, member, mode, nullptr, nullptr, true);
        break;
      }
      case Rule::object: make_object_parts(n, mode); break;
      case Rule::list:
        at.kind = Kind::list;
        if (source && mode == Mode::whole) add(n, *source, mode, nullptr, nullptr, false);
        break;
    }
    Node& made = node(n);
    (later ? made.later_parts : made.parts) = Range{first, static_cast<int>(nodes_.size()) - first};
    if (made.kind == Kind::pending && made.waiting == 0) finish(n);
  }

  void make_object_parts(int n, Mode mode) {
    node(n).tag = object_tag(node(n));
    const Json* properties = node(n).source;
    const Json* required = node(n).required;
    const Json* member = node(n).next;
    if (mode == Mode::whole) {
      if (properties)
        for (auto entry = properties->begin(); entry != properties->end(); ++entry)
          add(n, entry.value(), Mode::whole, nullptr, &entry.key(), false);
      // The chosen member comes last, without a key: its fields are merged in.
      if (member) add(n, *member, Mode::whole, nullptr, nullptr, false);
      node(n).kind = (properties && !properties->empty()) || node(n).tag.applies() ? Kind::object : Kind::empty_object;
      return;
    }
    if (mode != Mode::cut || !required || !properties) return;
    for (const Json& name : *required) {
      if (!spend(n)) break;
      if (!name.is_string()) continue;
      const std::string& key = name.get_ref<const std::string&>();
      if (const Json* property = object_member(root_, *properties, key))
        add(n, *property, Mode::cut_bare, nullptr, &key, true);
    }
  }

  // The kind of a node whose parts have all told theirs; false when an
  // "allOf" without an object part went on to a later rule whose parts it
  // now waits for.
  bool finish(int n) {
    Node& at = node(n);
    if (at.rule == Rule::all_of && !at.went_on) {
      bool any_object = false, any_filled = false;
      for (int part = at.parts.first; part < at.parts.first + at.parts.count; ++part) {
        any_object |= is_object_kind(node(part).kind);
        any_filled |= node(part).kind == Kind::object;
      }
      if (at.mode == Mode::whole ? any_filled : any_object) {
        at.kind = any_filled || own_tag(at).applies() ? Kind::object : Kind::empty_object;
        return true;
      }
      at.went_on = true;
      at.later = later_rule(at, SchemaKeys(*at.schema));
      at.later_mode = at.mode;
      // The later rule's parts are made late: they must fit the budget too.
      if (at.mode == Mode::whole &&
          (at.depth >= limit_ || spent_ + planned_parts(at.later, at) > kSchemaExampleMaxExpansions))
        at.later_mode = Mode::cut;
      make_parts(n);
      return node(n).kind != Kind::pending;
    }
    Range parts = at.went_on ? at.later_parts : at.parts;
    switch (at.went_on ? at.later : at.rule) {
      case Rule::ref: at.kind = node(parts.first).kind; break;
      case Rule::choice: {
        Kind kind = node(parts.first).kind;
        at.kind = kind == Kind::empty_object && at.tag.applies() ? Kind::object : kind;
        break;
      }
      case Rule::object: {  // cut: its required scalars are kept
        bool kept = false;
        for (int part = parts.first; part < parts.first + parts.count; ++part) kept |= node(part).kind == Kind::scalar;
        at.kind = kept || at.tag.applies() ? Kind::object : Kind::empty_object;
        break;
      }
      default: break;
    }
    return true;
  }

  // Tells the nodes above that node n's kind is known, as far as it lets
  // them know theirs.
  void settle(int n) {
    while (node(n).reports) {
      int parent = node(n).parent;
      if (--node(parent).waiting > 0 || !finish(parent)) return;
      n = parent;
    }
  }

  // What the cut at the limit read did not fit: the level above is cut
  // instead. Its nodes were opened; their parts are left out, and the
  // budget is counted again over what remains.
  void cut_level_above() {
    overflowed_ = false;
    --limit_;
    mark_live();
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      Node& at = nodes_[i];
      if (!live_[i] || at.depth != limit_ || at.mode != Mode::whole || at.rule == Rule::value) continue;
      at = Node(*at.schema, at.via_ref, at.key, at.parent, at.depth, 0, Mode::cut, false);
      at.charged = 1;
      queue(static_cast<int>(i));
    }
    mark_live();
    spent_ = 0;
    for (std::size_t i = 0; i < nodes_.size(); ++i)
      if (live_[i]) spent_ += static_cast<std::size_t>(nodes_[i].charged);
  }

  // The nodes still in the example: the root, and the parts its rules hold.
  void mark_live() {
    live_.assign(nodes_.size(), false);
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      int parent = nodes_[i].parent;
      live_[i] = parent < 0 || (live_[static_cast<std::size_t>(parent)] && holds(node(parent), static_cast<int>(i)));
    }
  }

  static bool holds(const Node& at, int part) {
    auto in = [part](Range r) { return part >= r.first && part < r.first + r.count; };
    return in(at.parts) || in(at.later_parts);
  }

  // From the deepest node up: a node's parts are made after it. "allOf" is
  // decided on the values, as its kind was.
  void build_values() {
    if (!live_.empty()) mark_live();
    for (std::size_t i = nodes_.size(); i-- > 0;) {
      if (!live_.empty() && !live_[i]) continue;
      Node& at = nodes_[i];
      Rule rule = at.rule;
      Range range = at.parts;
      if (rule == Rule::all_of) {
        Json merged = Json::object();
        bool any_object = false;
        for (Node& part : parts_of(range)) {
          if (!part.value.is_object()) continue;
          any_object = true;
          for (auto entry = part.value.begin(); entry != part.value.end(); ++entry)
            merged[entry.key()] = std::move(entry.value());
        }
        if (at.mode == Mode::whole ? !merged.empty() : any_object) {
          own_tag(at).put(merged);
          at.value = std::move(merged);
          continue;
        }
        if (!at.went_on) {  // the level it waited on was cut again: the later rule without parts
          at.later = later_rule(at, SchemaKeys(*at.schema));
          at.later_mode = Mode::cut;
          at.later_parts = Range{};
          if (at.later == Rule::choice) at.tag = discriminator_tag(discriminator_of(*at.schema), ref_text(*at.next));
          if (at.later == Rule::object) at.tag = object_tag(at);
        }
        rule = at.later;
        range = at.later_parts;
      }
      auto parts = parts_of(range);
      switch (rule) {
        case Rule::value:
        case Rule::all_of: break;
        case Rule::ref: at.value = std::move(parts.front().value); break;
        case Rule::choice:
          at.value = parts.empty() ? Json::object() : std::move(parts.front().value);
          at.tag.put(at.value);
          break;
        case Rule::object: {
          Json object = Json::object();
          if ((at.rule == Rule::all_of ? at.later_mode : at.mode) == Mode::whole) {
            // Whole: one value for each property, whose names are distinct,
            // then the chosen member's fields (a name met again takes the
            // member's value in its first place).
            auto& fields = object.get_ref<Json::object_t&>();
            fields.reserve(parts.size());
            for (Node& part : parts)
              if (part.key) fields.emplace_back(*part.key, std::move(part.value));
            for (Node& part : parts) {
              if (part.key || !part.value.is_object()) continue;
              for (auto entry = part.value.begin(); entry != part.value.end(); ++entry)
                object[entry.key()] = std::move(entry.value());
            }
          } else {
            for (Node& part : parts)
              if (!part.value.is_structured()) object[*part.key] = std::move(part.value);
          }
          at.tag.put(object);
          at.value = std::move(object);
          break;
        }
        case Rule::list:
          at.value = Json::array();
          if (!parts.empty()) at.value.push_back(std::move(parts.front().value));
          break;
      }
    }
  }

  std::span<Node> parts_of(Range range) {
    return std::span(nodes_).subspan(static_cast<std::size_t>(range.first), static_cast<std::size_t>(range.count));
  }

  // The value that tells the schema a reference names: the mapping key that
  // points to it (by reference or by bare name), else the schema's own name.
  std::string discriminator_value(const Discriminator& d, const std::string& ref) {
    std::string name;
    std::size_t slash = ref.rfind('/');
    if (slash == std::string::npos || !unescape_token(std::string_view(ref).substr(slash + 1), name)) return {};
    if (!d.mapping) return name;
    auto [entry, made] = mappings_.try_emplace(d.mapping);
    if (made)
      for (auto it = d.mapping->begin(); it != d.mapping->end(); ++it)
        if (it->is_string()) entry->second.emplace(it->get_ref<const std::string&>(), it.key());
    auto found = entry->second.find(ref);
    if (found == entry->second.end()) found = entry->second.find(name);
    return found == entry->second.end() ? name : std::string(found->second);
  }

  Tag discriminator_tag(const Discriminator& d, const std::string* ref) {
    if (!d.property || !ref) return {};
    return Tag{d.property, discriminator_value(d, *ref)};
  }

  // The tag of an object: with a chosen member merged in, the value of the
  // schema's discriminator that names that member; else its own tag.
  Tag object_tag(const Node& at) {
    if (at.next) {
      Tag chosen = discriminator_tag(discriminator_of(*at.schema), ref_text(*at.next));
      if (chosen.applies()) return chosen;
    }
    return own_tag(at);
  }

  // An object made from a schema reached through a reference names it in
  // the property of its own discriminator, or of one of its "allOf" parents'.
  Tag own_tag(const Node& at) {
    if (!at.via_ref) return {};
    Discriminator own = discriminator_of(*at.schema);
    if (own.property) return discriminator_tag(own, at.via_ref);
    const Json* all = find_key(*at.schema, "allOf");
    if (!all || !all->is_array()) return {};
    for (const Json& member : *all) {
      Discriminator parent = discriminator_of(resolve_ref(root_, member));
      if (parent.property) return discriminator_tag(parent, at.via_ref);
    }
    return {};
  }

  // Room kept for this many nodes between examples; a bigger one gives its room back.
  static constexpr std::size_t kKeptNodes = 1024;

  const Json& root_;
  const RefGuard& outer_;
  std::vector<Node>& nodes_;
  std::vector<std::vector<int>>& queued_;
  std::vector<int>& batch_;
  std::vector<bool> live_;                // once a level was cut again: the nodes still in the example
  int limit_ = kSchemaExampleMaxDepth;
  std::size_t spent_ = 0;
  bool overflowed_ = false;  // a cut read less than it would have
  // Discriminator mappings read backwards (target text to key), each made
  // once, so a big mapping is not scanned for every object.
  std::unordered_map<const Json*, std::unordered_map<std::string_view, std::string_view>> mappings_;
};

// The parameter itself read as a schema (Swagger 2: "type", "format",
// "items", "enum" and "default" sit on the parameter).
bool is_swagger_typed_parameter(const Json& parameter) {
  auto type = parameter.find("type");
  return type != parameter.end() && type->is_string() && type->get_ref<const std::string&>() != "file";
}

}  // namespace

Json schema_example_value(const Json& root, const Json& schema, const RefGuard& guard, int depth) {
  thread_local ExampleWalk::Storage storage;
  return ExampleWalk(root, guard, storage).run(schema, depth);
}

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

ObjectSchemaFields object_schema_fields(const Json& root, const Json& schema) {
  ObjectSchemaFields out;
  std::unordered_map<std::string, std::size_t> at;  // name -> index in out.properties
  // Depth first with an explicit stack, in the example's order: a schema's
  // "allOf" members, then its own properties, then its chosen member. A
  // schema met again (a cycle, a shared parent) adds nothing new.
  struct Frame {
    const Json* schema;
    int depth;
    bool own;  // add this schema's own properties
  };
  std::vector<Frame> stack{{&schema, 0, false}};
  std::unordered_set<const Json*> expanded;
  while (!stack.empty()) {
    Frame frame = stack.back();
    stack.pop_back();
    const Json& current = resolve_ref(root, *frame.schema);
    if (!current.is_object()) continue;
    SchemaKeys keys(current);
    if (frame.own) {
      if (keys.properties && keys.properties->is_object())
        for (auto entry = keys.properties->begin(); entry != keys.properties->end(); ++entry) {
          auto [found, added] = at.try_emplace(entry.key(), out.properties.size());
          if (added) out.properties.emplace_back(entry.key(), &entry.value());
          else out.properties[found->second].second = &entry.value();
        }
      if (keys.required && keys.required->is_array())
        for (const Json& name : *keys.required)
          if (name.is_string()) out.required.insert(name.get<std::string>());
      continue;
    }
    if (frame.depth >= kSchemaExampleMaxDepth || !expanded.insert(&current).second) continue;
    // Pushed in reverse: the stack gives them back in the example's order.
    if (const Json* member = chosen_member(keys)) stack.push_back({member, frame.depth + 1, false});
    stack.push_back({&current, frame.depth, true});
    if (keys.all_of && keys.all_of->is_array())
      for (auto member = keys.all_of->rbegin(); member != keys.all_of->rend(); ++member)
        stack.push_back({&*member, frame.depth + 1, false});
  }
  return out;
}

std::string value_to_text(const Json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  return json_to_compact_text(value);
}

}  // namespace sorvel
