/*
 * Turns one YAML text into a JSON value by driving the parser with an event handler that builds
 * the tree directly, with no YAML node tree in between. TreeBuilder keeps a stack of containers
 * still being read. Each finished scalar, alias or closed container goes through add(), which
 * counts it against the budget, records an anchor's path and places it in its parent: as a
 * sequence element, as a mapping's pending key, or as that key's value. Aliases copy their
 * anchored node out of the partly built tree. parse_yaml_document accepts exactly one document and
 * turns every exception into error text.
 */
#include "openapi/yaml_tree.hpp"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/json_write.hpp"
#include "model/text.hpp"

namespace sorvel {

namespace {

using Json = nlohmann::ordered_json;

// A failure of our own limits, carried out of the event callbacks.
struct YamlLimit : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// True only for a nonempty run of digits in base 16, 8 or otherwise 10; the empty tail of a bare
// "0x" fails here and stays text.
bool all_digits(std::string_view s, int base) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
              : base == 8 ? (c >= '0' && c <= '7')
                          : (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

std::optional<Json> integer_value(std::string_view digits, int base, bool negative) {
  // errno is cleared first because strtoull only sets it on failure; values above 2^64-1 give
  // ERANGE and so nullopt.
  errno = 0;
  std::string text(digits);
  char* end = nullptr;
  unsigned long long magnitude = std::strtoull(text.c_str(), &end, base);
  if (errno == ERANGE || end != text.c_str() + text.size()) return std::nullopt;
  if (!negative) {
    if (magnitude <= static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max()))
      return Json(static_cast<std::int64_t>(magnitude));
    return Json(static_cast<std::uint64_t>(magnitude));
  }
  // Only magnitudes up to INT64_MAX can be negated as int64; the single larger one,
  // 9223372036854775808, is INT64_MIN, and any beyond it gives nullopt.
  if (magnitude <= static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max()))
    return Json(-static_cast<std::int64_t>(magnitude));
  if (magnitude == static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max()) + 1ull)
    return Json(std::numeric_limits<std::int64_t>::min());
  return std::nullopt;
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool is_core_float(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++frac_digits;
  }
  // A lone sign, a lone '.' or '.e5' has no digits at all and is not a float.
  if (int_digits == 0 && frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
    // An exponent marker needs a digit after it: '1e' and '1e+' fail.
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?
bool is_json_number_token(std::string_view s) {
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - start;
  };
  if (i < s.size() && s[i] == '-') ++i;
  std::size_t int_start = i;
  std::size_t int_digits = digits();
  // Leading zeros such as '01' and a missing integer part such as '.5' are not JSON, although the
  // core float pattern accepts '.5'.
  if (int_digits == 0 || (int_digits > 1 && s[int_start] == '0')) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    // '1.' is a core float but not a JSON number: a dot needs a digit after it.
    if (digits() == 0) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == s.size();
}

// The core schema's reading of a plain scalar.
Json plain_scalar(const std::string& s) {
  // Only these spellings are null or boolean, so 'yes', 'on' and 'nULL' stay text.
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return Json(nullptr);
  if (s == "true" || s == "True" || s == "TRUE") return Json(true);
  if (s == "false" || s == "False" || s == "FALSE") return Json(false);
  std::string_view v = s;
  bool negative = false;
  std::string_view unsigned_part = v;
  // The sign is split off for the decimal case only; the 0o and 0x checks use the whole text, so
  // '-0x10' is neither an integer nor a float and stays text.
  if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
    negative = v[0] == '-';
    unsigned_part = v.substr(1);
  }
  if (all_digits(unsigned_part, 10)) {
    if (auto n = integer_value(unsigned_part, 10, negative)) return *n;
    // Decimal digits too large for 64 bits become a double, so 99999999999999999999 reads as about
    // 1e20 rather than failing.
    return Json(strtod_c_locale(s.c_str()));
  }
  // An octal value too large for 64 bits falls through; the float check then rejects the 'o' and
  // the text is kept.
  if (v.starts_with("0o") && all_digits(v.substr(2), 8)) {
    if (auto n = integer_value(v.substr(2), 8, false)) return *n;
  }
  if (v.starts_with("0x") && all_digits(v.substr(2), 16)) {
    if (auto n = integer_value(v.substr(2), 16, false)) return *n;
  }
  if (is_core_float(v)) {
    double d = strtod_c_locale(s.c_str());
    if (!std::isfinite(d)) return Json(s);  // out of range: kept as written rather than as infinity
    Json number(d);
    // 1.10 or 2E+3 stay as written where the text is a JSON number: a
    // version or an example keeps its spelling in rows and bodies.
    if (is_json_number_token(v) && json_to_compact_text(number) != s) return json_number_as_written(v);
    return number;
  }
  // Infinities and NaN have no JSON form: kept as text.
  return Json(s);
}

Json tagged_scalar(const std::string& tag, const std::string& value) {
  // '?' is the parser's non-specific tag of an untagged plain scalar, so only those get core
  // typing here.
  if (tag == "?") return plain_scalar(value);
  static constexpr std::string_view core = "tag:yaml.org,2002:";
  if (tag.starts_with(core)) {
    std::string_view kind = std::string_view(tag).substr(core.size());
    // A core tag types the value only when its text already reads as that type: an int tag on '12'
    // gives 12, but a bool tag on '1' or an int tag on 'abc' gives text.
    if (kind == "null" || kind == "bool" || kind == "int" || kind == "float") {
      Json typed = plain_scalar(value);
      if (kind == "null" && typed.is_null()) return typed;
      if (kind == "bool" && typed.is_boolean()) return typed;
      if (kind == "int" && typed.is_number_integer()) return typed;
      // A float tag also converts integer text, so '3' under it becomes 3.0.
      if (kind == "float" && typed.is_number()) return Json(typed.get<double>());
    }
  }
  return Json(value);  // quoted, block or otherwise tagged scalars are text
}

// Text of a mapping key: scalars as written, other keys as compact JSON.
std::string key_text(const Json& key, const std::string* raw) {
  // A scalar key keeps its exact spelling, so '010' and '10' stay two distinct keys.
  if (raw) return *raw;
  if (key.is_null()) return "null";  // the parser reports ~, null and an empty key alike
  if (key.is_string()) return key.get<std::string>();
  // Reached by aliased keys and collection keys, which have no raw text; a key such as {a: 1}
  // becomes its compact JSON.
  return json_to_compact_text(key);
}

std::string mark_text(const YAML::Mark& mark) {
  // The parser's marks count from zero; the message counts from one.
  return "line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1);
}

// The i-th member value of a mapping or element of a sequence.
Json* child_at(Json& container, std::size_t position) {
  // Positions past the end give null; object members are counted in stored order.
  if (container.is_array()) return position < container.size() ? &container[position] : nullptr;
  if (!container.is_object()) return nullptr;
  auto& members = container.get_ref<Json::object_t&>();
  return position < members.size() ? &(members.begin() + static_cast<std::ptrdiff_t>(position))->second : nullptr;
}

// Mappings with at least this many members switch key_position from a linear scan to a hash of
// their keys.
constexpr std::size_t kIndexedMappingSize = 16;

class TreeBuilder final : public YAML::EventHandler {
 public:
  bool done() const { return have_root_; }
  YamlReadStats stats() const { return YamlReadStats{nodes_, copied_}; }
  // Moves the root out; meaningful only after done() is true.
  Json take() { return std::move(root_); }

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override { add(Json(nullptr), anchor, 1, nullptr); }

  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    auto it = anchors_.find(anchor);
    // An alias to an anchor that is unknown, or that add() dropped because it was on a key, reads
    // as null instead of failing.
    if (it == anchors_.end()) {
      add(Json(nullptr), YAML::NullAnchor, 1, nullptr);
      return;
    }
    // open is set when an anchored container starts and cleared when add() finishes it, so an
    // alias inside that container lands here.
    if (it->second.open)
      throw YamlLimit("YAML alias at " + mark_text(mark) + " refers to a node that contains it (a cycle)");
    const Json* target = anchored_node(it->second.path);
    if (!target) {
      add(Json(nullptr), YAML::NullAnchor, 1, nullptr);
      return;
    }
    // Copied only here, and counted in full: aliases of aliases grow exponentially.
    count(it->second.nodes);
    // count() has checked the budget before the copy below is made; the same nodes are taken back
    // out because add() counts them again, so nodes_ grows once by the copy's size and copied_
    // records it.
    nodes_ -= it->second.nodes;
    copied_ += it->second.nodes;
    add(Json(*target), YAML::NullAnchor, it->second.nodes, nullptr);
  }

  void OnScalar(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    add(tagged_scalar(tag, value), anchor, 1, &value);
  }

  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    // Tag and style are ignored: a tagged sequence or mapping is built like an untagged one.
    open(Json::array(), anchor);
  }
  void OnSequenceEnd() override { close(); }

  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor, YAML::EmitterStyle::value) override {
    open(Json::object(), anchor);
  }
  void OnMapEnd() override { close(); }

 private:
  struct Open {
    Json value;
    YAML::anchor_t anchor;
    // nodes_ before this container itself was counted, so close() can measure the whole subtree.
    std::size_t nodes_at_start;
    // Unique per opened container and never reused, so a path can tell a still-open container from
    // a later one at the same depth.
    std::uint64_t id;
    std::optional<std::string> pending_key;  // mappings: the key waiting for its value
    std::size_t pending_position = 0;         // where that value goes
    // Key text to member index, filled only once the mapping reaches kIndexedMappingSize members.
    std::unordered_map<std::string, std::size_t> key_positions;
  };
  // One step from an open container to the child that will hold the node.
  struct Step {
    std::uint64_t open_id;
    std::size_t position;
  };
  // An anchored node is kept once, in the tree; an alias finds it by the
  // positions that lead to it from the containers still open.
  struct Anchored {
    bool open = true;  // its own content is still being read
    std::vector<Step> path;
    // Size of the anchored subtree, charged again for each alias copy.
    std::size_t nodes = 0;
  };

  void count(std::size_t nodes) {
    // Throws as soon as the total passes kYamlMaxNodes, so exactly that many nodes still pass.
    nodes_ += nodes;
    if (nodes_ > kYamlMaxNodes) throw YamlLimit("YAML document too large (more than " +
                                                std::to_string(kYamlMaxNodes) + " nodes)");
  }

  void open(Json empty, YAML::anchor_t anchor) {
    // At most kYamlMaxDepth containers are open at once; opening one more is refused.
    if (stack_.size() >= kYamlMaxDepth) throw YamlLimit("YAML nesting too deep (more than " +
                                                        std::to_string(kYamlMaxDepth) + " levels)");
    count(1);
    // Registered as open at once, so an alias inside this container is caught as a cycle.
    if (anchor != YAML::NullAnchor) anchors_[anchor] = Anchored{};
    stack_.push_back(Open{std::move(empty), anchor, nodes_ - 1, next_id_++, std::nullopt, 0, {}});
  }

  void close() {
    Open finished = std::move(stack_.back());
    stack_.pop_back();
    std::size_t nodes = nodes_ - finished.nodes_at_start;
    nodes_ = finished.nodes_at_start;  // add() counts the whole subtree again
    // The full subtree size lets an anchor on this container record what each alias copy costs.
    // Example: [a, b] counts the list and each item, so nodes is 3.
    add(std::move(finished.value), finished.anchor, nodes, nullptr);
  }

  // Where the next value lands in an open container.
  static std::size_t next_position(const Open& level) {
    // Sequences append at their current size; mappings use the slot chosen when the key arrived.
    return level.value.is_array() ? level.value.size() : level.pending_position;
  }

  // Where a key's value goes: its first place when the key came before.
  // Small mappings are scanned; big ones get a hash of their keys, so that
  // a mapping of many keys is read in linear time.
  static std::size_t key_position(Open& level, const std::string& key) {
    auto& members = level.value.get_ref<Json::object_t&>();
    // A linear scan returns the first index holding the key, or the size for a new key.
    if (members.size() < kIndexedMappingSize) {
      for (std::size_t i = 0; i < members.size(); ++i)
        if ((members.begin() + static_cast<std::ptrdiff_t>(i))->first == key) return i;
      return members.size();
    }
    // The hash is built from every member the first time it is needed; after that, try_emplace
    // keeps it current.
    if (level.key_positions.empty())
      for (std::size_t i = 0; i < members.size(); ++i)
        level.key_positions.emplace((members.begin() + static_cast<std::ptrdiff_t>(i))->first, i);
    // A repeated key finds its stored index; a new key is entered at members.size(), where add()
    // will append its value.
    auto [at, is_new] = level.key_positions.try_emplace(key, members.size());
    return at->second;
  }

  // Starts from the deepest container that is still open and lies on the recorded path, then
  // follows the recorded positions down through containers that have since closed into it.
  // Example: for [[&a x], *a], the path of x is outer slot 0, inner slot 0; at the alias only
  // outer is open, so the walk takes outer's element 0, then that list's element 0.
  const Json* anchored_node(const std::vector<Step>& path) {
    std::size_t level = 0;
    while (level + 1 < path.size() && level + 1 < stack_.size() && stack_[level + 1].id == path[level + 1].open_id)
      ++level;
    if (path.empty() || level >= stack_.size() || stack_[level].id != path[level].open_id) return nullptr;
    Json* node = &stack_[level].value;
    for (std::size_t i = level; i < path.size() && node; ++i) node = child_at(*node, path[i].position);
    return node;
  }

  void add(Json value, YAML::anchor_t anchor, std::size_t nodes, const std::string* raw) {
    count(nodes);
    // Each anchored node records one step per open container: that container's id and the slot the
    // node lands in.
    if (anchor != YAML::NullAnchor) {
      Anchored& anchored = anchors_[anchor];
      // Clearing open here is what lets later aliases copy the node.
      anchored.open = false;
      anchored.nodes = nodes;
      anchored.path.clear();
      for (const Open& level : stack_) anchored.path.push_back(Step{level.id, next_position(level)});
      // A key node is never a target: keys become text.
      if (!stack_.empty() && stack_.back().value.is_object() && !stack_.back().pending_key) anchors_.erase(anchor);
    }
    // A node with no open parent is the document root.
    if (stack_.empty()) {
      root_ = std::move(value);
      have_root_ = true;
      return;
    }
    Open& top = stack_.back();
    if (top.value.is_array()) {
      top.value.push_back(std::move(value));
    } else if (!top.pending_key) {
      // Raw text is used only for a primitive value that has it; aliased scalars and container
      // keys go through key_text.
      std::string key = key_text(value, raw && value.is_primitive() ? raw : nullptr);
      top.pending_position = key_position(top, key);
      top.pending_key = std::move(key);
    } else {
      auto& members = top.value.get_ref<Json::object_t&>();
      // A repeated key overwrites the value at its first place, so order follows first appearance
      // and the key text is dropped.
      if (top.pending_position < members.size())
        (members.begin() + static_cast<std::ptrdiff_t>(top.pending_position))->second = std::move(value);
      else
        members.Container::emplace_back(std::move(*top.pending_key), std::move(value));
      top.pending_key.reset();
    }
  }

  // One entry per container still being read, outermost first.
  std::vector<Open> stack_;
  // Keyed by the parser's anchor numbers; entries stay after their node closes so later aliases
  // can find them.
  std::unordered_map<YAML::anchor_t, Anchored> anchors_;
  std::uint64_t next_id_ = 0;
  std::size_t nodes_ = 0;
  // Nodes that came from alias copies; they are also counted in nodes_.
  std::size_t copied_ = 0;
  Json root_;
  bool have_root_ = false;
};

}  // namespace

std::expected<Json, std::string> parse_yaml_document(std::string_view text, YamlReadStats* stats) {
  // The parser reads from a std::istream, so the text is copied into a string stream.
  std::istringstream input{std::string(text)};
  try {
    YAML::Parser parser(input);
    TreeBuilder builder;
    // A stream with no document, or a document that yields no node, is an error.
    if (!parser.HandleNextDocument(builder) || !builder.done()) return std::unexpected("empty YAML document");
    // A second builder only tests whether a further document exists; its content is discarded.
    TreeBuilder rest;
    if (parser.HandleNextDocument(rest)) return std::unexpected("more than one YAML document in the text");
    if (stats) *stats = builder.stats();
    return builder.take();
  } catch (const YAML::Exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (const YamlLimit& e) {
    return std::unexpected(std::string(e.what()));
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace sorvel
