#include "model/json_check.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The escape whose backslash is at `at`.
bool valid_escape(const char* p, std::size_t n, std::size_t at) {
  if (at + 1 >= n) return false;
  switch (p[at + 1]) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
      return true;
    case 'u':
      return at + 6 <= n && is_hex(p[at + 2]) && is_hex(p[at + 3]) && is_hex(p[at + 4]) && is_hex(p[at + 5]);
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

// The stack of open arrays and objects, walked bracket by bracket.
class Nesting {
 public:
  bool open(bool object) {
    if (depth_ == kMaxDepth) return false;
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
    in_object_ = depth_ > 0 && ((objects_[(depth_ - 1) >> 6] >> ((depth_ - 1) & 63)) & 1);
    return true;
  }
  bool at_top() const { return depth_ == 0; }
  bool in_object() const { return in_object_; }

 private:
  int depth_ = 0;
  bool in_object_ = false;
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

}  // namespace

// Each token is checked against the one before it, for a whole block at once:
// after "{" comes a key or "}", after "[" a value or "]", after ":" a value,
// after "," a key in an object and a value in an array, after a key ":", and
// after any other value ",", "}", "]" or the end of the text. A key is a string
// found where a key must be, so whether a string is one travels from its
// opening quote to its closing one. Only the brackets (whose stack tells
// objects from arrays and matches them), the numbers and literals (whose form
// is read) and the backslashes are visited one by one.
bool is_one_json_value(std::string_view text) {
  const char* const p = text.data();
  const std::size_t n = text.size();
  Nesting nesting;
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
  char tail[64];
  for (std::size_t base = 0; base < n; base += 64) {
    const char* block = p + base;
    if (n - base < 64) {
      // The last bytes, padded with white space.
      std::memset(tail, ' ', sizeof tail);
      std::memcpy(tail, block, n - base);
      block = tail;
    }
    const Block b = classify(block);

    // Backslashes start escapes, except those escaped themselves; an escape
    // outside a string makes no difference, as the backslash is wrong there.
    std::uint64_t escaped = escape_carry;
    escape_carry = 0;
    for (std::uint64_t starts = b.backslash & ~escaped; starts; starts &= ~(std::uint64_t{3} << std::countr_zero(starts))) {
      const int i = std::countr_zero(starts);
      if (!valid_escape(p, n, base + static_cast<std::size_t>(i))) return false;
      if (i == 63) escape_carry = 1;
      else escaped |= std::uint64_t{2} << i;
    }

    // Strings: from an opening quote (in `inside`) up to its closing one (not in it).
    const std::uint64_t quotes = b.quote & ~escaped;
    const std::uint64_t inside = prefix_xor(quotes) ^ in_string;
    in_string = static_cast<std::uint64_t>(static_cast<std::int64_t>(inside) >> 63);
    if (b.control & inside) return false;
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
          if (length > 1 && block[i] == '0') return false;
          continue;
        }
        if (scalar_end(p, n, at) != at + static_cast<std::size_t>(length)) return false;
        continue;
      }
      const std::size_t end = scalar_end(p, n, at);
      if (end == 0 || !ends_token(p, n, end)) return false;
    }

    // The brackets, in order: which commas stand in an object, and none at the top.
    // Each bracket marks where the kind of place changes; the spans follow as with quotes.
    const std::uint64_t object_at_start = nesting.in_object() ? ~std::uint64_t{0} : 0;
    const std::uint64_t top_at_start = nesting.at_top() ? ~std::uint64_t{0} : 0;
    std::uint64_t object_changes = 0;
    std::uint64_t top_changes = 0;
    const std::uint64_t opens = open_object | open_array;
    const std::uint64_t curly = open_object | close_object;
    for (std::uint64_t brackets = opens | close_object | close_array; brackets; brackets &= brackets - 1) {
      const int i = std::countr_zero(brackets);
      const bool object = (curly >> i) & 1;
      const bool was_object = nesting.in_object();
      const bool was_top = nesting.at_top();
      if (!((opens >> i) & 1 ? nesting.open(object) : nesting.close(object))) return false;
      object_changes |= static_cast<std::uint64_t>(was_object != nesting.in_object()) << i;
      top_changes |= static_cast<std::uint64_t>(was_top != nesting.at_top()) << i;
    }
    if (comma & (prefix_xor(top_changes) ^ top_at_start)) return false;
    const std::uint64_t object_comma = comma & (prefix_xor(object_changes) ^ object_at_start);

    // Each token against the one before it.
    const std::uint64_t value_starts = opening | scalar_starts | open_object | open_array;
    const std::uint64_t keys_may_start = next_after(open_object, white, after_open_object);
    if (keys_may_start & ~(opening | close_object)) return false;
    const std::uint64_t keys_must_start = next_after(object_comma, white, after_object_comma);
    if (keys_must_start & ~opening) return false;
    if (next_after(open_array, white, after_open_array) & ~(value_starts | close_array)) return false;
    if (next_after(colon | (comma & ~object_comma), white, want_value) & ~value_starts) return false;

    // A key runs from its opening quote to its closing one, over block edges too.
    std::uint64_t key_ends = 0;
    const bool key_over = __builtin_add_overflow((opening & (keys_may_start | keys_must_start)) | key_carry, inside, &key_ends);
    key_carry = key_over ? 1 : 0;
    key_ends &= outside;
    if (next_after(key_ends, white, after_key) & ~colon) return false;
    const std::uint64_t ended = (closing & ~key_ends) | close_object | close_array;
    if (next_tokens((ended << 1) | scalar_ends, ended >> 63, white, after_value) & ~(comma | close_object | close_array))
      return false;
  }
  // A number or literal that ends the text at a block's edge has its search open too.
  after_value |= scalar_carry;
  // The text ends after a whole value, with no search but the one after that value left open.
  return !in_string && !escape_carry && nesting.at_top() && after_value &&
         !(after_open_object | after_object_comma | after_open_array | want_value | after_key);
}

}  // namespace sorvel
