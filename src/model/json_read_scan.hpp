// Fast scans over JSON string text, sixteen bytes at a time with SSE2 (eight
// elsewhere): the readers skip the plain stretch of a string in one step, the
// writers copy it in one step.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sorvel::json_scan {

// Bit i set when byte i of the 16 at `p` is a quote, a backslash or below
// 0x20. All 16 bytes must be readable.
[[gnu::always_inline]] inline std::uint32_t special_mask16(const char* p) {
#if defined(__SSE2__)
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i quote = _mm_cmpeq_epi8(x, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'));
  const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(x, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, backslash), control)));
#else
  std::uint32_t m = 0;
  for (int i = 0; i < 16; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c == '"' || c == '\\' || c < 0x20) m |= 1u << i;
  }
  return m;
#endif
}

// Bit i set when byte i of the 16 at `p` is below 0x20.
[[gnu::always_inline]] inline std::uint32_t control_mask16(const char* p) {
#if defined(__SSE2__)
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<std::uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(x, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F))));
#else
  std::uint32_t m = 0;
  for (int i = 0; i < 16; ++i)
    if (static_cast<unsigned char>(p[i]) < 0x20) m |= 1u << i;
  return m;
#endif
}

namespace detail {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// High bit of each byte that is a quote, a backslash or below 0x20 (and, with
// `non_ascii`, at or above 0x80). Only the lowest flagged byte is exact:
// borrows run towards higher bytes, which is all a forward scan needs.
template <bool non_ascii>
[[gnu::always_inline]] inline std::uint64_t flags(std::uint64_t x) {
  const std::uint64_t q = x ^ (kOnes * '"');
  const std::uint64_t b = x ^ (kOnes * '\\');
  std::uint64_t hit = ((q - kOnes) & ~q) | ((b - kOnes) & ~b) | ((x - kOnes * 0x20) & ~x);
  if constexpr (non_ascii) hit |= x;
  return hit & kHighs;
}

template <bool non_ascii>
[[gnu::always_inline]] inline const char* find(const char* p, const char* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    std::uint32_t hit = special_mask16(p);
    if constexpr (non_ascii)
      hit |= static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    if (hit) return p + std::countr_zero(hit);
    p += 16;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8) {
      std::uint64_t x;
      std::memcpy(&x, p, 8);
      if (const std::uint64_t hit = flags<non_ascii>(x)) return p + (std::countr_zero(hit) >> 3);
      p += 8;
    }
  }
  for (; p < end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20 || (non_ascii && c >= 0x80)) return p;
  }
  return p;
}

}  // namespace detail

// First byte in [p, end) that is a quote, a backslash or a control byte
// (below 0x20); `end` when there is none.
[[gnu::always_inline]] inline const char* find_special(const char* p, const char* end) {
  return detail::find<false>(p, end);
}

// The same, also stopping at the first byte of 0x80 or above.
[[gnu::always_inline]] inline const char* find_special_or_non_ascii(const char* p, const char* end) {
  return detail::find<true>(p, end);
}

// Length of the all-ASCII start of [p, end): UTF-8 checks need only look at
// what follows it, which starts at a code point boundary.
[[gnu::always_inline]] inline std::size_t ascii_prefix_length(const char* p, const char* end) {
  const char* start = p;
#if defined(__SSE2__)
  while (end - p >= 16 && _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) == 0) p += 16;
#endif
  while (end - p >= 8) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    if (x & detail::kHighs) break;
    p += 8;
  }
  while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
  return static_cast<std::size_t>(p - start);
}

}  // namespace sorvel::json_scan
