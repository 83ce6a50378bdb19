#include "http_client/json_pretty.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_set>
#include <vector>

#include "model/json_as_written.hpp"
#include "model/json_read_scan.hpp"
#include "model/json_write.hpp"
#include "model/text.hpp"

namespace sorvel {

bool pretty_json_by_tree(std::string_view text, std::string& out) {
  out.clear();
  auto tree = parse_json_as_written(text);
  if (!tree) return false;
  out.reserve(text.size() * 2 + 64);
  PrettyJsonWriter writer(out);
  writer.value_json(*tree);
  return true;
}

namespace {

// Nesting the readers accept; one more level is refused.
constexpr std::size_t kMaxDepth = 127;
// Objects with more keys than this look repeated keys up in a hash set.
constexpr std::size_t kLinearKeys = 16;

bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// First byte in [p, end) that is a quote, a backslash or a control byte.
[[gnu::always_inline]] inline const char* scan_plain(const char* p, const char* end) {
  return json_scan::find_special(p, end);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

#define SORVEL_HOT [[gnu::always_inline]] inline

// A growing text written through a raw pointer: one bounds check per piece
// instead of the string's own bookkeeping on every append. There is always
// room for kSlack bytes past what was asked for, so short pieces are copied
// in fixed 32-byte moves.
class Output {
 public:
  static constexpr std::size_t kSlack = 64;

  Output(std::string& s, std::size_t hint) : s_(s) {
    // Sized once and left unfilled: every byte up to p_ is written before finish().
    s_.clear();
    s_.resize_and_overwrite(hint + kSlack, [](char*, std::size_t n) { return n; });
    p_ = s_.data();
    end_ = p_ + hint;
  }
  SORVEL_HOT void put(char c) {
    ensure(1);
    *p_++ = c;
  }
  SORVEL_HOT void put(const char* data, std::size_t n) {
    ensure(n);
    std::memcpy(p_, data, n);
    p_ += n;
  }
  SORVEL_HOT void put(std::string_view v) { put(v.data(), v.size()); }
  // A piece of the input, which ends at `limit`.
  SORVEL_HOT void put_input(const char* data, std::size_t n, const char* limit) {
    ensure(n);
    if (n <= 32 && limit - data >= 32) std::memcpy(p_, data, 32);
    else std::memcpy(p_, data, n);
    p_ += n;
  }
  // A line break and two spaces per level.
  SORVEL_HOT void newline_indent(std::size_t depth) {
    const std::size_t n = 1 + 2 * depth;
    ensure(n);
    if (n <= 32) std::memcpy(p_, kIndent.data(), 32);
    else std::memcpy(p_, kIndent.data(), n);
    p_ += n;
  }
  void finish() { s_.resize(static_cast<std::size_t>(p_ - s_.data())); }

 private:
  static constexpr auto kIndent = [] {
    std::array<char, 1 + 2 * kMaxDepth> a{};
    a[0] = '\n';
    for (std::size_t i = 1; i < a.size(); ++i) a[i] = ' ';
    return a;
  }();

  SORVEL_HOT void ensure(std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n) [[unlikely]]
      grow(n);
  }
  [[gnu::noinline]] void grow(std::size_t n) {
    const auto used = static_cast<std::size_t>(p_ - s_.data());
    const std::size_t room = std::max(s_.size() * 2, used + n + 256);
    s_.resize_and_overwrite(room + kSlack, [](char*, std::size_t m) { return m; });
    p_ = s_.data() + used;
    end_ = s_.data() + room;
  }

  std::string& s_;
  char* p_;
  char* end_;  // kSlack bytes before the end of s_
};

// The writer's escaping of decoded text: ", \, \b \t \n \f \r, other
// controls as \u00xx in lower-case hex, everything else as it is.
void put_escaped(Output& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.put('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.put(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out.put("\\\"", 2); break;
      case '\\': out.put("\\\\", 2); break;
      case '\b': out.put("\\b", 2); break;
      case '\t': out.put("\\t", 2); break;
      case '\n': out.put("\\n", 2); break;
      case '\f': out.put("\\f", 2); break;
      case '\r': out.put("\\r", 2); break;
      default: {
        const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.put(u, 6);
      }
    }
  }
  out.put(s.data() + run, s.size() - run);
  out.put('"');
}

class OnePass {
 public:
  OnePass(std::string_view text, std::string& out)
      : p_(text.data()), end_(text.data() + text.size()), out_(out, text.size() * 2 + 256) {}

  bool run() {
    skip_ws();
    for (;;) {
      if (!value()) return false;
      // After a value: close what ends here, then go to the next value.
      for (;;) {
        skip_ws();
        if (stack_.empty()) {
          if (p_ != end_) return false;
          out_.finish();
          return true;
        }
        if (p_ == end_) return false;
        Frame& frame = stack_.back();
        if (*p_ == ',') {
          ++p_;
          out_.put(',');
          out_.newline_indent(stack_.size());
          skip_ws();
          if (frame.object && !key()) return false;
          break;
        }
        const char close = frame.object ? '}' : ']';
        if (*p_ != close) return false;
        ++p_;
        keys_.resize(frame.keys_begin);
        stack_.pop_back();
        out_.newline_indent(stack_.size());
        out_.put(close);
      }
    }
  }

 private:
  struct Frame {
    bool object;
    std::size_t keys_begin;  // this object's keys in keys_, unless hashed
    bool hashed;
  };

  void skip_ws() {
    while (p_ != end_ && is_ws(*p_)) ++p_;
  }

  // One value; compounds are only opened here (with their first key), and
  // their first element read in the same loop.
  bool value() {
    for (;;) {
      if (p_ == end_) return false;
      switch (*p_) {
        case '{':
        case '[': {
          const bool object = *p_ == '{';
          if (stack_.size() == kMaxDepth) return false;
          const char open = *p_++;
          const char close = object ? '}' : ']';
          skip_ws();
          if (p_ == end_) return false;
          out_.put(open);
          if (*p_ == close) {
            ++p_;
            out_.put(close);
            return true;
          }
          stack_.push_back(Frame{object, keys_.size(), false});
          out_.newline_indent(stack_.size());
          if (object && !key()) return false;
          continue;
        }
        case '"': {
          ++p_;
          const char* start = p_;
          bool escaped = false;
          if (!string_body(escaped)) return false;
          if (escaped) put_escaped(out_, decoded_);
          else out_.put_input(start - 1, static_cast<std::size_t>(p_ - start + 1), end_);
          return true;
        }
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return literal("null");
        default: return number();
      }
    }
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
      return false;
    p_ += word.size();
    out_.put(word);
    return true;
  }

  // After the opening quote. Moves past the closing one; a string with
  // escapes is left decoded in decoded_.
  bool string_body(bool& escaped) {
    const char* q = scan_plain(p_, end_);
    if (q == end_) return false;
    if (*q == '"') {
      p_ = q + 1;
      return true;
    }
    escaped = true;
    decoded_.clear();
    for (;;) {
      decoded_.append(p_, q);
      if (q == end_ || static_cast<unsigned char>(*q) < 0x20) return false;
      if (*q == '"') {
        p_ = q + 1;
        return true;
      }
      // A backslash.
      ++q;
      if (q == end_) return false;
      switch (*q++) {
        case '"': decoded_ += '"'; break;
        case '\\': decoded_ += '\\'; break;
        case '/': decoded_ += '/'; break;
        case 'b': decoded_ += '\b'; break;
        case 'f': decoded_ += '\f'; break;
        case 'n': decoded_ += '\n'; break;
        case 'r': decoded_ += '\r'; break;
        case 't': decoded_ += '\t'; break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!hex4(q, cp) || (cp >= 0xDC00 && cp <= 0xDFFF)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            // Only a whole surrogate pair is taken; the tree path judges the rest.
            std::uint32_t low = 0;
            if (end_ - q < 2 || q[0] != '\\' || q[1] != 'u') return false;
            q += 2;
            if (!hex4(q, low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = (((cp - 0xD800) << 10) | (low - 0xDC00)) + 0x10000;
          }
          append_utf8(decoded_, cp);
          break;
        }
        default: return false;
      }
      p_ = q;
      q = scan_plain(p_, end_);
    }
  }

  bool hex4(const char*& q, std::uint32_t& out) {
    if (end_ - q < 4) return false;
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const int d = hex_value(q[k]);
      if (d < 0) return false;
      v = v * 16 + static_cast<std::uint32_t>(d);
    }
    q += 4;
    out = v;
    return true;
  }

  // A member key with its colon, written as `"key": `; at the opening quote.
  bool key() {
    if (p_ == end_ || *p_ != '"') return false;
    ++p_;
    const char* start = p_;
    bool escaped = false;
    if (!string_body(escaped)) return false;
    std::string_view name;
    if (escaped) {
      decoded_keys_.push_back(decoded_);
      name = decoded_keys_.back();
      put_escaped(out_, name);
    } else {
      name = std::string_view(start, static_cast<std::size_t>(p_ - 1 - start));
      out_.put_input(start - 1, name.size() + 2, end_);
    }
    if (!remember_key(name)) return false;
    skip_ws();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    out_.put(": ", 2);
    skip_ws();
    return true;
  }

  // False when the key is already in the current object: the tree keeps the
  // first place with the last value, which only the tree path lays out.
  bool remember_key(std::string_view name) {
    Frame& frame = stack_.back();
    const std::size_t depth = stack_.size() - 1;
    if (!frame.hashed) {
      for (std::size_t i = frame.keys_begin; i < keys_.size(); ++i) {
        const std::string_view seen = keys_[i];
        if (seen.size() == name.size() && (name.empty() || (seen[0] == name[0] && seen == name))) return false;
      }
      keys_.push_back(name);
      if (keys_.size() - frame.keys_begin <= kLinearKeys) return true;
      if (sets_.size() <= depth) sets_.resize(depth + 1);
      if (!sets_[depth]) sets_[depth] = std::make_unique<std::unordered_set<std::string_view>>();
      sets_[depth]->clear();
      sets_[depth]->insert(keys_.begin() + static_cast<std::ptrdiff_t>(frame.keys_begin), keys_.end());
      frame.hashed = true;
      return true;
    }
    return sets_[depth]->insert(name).second;
  }

  // A number is written as the server sent it: checked against the JSON
  // grammar, then copied.
  bool number() {
    const char* start = p_;
    const char* stop = json_number_end(p_, end_);
    if (!stop) return false;
    p_ = stop;
    out_.put_input(start, static_cast<std::size_t>(p_ - start), end_);
    return true;
  }

  const char* p_;
  const char* end_;
  Output out_;
  std::vector<Frame> stack_;
  std::vector<std::string_view> keys_;
  std::deque<std::string> decoded_keys_;  // stable storage for escaped keys
  std::vector<std::unique_ptr<std::unordered_set<std::string_view>>> sets_;  // per depth
  std::string decoded_;
};

}  // namespace

bool pretty_json_one_pass(std::string_view text, std::string& out) {
  OnePass pass(text, out);
  return pass.run();
}

bool pretty_json(std::string_view text, std::string& out) {
  return pretty_json_one_pass(text, out) || pretty_json_by_tree(text, out);
}

}  // namespace sorvel
