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
  std::uint64_t control = 0;     // below 0x20
  std::uint64_t space = 0;       // ' ', \t, \n, \r
  std::uint64_t structural = 0;  // { } [ ] : ,
};

#if defined(__SSE2__)

inline std::uint64_t bits_of(__m128i v) { return static_cast<std::uint32_t>(_mm_movemask_epi8(v)); }

inline Block classify(const char* p) {
  Block b;
  for (int k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const auto is = [&](char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
    // "[" and "{", "]" and "}" differ only in the bit 0x20.
    const __m128i folded = _mm_or_si128(x, _mm_set1_epi8(0x20));
    const __m128i brackets = _mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8('{')),
                                          _mm_cmpeq_epi8(folded, _mm_set1_epi8('}')));
    const int shift = 16 * k;
    b.quote |= bits_of(is('"')) << shift;
    b.backslash |= bits_of(is('\\')) << shift;
    b.control |= bits_of(_mm_cmpeq_epi8(_mm_max_epu8(x, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F))) << shift;
    b.space |= bits_of(_mm_or_si128(_mm_or_si128(is(' '), is('\t')), _mm_or_si128(is('\n'), is('\r')))) << shift;
    b.structural |= bits_of(_mm_or_si128(brackets, _mm_or_si128(is(':'), is(',')))) << shift;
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
    if (c == '{' || c == '}' || c == '[' || c == ']' || c == ':' || c == ',') b.structural |= bit;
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

// Token classes.
enum : std::uint8_t { kOpenObject, kCloseObject, kOpenArray, kCloseArray, kColon, kComma, kString, kScalar };

constexpr auto kClassOf = [] {
  std::array<std::uint8_t, 256> t{};
  for (auto& c : t) c = kScalar;
  t['{'] = kOpenObject; t['}'] = kCloseObject; t['['] = kOpenArray; t[']'] = kCloseArray;
  t[':'] = kColon; t[','] = kComma; t['"'] = kString;
  return t;
}();

// States.
enum : std::uint8_t { sError, sValueTop, sValueObject, sValueArray, sValueOrEndArray, sKey, sKeyOrEndObject, sColon,
                      sAfterObjectValue, sAfterArrayValue, sAfterTop, kStates };
// For brackets the table only says whether one is allowed (any state but sError); the
// stack decides the state that follows.
constexpr std::uint8_t sBracket = sAfterTop;  // placeholder: overwritten by push/pop

constexpr auto kNext = [] {
  std::array<std::array<std::uint8_t, 8>, kStates> t{};
  for (auto* v : {&t[sValueTop], &t[sValueObject], &t[sValueArray], &t[sValueOrEndArray]}) {
    (*v)[kOpenObject] = sBracket;
    (*v)[kOpenArray] = sBracket;
  }
  t[sValueTop][kString] = t[sValueTop][kScalar] = sAfterTop;
  t[sValueObject][kString] = t[sValueObject][kScalar] = sAfterObjectValue;
  t[sValueArray][kString] = t[sValueArray][kScalar] = sAfterArrayValue;
  t[sValueOrEndArray][kString] = t[sValueOrEndArray][kScalar] = sAfterArrayValue;
  t[sValueOrEndArray][kCloseArray] = sBracket;
  t[sKey][kString] = sColon;
  t[sKeyOrEndObject][kString] = sColon;
  t[sKeyOrEndObject][kCloseObject] = sBracket;
  t[sColon][kColon] = sValueObject;
  t[sAfterObjectValue][kComma] = sKey;
  t[sAfterObjectValue][kCloseObject] = sBracket;
  t[sAfterArrayValue][kComma] = sValueArray;
  t[sAfterArrayValue][kCloseArray] = sBracket;
  return t;
}();

class Grammar {
 public:
  bool step(const char* p, std::size_t n, std::size_t at) {
    const std::uint8_t cls = kClassOf[static_cast<unsigned char>(p[at])];
    const std::uint8_t next = kNext[state_][cls];
    if (next == sError) return false;
    if (cls < kColon) return bracket(cls);
    state_ = next;
    if (cls == kScalar) {
      const std::size_t end = scalar_end(p, n, at);
      return end != 0 && ends_token(p, n, end);
    }
    return true;
  }
  bool complete() const { return state_ == sAfterTop; }

 private:
  bool bracket(std::uint8_t cls) {
    if (cls == kOpenObject || cls == kOpenArray) {
      if (depth_ == kMaxDepth) return false;
      const std::uint64_t bit = std::uint64_t{1} << (depth_ & 63);
      if (cls == kOpenObject) objects_[depth_ >> 6] |= bit;
      else objects_[depth_ >> 6] &= ~bit;
      ++depth_;
      state_ = cls == kOpenObject ? sKeyOrEndObject : sValueOrEndArray;
      return true;
    }
    --depth_;
    if (depth_ == 0) state_ = sAfterTop;
    else state_ = (objects_[(depth_ - 1) >> 6] >> ((depth_ - 1) & 63)) & 1 ? sAfterObjectValue : sAfterArrayValue;
    return true;
  }
  std::uint8_t state_ = sValueTop;
  int depth_ = 0;
  std::uint64_t objects_[2] = {0, 0};
};

}  // namespace

bool is_one_json_value(std::string_view text) {
  const char* const p = text.data();
  const std::size_t n = text.size();
  Grammar grammar;
  std::uint64_t in_string = 0;  // all ones when the block before ended inside a string
  std::uint64_t escape_carry = 0;  // 1 when its last byte escapes this block's first
  std::uint64_t scalar_carry = 0;  // 1 when it ended inside a number or literal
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

    const std::uint64_t quotes = b.quote & ~escaped;
    const std::uint64_t inside = prefix_xor(quotes) ^ in_string;
    in_string = static_cast<std::uint64_t>(static_cast<std::int64_t>(inside) >> 63);
    if (b.control & inside) return false;

    const std::uint64_t outside = ~inside;
    const std::uint64_t scalar = outside & ~(b.structural | b.space | b.quote);
    const std::uint64_t scalar_starts = scalar & ~((scalar << 1) | scalar_carry);
    scalar_carry = scalar >> 63;
    for (std::uint64_t tokens = (b.structural & outside) | (quotes & inside) | scalar_starts; tokens;
         tokens &= tokens - 1) {
      if (!grammar.step(p, n, base + static_cast<std::size_t>(std::countr_zero(tokens)))) return false;
    }
  }
  return !in_string && !escape_carry && grammar.complete();
}

}  // namespace sorvel
