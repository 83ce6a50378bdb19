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
// Bytes always writable past the limit the writer checks against, so short
// pieces go out in fixed 32-byte moves.
constexpr std::size_t kSlack = 64;

constexpr auto kIndent = [] {
  std::array<char, 1 + 2 * kMaxDepth> a{};
  a[0] = '\n';
  for (std::size_t i = 1; i < a.size(); ++i) a[i] = ' ';
  return a;
}();

bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The rest of a string whose first special byte, at q, is not its closing
// quote: decodes it from p (just after the opening quote) into `decoded`.
// Returns the byte after the closing quote, or null when the text is broken
// or holds a lone surrogate escape (the tree path judges those).
[[gnu::noinline]] const char* decode_string(const char* p, const char* q, const char* end, std::string& decoded) {
  decoded.clear();
  for (;;) {
    decoded.append(p, q);
    if (q == end || static_cast<unsigned char>(*q) < 0x20) return nullptr;
    if (*q == '"') return q + 1;
    // A backslash.
    q = decode_json_escape(q + 1, end, decoded);
    if (!q) return nullptr;
    p = q;
    q = json_scan::find_special(p, end);
  }
}

struct Room {
  char* w;
  char* limit;
};

// More room in `out`, keeping what is written before w. Takes and returns
// the pointers by value, so the writer's own stay in registers.
[[gnu::noinline]] Room grow(std::string& out, char* w, std::size_t n) {
  const auto used = static_cast<std::size_t>(w - out.data());
  const std::size_t room = std::max(out.size() * 2, used + n + 256);
  out.resize_and_overwrite(room + kSlack, [](char*, std::size_t m) { return m; });
  return {out.data() + used, out.data() + room};
}

// Repeated keys of one object. A key is compared in its escaped form as the
// output writes it, which is one text per decoded key: a plain key is its own
// input bytes, an escaped one a copy kept here.
class KeySeen {
 public:
  void open(std::size_t depth) {
    if (frames_.size() <= depth) frames_.resize(depth + 1);
    frames_[depth] = Frame{keys_.size(), 0, false};
  }
  void close(std::size_t depth) { keys_.resize(frames_[depth].keys_begin); }
  const char* keep(const char* at, std::size_t size) { return escaped_.emplace_back(at, size).data(); }

  // False when the key is already in the object at `depth`: the tree keeps
  // the first place with the last value, which only the tree path lays out.
  bool add(std::size_t depth, const char* at, std::size_t size) {
    Frame& frame = frames_[depth];
    if (frame.hashed) return sets_[depth]->insert(std::string_view(at, size)).second;
    // One bit per key from its length and end bytes: the keys are compared
    // only when the bit was set before, which records of a few distinct keys
    // seldom see.
    const std::uint64_t bit =
        std::uint64_t{1} << ((size * 7 + (size ? static_cast<unsigned char>(at[0]) * 3u +
                                                     static_cast<unsigned char>(at[size - 1])
                                               : 0u)) & 63u);
    if (frame.bloom & bit) {
      const std::string_view* const last = keys_.data() + keys_.size();
      for (const std::string_view* seen = keys_.data() + frame.keys_begin; seen != last; ++seen)
        if (seen->size() == size && std::memcmp(seen->data(), at, size) == 0) return false;
    }
    frame.bloom |= bit;
    keys_.emplace_back(at, size);
    if (keys_.size() - frame.keys_begin > kLinearKeys) hash(depth);
    return true;
  }

 private:
  struct Frame {
    std::size_t keys_begin;  // this object's keys in keys_, unless hashed
    std::uint64_t bloom;     // bits of the keys seen, see add()
    bool hashed;
  };

  void hash(std::size_t depth) {
    Frame& frame = frames_[depth];
    if (sets_.size() <= depth) sets_.resize(depth + 1);
    if (!sets_[depth]) sets_[depth] = std::make_unique<std::unordered_set<std::string_view>>();
    sets_[depth]->clear();
    sets_[depth]->insert(keys_.begin() + static_cast<std::ptrdiff_t>(frame.keys_begin), keys_.end());
    keys_.resize(frame.keys_begin);
    frame.hashed = true;
  }

  std::vector<Frame> frames_;
  std::vector<std::string_view> keys_;
  std::deque<std::string> escaped_;
  std::vector<std::unique_ptr<std::unordered_set<std::string_view>>> sets_;  // per depth
};

}  // namespace

// One loop over the text with the read and write pointers in locals: the
// writes go through char pointers, which may alias any member, so pointers
// kept in an object would be reloaded after every byte written.
//
// Room is checked once per token: each piece of the input (string, number,
// literal) and each bracket asks for its own size plus kPieceRoom, which
// covers the separators, line breaks and indents written before the next
// check.
bool pretty_json_one_pass(std::string_view text, std::string& out) {
  constexpr std::size_t kPieceRoom = 2 * kMaxDepth + 8;
  const char* p = text.data();
  const char* const end = p + text.size();
  out.clear();
  const std::size_t hint = text.size() * 2 + 256 + kPieceRoom;
  // Sized once and left unfilled: every byte before w is written before the end.
  out.resize_and_overwrite(hint + kSlack, [](char*, std::size_t n) { return n; });
  char* w = out.data();
  char* limit = w + hint;

  std::array<bool, kMaxDepth> is_object;  // per open level
  std::size_t depth = 0;
  KeySeen keys;
  std::string decoded;

  auto need = [&](std::size_t n) {
    if (static_cast<std::size_t>(limit - w) < n + kPieceRoom) [[unlikely]] {
      const Room r = grow(out, w, n + kPieceRoom);
      w = r.w;
      limit = r.limit;
    }
  };
  // A piece of the input.
  auto copy = [&](const char* from, std::size_t n) {
    need(n);
    if (n <= 32 && end - from >= 32) std::memcpy(w, from, 32);
    else std::memcpy(w, from, n);
    w += n;
  };
  // A line break and two spaces per level.
  auto indent = [&](std::size_t levels) {
    const std::size_t n = 1 + 2 * levels;
    if (n <= 32) std::memcpy(w, kIndent.data(), 32);
    else std::memcpy(w, kIndent.data(), n);
    w += n;
  };
  // Compact text has none: one comparison decides.
  auto skip_ws = [&] {
    while (p != end && static_cast<unsigned char>(*p) <= ' ' && is_ws(*p)) ++p;
  };
  // A string at its opening quote; false when it must go to the tree path.
  // Leaves its escaped form as written, quotes left out, in [text_at,
  // text_at + text_size): in the input, or (when `escaped`) in the output
  // until the next write. Kept as two scalars down to the key list: a view
  // object there was spilled and reloaded whole, a stall on every key.
  const char* text_at = nullptr;
  std::size_t text_size = 0;
  bool escaped = false;
  auto string = [&]() -> bool {
    const char* q = json_scan::find_special(p + 1, end);
    if (q == end) return false;
    if (*q == '"') {
      text_at = p + 1;
      text_size = static_cast<std::size_t>(q - p - 1);
      escaped = false;
      copy(p, text_size + 2);
      p = q + 1;
      return true;
    }
    const char* after = decode_string(p + 1, q, end, decoded);
    if (!after) return false;
    p = after;
    text_size = decoded.size() + json_escape_extra(decoded);
    need(text_size + 2);
    *w++ = '"';
    text_at = w;
    w = write_json_escaped(w, decoded);
    *w++ = '"';
    escaped = true;
    return true;
  };
  auto literal = [&](std::string_view word) {
    if (static_cast<std::size_t>(end - p) < word.size() || std::memcmp(p, word.data(), word.size()) != 0) return false;
    copy(p, word.size());
    p += word.size();
    return true;
  };

  skip_ws();
value:
  // At a value, white space skipped.
  if (p == end) return false;
  switch (*p) {
    case '"':
      if (!string()) return false;
      goto after_value;
    case '{':
    case '[': {
      const bool object = *p == '{';
      const char open = *p;
      const char close = object ? '}' : ']';
      if (depth == kMaxDepth) return false;
      ++p;
      skip_ws();
      if (p == end) return false;
      need(2);
      if (*p == close) {
        ++p;
        w[0] = open;
        w[1] = close;
        w += 2;
        goto after_value;
      }
      is_object[depth] = object;
      if (object) keys.open(depth);
      ++depth;
      *w++ = open;
      indent(depth);
      if (object) goto key;
      goto value;
    }
    case 't':
      if (!literal("true")) return false;
      goto after_value;
    case 'f':
      if (!literal("false")) return false;
      goto after_value;
    case 'n':
      if (!literal("null")) return false;
      goto after_value;
    default: {
      // Written as the server sent it: checked against the grammar, then copied.
      const char* stop = json_number_end(p, end);
      if (!stop) return false;
      copy(p, static_cast<std::size_t>(stop - p));
      p = stop;
      goto after_value;
    }
  }

key:
  // At a member's key, white space skipped: written as `"key": `.
  if (p == end || *p != '"' || !string()) return false;
  if (!keys.add(depth - 1, escaped ? keys.keep(text_at, text_size) : text_at, text_size)) return false;
  if (p == end || *p != ':') {
    skip_ws();
    if (p == end || *p != ':') return false;
  }
  ++p;
  w[0] = ':';
  w[1] = ' ';
  w += 2;
  skip_ws();
  goto value;

after_value:
  // Close what ends here, then go on to the next member or element.
  if (p != end && *p == ',' && depth != 0) goto next;
  skip_ws();
  if (depth == 0) {
    if (p != end) return false;
    out.resize(static_cast<std::size_t>(w - out.data()));
    return true;
  }
  if (p == end) return false;
  if (*p == ',') {
  next:
    ++p;
    *w++ = ',';
    indent(depth);
    skip_ws();
    if (is_object[depth - 1]) goto key;
    goto value;
  }
  {
    const char close = is_object[depth - 1] ? '}' : ']';
    if (*p != close) return false;
    ++p;
    if (close == '}') keys.close(depth - 1);
    need(2 * depth);
    --depth;
    indent(depth);
    *w++ = close;
    goto after_value;
  }
}

bool pretty_json(std::string_view text, std::string& out) {
  return pretty_json_one_pass(text, out) || pretty_json_by_tree(text, out);
}

}  // namespace sorvel
