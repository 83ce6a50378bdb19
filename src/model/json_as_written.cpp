#include "model/json_as_written.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/json_read.hpp"
#include "model/json_read_scan.hpp"
#include "model/json_write.hpp"
#include "model/text.hpp"

namespace sorvel {

namespace {

using Json = nlohmann::ordered_json;
using Members = Json::object_t::Container;

// Nesting the readers accept; one more level is refused.
constexpr std::size_t kMaxDepth = 127;
// Objects with more members than this find repeated keys through a hash map.
constexpr std::size_t kLinearKeys = 16;

bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// One open compound. Object members gather in a plain list (moved, never
// copied, as it grows) and become the object when it closes; the map's own
// insert would search every key on each member (quadratic in size).
struct Frame {
  bool object = false;
  Json array;                                      // arrays: the value itself
  std::vector<std::pair<std::string, Json>> members;  // objects
  std::string key;  // the member whose value is being read
  std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;  // past kLinearKeys

  Json take() {
    if (!object) return std::move(array);
    Json out = Json::object();
    auto& list = static_cast<Members&>(out.get_ref<Json::object_t&>());
    list.reserve(members.size());
    for (auto& [k, v] : members) list.emplace_back(std::move(k), std::move(v));
    return out;
  }
};

// Builds the tree from text that the reference reader accepts; declines (no
// value) on anything else, the caller then asks the reference for its message.
class Builder {
 public:
  explicit Builder(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  std::optional<Json> run() {
    skip_ws();
    std::optional<Json> done;
    for (;;) {
      Json v;
      if (!value(v)) return std::nullopt;
      if (v.is_discarded()) continue;  // a compound was opened
      // Place the value, then close whatever ends here.
      for (;;) {
        if (stack_.empty()) {
          done = std::move(v);
          break;
        }
        place(std::move(v));
        skip_ws();
        if (p_ == end_) return std::nullopt;
        Frame& top = stack_.back();
        if (*p_ == ',') {
          ++p_;
          skip_ws();
          if (top.object && !key(top)) return std::nullopt;
          break;
        }
        if (*p_ != (top.object ? '}' : ']')) return std::nullopt;
        ++p_;
        v = top.take();
        stack_.pop_back();
      }
      if (done) break;
    }
    skip_ws();
    if (p_ != end_) return std::nullopt;
    return done;
  }

 private:
  void skip_ws() {
    while (p_ != end_ && is_ws(*p_)) ++p_;
  }

  void place(Json v) {
    Frame& top = stack_.back();
    if (!top.object) {
      top.array.get_ref<Json::array_t&>().push_back(std::move(v));
      return;
    }
    auto& members = top.members;
    // A repeated key keeps its first place and takes the last value.
    if (top.index) {
      auto [it, fresh] = top.index->try_emplace(top.key, members.size());
      if (!fresh) {
        members[it->second].second = std::move(v);
        return;
      }
    } else {
      for (auto& member : members) {
        if (member.first == top.key) {
          member.second = std::move(v);
          return;
        }
      }
      if (members.size() == kLinearKeys) {
        top.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
        for (std::size_t k = 0; k < members.size(); ++k) top.index->emplace(members[k].first, k);
        top.index->emplace(top.key, members.size());
      }
    }
    members.emplace_back(std::move(top.key), std::move(v));
  }

  // A scalar into `out`, or a compound opened on the stack (`out` then
  // discarded, or the empty compound itself).
  bool value(Json& out) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
      case '[': {
        const bool object = *p_ == '{';
        if (stack_.size() == kMaxDepth) return false;
        ++p_;
        skip_ws();
        if (p_ == end_) return false;
        if (*p_ == (object ? '}' : ']')) {
          ++p_;
          out = object ? Json::object() : Json::array();
          return true;
        }
        Frame& frame = stack_.emplace_back();
        frame.object = object;
        if (!object) frame.array = Json::array();
        if (object && !key(stack_.back())) return false;
        out = Json(Json::value_t::discarded);
        return true;
      }
      case '"': {
        ++p_;
        std::string s;
        if (!string_body(s)) return false;
        out = std::move(s);
        return true;
      }
      case 't': return literal("true", Json(true), out);
      case 'f': return literal("false", Json(false), out);
      case 'n': return literal("null", Json(nullptr), out);
      default: return number(out);
    }
  }

  bool literal(std::string_view word, Json v, Json& out) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    out = std::move(v);
    return true;
  }

  // A member key and its colon, into the frame.
  bool key(Frame& frame) {
    if (p_ == end_ || *p_ != '"') return false;
    ++p_;
    frame.key.clear();
    if (!string_body(frame.key)) return false;
    skip_ws();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    skip_ws();
    return true;
  }

  // After the opening quote; decodes into `out` and moves past the closing one.
  bool string_body(std::string& out) {
    for (;;) {
      const char* q = json_scan::find_special(p_, end_);
      out.append(p_, q);
      p_ = q;
      if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x20) return false;
      if (*p_ == '"') {
        ++p_;
        return is_valid_utf8(out);
      }
      const char* next = decode_json_escape(p_ + 1, end_, out);  // after a backslash
      if (!next) return false;
      p_ = next;
    }
  }

  // The grammar of a JSON number; the token is kept as it stands.
  bool number(Json& out) {
    const char* start = p_;
    const char* stop = json_number_end(p_, end_);
    if (!stop) return false;
    p_ = stop;
    out = json_number_as_written(std::string_view(start, static_cast<std::size_t>(p_ - start)));
    return true;
  }

  const char* p_;
  const char* end_;
  std::vector<Frame> stack_;
};

}  // namespace

std::expected<nlohmann::ordered_json, std::string> parse_json_as_written(std::string_view text) {
  if (auto tree = Builder(text).run()) return std::move(*tree);
  // Not plain JSON: the reference reader gives the message (and, should it
  // accept the text after all, its tree).
  return parse_json_text(text);
}

}  // namespace sorvel
