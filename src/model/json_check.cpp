#include "model/json_check.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sorvel {

namespace {

constexpr int kMaxDepth = 127;

// One bit per byte of a 64-byte block.
struct Block {
  std::uint64_t quote = 0;
  std::uint64_t backslash = 0;
  std::uint64_t control = 0;  // below 0x20
  std::uint64_t space = 0;    // ' ', \t, \n, \r
  std::uint64_t open_object = 0;
  std::uint64_t close_object = 0;
  std::uint64_t open_array = 0;
  std::uint64_t close_array = 0;
  std::uint64_t colon = 0;
  std::uint64_t comma = 0;
  std::uint64_t digit = 0;
};

#if defined(__SSE2__)

inline std::uint64_t bits_of(__m128i v) { return static_cast<std::uint32_t>(_mm_movemask_epi8(v)); }

inline Block classify(const char* p) {
  Block b;
  for (int k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const auto is = [&](char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
    const int shift = 16 * k;
    b.quote |= bits_of(is('"')) << shift;
    b.backslash |= bits_of(is('\\')) << shift;
    b.control |= bits_of(_mm_cmpeq_epi8(_mm_max_epu8(x, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F))) << shift;
    b.space |= bits_of(_mm_or_si128(_mm_or_si128(is(' '), is('\t')), _mm_or_si128(is('\n'), is('\r')))) << shift;
    b.open_object |= bits_of(is('{')) << shift;
    b.close_object |= bits_of(is('}')) << shift;
    b.open_array |= bits_of(is('[')) << shift;
    b.close_array |= bits_of(is(']')) << shift;
    b.colon |= bits_of(is(':')) << shift;
    b.comma |= bits_of(is(',')) << shift;
    const __m128i from_zero = _mm_sub_epi8(x, _mm_set1_epi8('0'));
    b.digit |= bits_of(_mm_cmpeq_epi8(_mm_min_epu8(from_zero, _mm_set1_epi8(9)), from_zero)) << shift;
  }
  return b;
}

#else

inline Block classify(const char* p) {
  Block b;
  for (int i = 0; i < 64; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (c == '"') b.quote |= bit;
    if (c == '\\') b.backslash |= bit;
    if (c < 0x20) b.control |= bit;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') b.space |= bit;
    if (c == '{') b.open_object |= bit;
    if (c == '}') b.close_object |= bit;
    if (c == '[') b.open_array |= bit;
    if (c == ']') b.close_array |= bit;
    if (c == ':') b.colon |= bit;
    if (c == ',') b.comma |= bit;
    if (c >= '0' && c <= '9') b.digit |= bit;
  }
  return b;
}

#endif

// Bit i set when an odd number of the bits 0..i of x are set: with x the
// quotes that are not escaped, the bytes from an opening quote up to (not
// including) its closing one.
inline std::uint64_t prefix_xor(std::uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline bool is_hex(char c) {
  return is_digit(c) || (static_cast<unsigned char>(c | 0x20) >= 'a' && static_cast<unsigned char>(c | 0x20) <= 'f');
}

// The code unit of a \u escape whose backslash is at `at`, if it is one.
std::optional<unsigned> unicode_escape(const char* p, std::size_t n, std::size_t at) {
  if (at + 6 > n || p[at] != '\\' || p[at + 1] != 'u') return std::nullopt;
  unsigned v = 0;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    if (!is_hex(p[k])) return std::nullopt;
    const unsigned c = static_cast<unsigned char>(p[k] | 0x20);
    v = v * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
  }
  return v;
}

// Whether the backslash at `at` starts an escape: an odd run of backslashes
// ends there (a string's text before it holds no backslash otherwise).
bool starts_escape(const char* p, std::size_t at) {
  std::size_t run = 1;
  while (run <= at && p[at - run] == '\\') ++run;
  return run % 2 == 1;
}

// The escape whose backslash is at `at`. A surrogate escape must be one of a
// pair, leading then trailing, as the tree readers require.
bool valid_escape(const char* p, std::size_t n, std::size_t at) {
  if (at + 1 >= n) return false;
  switch (p[at + 1]) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
      return true;
    case 'u': {
      const auto unit = unicode_escape(p, n, at);
      if (!unit) return false;
      if (*unit >= 0xD800 && *unit <= 0xDBFF) {
        const auto next = unicode_escape(p, n, at + 6);
        return next && *next >= 0xDC00 && *next <= 0xDFFF;
      }
      if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
        // Only as the second half of a pair.
        if (at < 6) return false;
        const auto before = unicode_escape(p, n, at - 6);
        return before && *before >= 0xD800 && *before <= 0xDBFF && starts_escape(p, at - 6);
      }
      return true;
    }
    default:
      return false;
  }
}

// Where a number, true, false or null starting at `i` ends; 0 when the token
// there is none of them (no token ends at 0).
std::size_t scalar_end(const char* p, std::size_t n, std::size_t i) {
  const auto literal = [&](std::string_view word) -> std::size_t {
    return n - i >= word.size() && std::memcmp(p + i, word.data(), word.size()) == 0 ? i + word.size() : 0;
  };
  switch (p[i]) {
    case 't': return literal("true");
    case 'f': return literal("false");
    case 'n': return literal("null");
    default: break;
  }
  if (p[i] == '-') ++i;
  if (i >= n) return 0;
  if (p[i] == '0') {
    ++i;
  } else if (p[i] >= '1' && p[i] <= '9') {
    while (++i < n && is_digit(p[i])) {
    }
  } else {
    return 0;
  }
  if (i < n && p[i] == '.') {
    if (++i >= n || !is_digit(p[i])) return 0;
    while (++i < n && is_digit(p[i])) {
    }
  }
  if (i < n && (p[i] == 'e' || p[i] == 'E')) {
    ++i;
    if (i < n && (p[i] == '+' || p[i] == '-')) ++i;
    if (i >= n || !is_digit(p[i])) return 0;
    while (++i < n && is_digit(p[i])) {
    }
  }
  return i;
}

// What may follow a number or a literal: the run of bytes that are neither
// white space, structural nor a quote must be that token alone.
inline bool ends_token(const char* p, std::size_t n, std::size_t i) {
  if (i >= n) return true;
  switch (p[i]) {
    case ' ': case '\t': case '\n': case '\r': case '"':
    case '{': case '}': case '[': case ']': case ':': case ',':
      return true;
    default:
      return false;
  }
}

// The stack of open arrays and objects, walked bracket by bracket. A part of
// a text checked on its own starts inside a container it did not see open:
// `below` is that container's kind, and its stack counts from there.
class Nesting {
 public:
  Nesting() = default;
  explicit Nesting(bool below_is_object) : in_object_(below_is_object), below_object_(below_is_object) {}

  bool open(bool object, int limit = kMaxDepth) {
    if (depth_ >= limit) return false;
    const std::uint64_t bit = std::uint64_t{1} << (depth_ & 63);
    std::uint64_t& word = objects_[depth_ >> 6];
    word = object ? word | bit : word & ~bit;
    ++depth_;
    in_object_ = object;
    return true;
  }
  bool close(bool object) {
    if (depth_ == 0 || in_object_ != object) return false;
    --depth_;
    in_object_ = depth_ > 0 ? ((objects_[(depth_ - 1) >> 6] >> ((depth_ - 1) & 63)) & 1) != 0 : below_object_;
    return true;
  }
  bool at_top() const { return depth_ == 0; }
  bool in_object() const { return in_object_; }
  int depth() const { return depth_; }
  bool object_at(int level) const { return (objects_[level >> 6] >> (level & 63)) & 1; }

 private:
  int depth_ = 0;
  bool in_object_ = false;
  bool below_object_ = false;
  std::uint64_t objects_[2] = {0, 0};
};

// Where the next token starts after each token of one kind, with white space
// skipped by a carry: adding the white-space bits to a bit that lands at the
// start of a run moves it to the first byte after the run. `after` holds the
// byte right after each token; `out` is 1 when that byte is the next block's
// first. A search that runs off the block's end goes on in the next one
// (`carry`, bit 0 there).
inline std::uint64_t next_tokens(std::uint64_t after, std::uint64_t out, std::uint64_t white, std::uint64_t& carry) {
  std::uint64_t sum = 0;
  const bool over = __builtin_add_overflow(after | carry, white, &sum);
  carry = (over ? 1 : 0) | out;
  return sum & ~white;
}

// The same after one-byte tokens.
inline std::uint64_t next_after(std::uint64_t tokens, std::uint64_t white, std::uint64_t& carry) {
  return next_tokens(tokens << 1, tokens >> 63, white, carry);
}

// Where a check stands between two blocks.
struct CheckState {
  Nesting nesting;
  int deepest = 0;                 // the deepest the stack went, in a part that floats
  std::uint64_t in_string = 0;     // all ones when the block before ended inside a string
  std::uint64_t escape_carry = 0;  // 1 when its last byte escapes this block's first
  std::uint64_t scalar_carry = 0;  // 1 when it ended inside a number or literal
  std::uint64_t key_carry = 0;     // 1 when it ended inside a key
  // The searches for the next token still open at a block's end, by what came before:
  std::uint64_t after_open_object = 0;   // "{": a key or "}"
  std::uint64_t after_object_comma = 0;  // "," in an object: a key
  std::uint64_t after_open_array = 0;    // "[": a value or "]"
  std::uint64_t want_value = 1;          // ":", "," in an array, and the text's start: a value
  std::uint64_t after_key = 0;           // a key: ":"
  std::uint64_t after_value = 0;         // any other value: ",", "}", "]" or the end
};

enum class Run { done, failed, stopped };

// Each token is checked against the one before it, for a whole block at once:
// after "{" comes a key or "}", after "[" a value or "]", after ":" a value,
// after "," a key in an object and a value in an array, after a key ":", and
// after any other value ",", "}", "]" or the end of the text. A key is a string
// found where a key must be, so whether a string is one travels from its
// opening quote to its closing one. Only the brackets (whose stack tells
// objects from arrays and matches them), the numbers and literals (whose form
// is read) and the backslashes are visited one by one.
//
// The blocks from `from` up to `to` are checked from the state `s` and leave
// theirs in it; `n` is the whole text's size, which escapes and numbers are
// read up to. A part whose stack starts below what it saw (`Floating`) is never
// at the top, may go at most kMaxDepth - 1 deeper, and stops at the block
// where it would close the container it started in, with `s` as it was
// before that block.
template <bool Floating>
Run check_blocks(const char* const p, const std::size_t n, std::size_t from, const std::size_t to, CheckState& s,
                 std::size_t& stopped_at) {
  CheckState saved;
  Nesting nesting = s.nesting;
  int deepest = s.deepest;
  std::uint64_t in_string = s.in_string;
  std::uint64_t escape_carry = s.escape_carry;
  std::uint64_t scalar_carry = s.scalar_carry;
  std::uint64_t key_carry = s.key_carry;
  std::uint64_t after_open_object = s.after_open_object;
  std::uint64_t after_object_comma = s.after_object_comma;
  std::uint64_t after_open_array = s.after_open_array;
  std::uint64_t want_value = s.want_value;
  std::uint64_t after_key = s.after_key;
  std::uint64_t after_value = s.after_value;
  const auto keep = [&](CheckState& out) {
    out = CheckState{nesting, deepest, in_string, escape_carry, scalar_carry, key_carry, after_open_object,
                     after_object_comma, after_open_array, want_value, after_key, after_value};
  };
  char tail[64];
  for (std::size_t base = from; base < to; base += 64) {
    if constexpr (Floating) keep(saved);
    const char* block = p + base;
    if (to - base < 64) {
      // The last bytes, padded with white space.
      std::memset(tail, ' ', sizeof tail);
      std::memcpy(tail, block, to - base);
      block = tail;
    }
    const Block b = classify(block);

    // Backslashes start escapes, except those escaped themselves; an escape
    // outside a string makes no difference, as the backslash is wrong there.
    std::uint64_t escaped = escape_carry;
    escape_carry = 0;
    for (std::uint64_t starts = b.backslash & ~escaped; starts; starts &= ~(std::uint64_t{3} << std::countr_zero(starts))) {
      const int i = std::countr_zero(starts);
      if (!valid_escape(p, n, base + static_cast<std::size_t>(i))) return Run::failed;
      if (i == 63) escape_carry = 1;
      else escaped |= std::uint64_t{2} << i;
    }

    // Strings: from an opening quote (in `inside`) up to its closing one (not in it).
    const std::uint64_t quotes = b.quote & ~escaped;
    const std::uint64_t inside = prefix_xor(quotes) ^ in_string;
    in_string = static_cast<std::uint64_t>(static_cast<std::int64_t>(inside) >> 63);
    if (b.control & inside) return Run::failed;
    const std::uint64_t outside = ~inside;
    const std::uint64_t opening = quotes & inside;
    const std::uint64_t closing = quotes & outside;
    const std::uint64_t white = b.space & outside;
    const std::uint64_t open_object = b.open_object & outside;
    const std::uint64_t close_object = b.close_object & outside;
    const std::uint64_t open_array = b.open_array & outside;
    const std::uint64_t close_array = b.close_array & outside;
    const std::uint64_t colon = b.colon & outside;
    const std::uint64_t comma = b.comma & outside;

    // Numbers and literals: each run of other bytes outside strings must be one.
    const std::uint64_t scalar = outside & ~(b.quote | white | open_object | close_object | open_array | close_array |
                                             colon | comma);
    const std::uint64_t scalar_starts = scalar & ~((scalar << 1) | scalar_carry);
    const std::uint64_t scalar_ends = ((scalar << 1) | scalar_carry) & ~scalar;  // the byte after each
    scalar_carry = scalar >> 63;
    for (std::uint64_t starts = scalar_starts; starts; starts &= starts - 1) {
      const int i = std::countr_zero(starts);
      const int length = std::countr_one(scalar >> i);
      const std::size_t at = base + static_cast<std::size_t>(i);
      if (i + length < 64) {
        // Most are whole numbers inside the block: digits only, with no leading zero.
        const std::uint64_t run = ((std::uint64_t{1} << length) - 1) << i;
        if ((run & ~b.digit) == 0) {
          if (length > 1 && block[i] == '0') return Run::failed;
          continue;
        }
        if (scalar_end(p, n, at) != at + static_cast<std::size_t>(length)) return Run::failed;
        continue;
      }
      const std::size_t end = scalar_end(p, n, at);
      if (end == 0 || !ends_token(p, n, end)) return Run::failed;
    }

    // The brackets, in order: which commas stand in an object, and none at the top.
    // Each bracket marks where the kind of place changes; the spans follow as with quotes.
    const std::uint64_t object_at_start = nesting.in_object() ? ~std::uint64_t{0} : 0;
    const std::uint64_t top_at_start = !Floating && nesting.at_top() ? ~std::uint64_t{0} : 0;
    std::uint64_t object_changes = 0;
    std::uint64_t top_changes = 0;
    const std::uint64_t opens = open_object | open_array;
    const std::uint64_t curly = open_object | close_object;
    for (std::uint64_t brackets = opens | close_object | close_array; brackets; brackets &= brackets - 1) {
      const int i = std::countr_zero(brackets);
      const bool object = (curly >> i) & 1;
      const bool was_object = nesting.in_object();
      [[maybe_unused]] const bool was_top = nesting.at_top();
      if constexpr (Floating) {
        if ((opens >> i) & 1) {
          if (!nesting.open(object, kMaxDepth - 1)) return Run::failed;
          deepest = std::max(deepest, nesting.depth());
        } else if (nesting.at_top()) {
          s = saved;
          stopped_at = base;
          return Run::stopped;
        } else if (!nesting.close(object)) {
          return Run::failed;
        }
        // Never at the top: only the kind of place changes.
        object_changes |= static_cast<std::uint64_t>(was_object != nesting.in_object()) << i;
        continue;
      }
      if (!((opens >> i) & 1 ? nesting.open(object) : nesting.close(object))) return Run::failed;
      object_changes |= static_cast<std::uint64_t>(was_object != nesting.in_object()) << i;
      top_changes |= static_cast<std::uint64_t>(was_top != nesting.at_top()) << i;
    }
    if (comma & (prefix_xor(top_changes) ^ top_at_start)) return Run::failed;
    const std::uint64_t object_comma = comma & (prefix_xor(object_changes) ^ object_at_start);

    // Each token against the one before it.
    const std::uint64_t value_starts = opening | scalar_starts | open_object | open_array;
    const std::uint64_t keys_may_start = next_after(open_object, white, after_open_object);
    if (keys_may_start & ~(opening | close_object)) return Run::failed;
    const std::uint64_t keys_must_start = next_after(object_comma, white, after_object_comma);
    if (keys_must_start & ~opening) return Run::failed;
    if (next_after(open_array, white, after_open_array) & ~(value_starts | close_array)) return Run::failed;
    if (next_after(colon | (comma & ~object_comma), white, want_value) & ~value_starts) return Run::failed;

    // A key runs from its opening quote to its closing one, over block edges too.
    std::uint64_t key_ends = 0;
    const bool key_over = __builtin_add_overflow((opening & (keys_may_start | keys_must_start)) | key_carry, inside, &key_ends);
    key_carry = key_over ? 1 : 0;
    key_ends &= outside;
    if (next_after(key_ends, white, after_key) & ~colon) return Run::failed;
    const std::uint64_t ended = (closing & ~key_ends) | close_object | close_array;
    if (next_tokens((ended << 1) | scalar_ends, ended >> 63, white, after_value) & ~(comma | close_object | close_array))
      return Run::failed;
  }
  keep(s);
  return Run::done;
}

// The text ends after a whole value, with no search but the one after that value left open.
bool ends_whole(CheckState s) {
  // A number or literal that ends the text at a block's edge has its search open too.
  s.after_value |= s.scalar_carry;
  return !s.in_string && !s.escape_carry && s.nesting.at_top() && s.after_value &&
         !(s.after_open_object | s.after_object_comma | s.after_open_array | s.want_value | s.after_key);
}

// The state right after a comma in an array (or, with `object`, in an
// object) that a part floating from there starts with.
CheckState after_comma(bool object) {
  CheckState s;
  s.nesting = Nesting(object);
  s.want_value = object ? 0 : 1;
  s.after_object_comma = object ? 1 : 0;
  return s;
}

// Whether a check that reached a part's start with `at` stands where the part
// guessed (`guess`): everything but the stack below is compared.
bool stands_as_guessed(const CheckState& at, const CheckState& guess) {
  return !at.nesting.at_top() && at.nesting.in_object() == guess.nesting.in_object() &&
         at.in_string == guess.in_string && at.escape_carry == guess.escape_carry &&
         at.scalar_carry == guess.scalar_carry && at.key_carry == guess.key_carry &&
         at.after_open_object == guess.after_open_object && at.after_object_comma == guess.after_object_comma &&
         at.after_open_array == guess.after_open_array && at.want_value == guess.want_value &&
         at.after_key == guess.after_key && at.after_value == guess.after_value;
}

// `at` followed by a floating part that ended in `part`: the part's stack goes
// on top of `at`'s, and its carries are the new ones.
void follow(CheckState& at, const CheckState& part) {
  Nesting nesting = at.nesting;
  for (int level = 0; level < part.nesting.depth(); ++level) nesting.open(part.nesting.object_at(level));
  at = part;
  at.nesting = nesting;
  at.deepest = 0;
}

// Where a part may start near `target`: right after a comma there, and
// whether what follows it reads as an object's key. A comma before an array
// or object is taken first: in a long list of records it stands between two
// of them, so the part rarely closes the list it started in.
std::optional<std::pair<std::size_t, bool>> part_start_near(std::string_view text, std::size_t target) {
  constexpr std::size_t kSearch = 64 * 1024;
  const std::size_t limit = std::min(text.size(), target + kSearch);
  const auto after_white = [&](std::size_t i) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    return i;
  };
  // Commas are looked for in the window only: a long stretch without one
  // (a big string) is not read to its end for each part.
  const std::string_view window = text.substr(0, limit);
  std::optional<std::size_t> first;
  for (std::size_t comma = window.find(',', target); comma != std::string_view::npos;
       comma = window.find(',', comma + 1)) {
    if (!first) first = comma;
    const std::size_t next = after_white(comma + 1);
    if (next < text.size() && (text[next] == '{' || text[next] == '[')) return std::pair{comma + 1, false};
  }
  if (!first) return std::nullopt;
  // A string followed by a colon is a key.
  std::size_t i = after_white(*first + 1);
  if (i >= text.size() || text[i] != '"') return std::pair{*first + 1, false};
  for (++i; i < text.size() && text[i] != '"'; ++i)
    if (text[i] == '\\') ++i;
  i = after_white(i + 1);
  return std::pair{*first + 1, i < text.size() && text[i] == ':'};
}

}  // namespace

bool is_one_json_value(std::string_view text) {
  CheckState s;
  std::size_t stopped_at = 0;
  return check_blocks<false>(text.data(), text.size(), 0, text.size(), s, stopped_at) == Run::done && ends_whole(s);
}

struct JsonCheckInParts::Part {
  std::size_t from = 0;
  std::size_t to = 0;
  CheckState guess;  // where the part starts from; the first part's is the text's start
  CheckState end;
  Run run = Run::done;
  std::size_t stopped_at = 0;
};

JsonCheckInParts::JsonCheckInParts(std::string_view text, std::size_t most_parts, std::size_t least_part_bytes)
    : text_(text) {
  std::vector<std::pair<std::size_t, bool>> starts{{0, false}};
  const std::size_t fit = text.size() / std::max<std::size_t>(least_part_bytes, 1);
  const std::size_t wanted = std::max<std::size_t>(1, std::min(most_parts, fit));
  for (std::size_t k = 1; k < wanted; ++k) {
    const auto start = part_start_near(text, text.size() / wanted * k);
    if (start && start->first > starts.back().first && start->first < text.size()) starts.push_back(*start);
  }
  parts_.resize(starts.size());
  for (std::size_t k = 0; k < starts.size(); ++k) {
    Part& part = parts_[k];
    part.from = starts[k].first;
    part.to = k + 1 < starts.size() ? starts[k + 1].first : text.size();
    if (k > 0) part.guess = after_comma(starts[k].second);
  }
}

JsonCheckInParts::~JsonCheckInParts() = default;
JsonCheckInParts::JsonCheckInParts(JsonCheckInParts&&) noexcept = default;

std::size_t JsonCheckInParts::parts() const { return parts_.size(); }

void JsonCheckInParts::check_part(std::size_t k) {
  Part& part = parts_[k];
  part.end = part.guess;
  part.run = k == 0 ? check_blocks<false>(text_.data(), text_.size(), part.from, part.to, part.end, part.stopped_at)
                    : check_blocks<true>(text_.data(), text_.size(), part.from, part.to, part.end, part.stopped_at);
}

bool JsonCheckInParts::is_one_value() const {
  const char* const p = text_.data();
  const std::size_t n = text_.size();
  CheckState at = parts_.front().end;
  if (parts_.front().run != Run::done) return false;
  std::size_t ignored = 0;
  for (std::size_t k = 1; k < parts_.size(); ++k) {
    const Part& part = parts_[k];
    if (!stands_as_guessed(at, part.guess)) {
      // A wrong guess: the part is checked again from where the text stands.
      if (check_blocks<false>(p, n, part.from, part.to, at, ignored) != Run::done) return false;
      continue;
    }
    // As guessed, the part's own answer holds; one that went too deep for
    // the stack below it fails as the whole check would.
    if (part.run == Run::failed || at.nesting.depth() + part.end.deepest > kMaxDepth) return false;
    follow(at, part.end);
    if (part.run == Run::stopped && check_blocks<false>(p, n, part.stopped_at, part.to, at, ignored) != Run::done)
      return false;
  }
  return ends_whole(at);
}

}  // namespace sorvel
