#include "model/text.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <locale.h>

namespace sorvel {

bool is_unicode_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

std::size_t decode_utf8_at(std::string_view s, std::size_t i, char32_t& cp) {
  // Reads without bounds checks, so callers must pass i < s.size(); the bytes after the lead byte
  // are checked for room before they are read.
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t len;
  char32_t min;
  // The lead byte sets the length and supplies its payload bits; min is the smallest value that
  // needs that length.
  if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Rejects overlong forms, surrogates and values past U+10FFFF: C0 80 decodes to 0, which is
  // below min 0x80, so the result is 0.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

namespace {

// Start of the code point that ends just before `end`, or npos when the bytes there are not UTF-8.
std::size_t prev_start(std::string_view s, std::size_t end) {
  std::size_t start = end;
  // No sequence is longer than four bytes, so four continuation bytes in a row give npos.
  for (int n = 0; n < 4 && start > 0; ++n) {
    --start;
    if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) return start;
  }
  return std::string_view::npos;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end) {
    char32_t cp;
    std::size_t len = decode_utf8_at(text, begin, cp);
    if (len == 0 || !is_unicode_white_space(cp)) break;
    begin += len;
  }
  while (end > begin) {
    std::size_t start = prev_start(text, end);
    if (start == std::string_view::npos || start < begin) break;
    char32_t cp;
    std::size_t len = decode_utf8_at(text, start, cp);
    // The bytes from start to end must be exactly one sequence; a stray continuation byte after a
    // valid character stops trimming there.
    if (len != end - start || !is_unicode_white_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    // Plain ASCII eight bytes at a time: bodies are mostly that.
    while (bytes.size() - i >= 8) {
      std::uint64_t x;
      std::memcpy(&x, bytes.data() + i, 8);
      // Tests the high bit of all eight bytes at once; memcpy avoids an unaligned load.
      if (x & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i == bytes.size()) break;
    char32_t cp;
    std::size_t len = decode_utf8_at(bytes, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    std::size_t len = decode_utf8_at(s, i, cp);
    if (len) {
      out.append(s.substr(i, len));
      i += len;
      continue;
    }
    // Skip the maximal subpart of an ill-formed sequence (WHATWG / Unicode practice).
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Bytes that can never start a valid sequence (continuation bytes, C0, C1, F5 and above) are
    // replaced on their own.
    std::size_t need = (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 1;
    std::size_t k = 1;
    if (need > 1) {
      for (; k < need && i + k < s.size(); ++k) {
        unsigned char n = static_cast<unsigned char>(s[i + k]);
        unsigned char lo = 0x80, hi = 0xBF;
        // Second-byte bounds exclude overlong forms (E0, F0), surrogates (ED) and values past
        // U+10FFFF (F4). E0 80 stops at k = 1, so E0 and 80 each get a U+FFFD; E2 82 followed by A
        // stops at k = 2, giving one U+FFFD for two bytes.
        if (k == 1) {
          if (c == 0xE0) lo = 0xA0;
          if (c == 0xED) hi = 0x9F;
          if (c == 0xF0) lo = 0x90;
          if (c == 0xF4) hi = 0x8F;
        }
        if (n < lo || n > hi) break;
      }
    }
    out.append("\xEF\xBF\xBD");
    i += k;
  }
  return out;
}

// Chooses one to four bytes by range: U+00E9 is below 0x800, so it becomes C3 A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

double strtod_c_locale(const char* text) {
  // Created on the first call and kept for the life of the process; strtod_l reads with it, so the
  // global locale is never switched.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return strtod_l(text, nullptr, c_locale);
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

namespace {

// Moves q past the digits only when all four are hex; on failure q is left where it was.
bool read_hex4(const char*& q, const char* end, std::uint32_t& out) {
  if (end - q < 4) return false;
  std::uint32_t v = 0;
  for (int k = 0; k < 4; ++k) {
    const int d = hex_digit_value(q[k]);
    if (d < 0) return false;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  q += 4;
  out = v;
  return true;
}

}  // namespace

const char* decode_json_escape(const char* q, const char* end, std::string& out) {
  if (q == end) return nullptr;
  switch (*q++) {
    case '"': out += '"'; return q;
    case '\\': out += '\\'; return q;
    case '/': out += '/'; return q;
    case 'b': out += '\b'; return q;
    case 'f': out += '\f'; return q;
    case 'n': out += '\n'; return q;
    case 'r': out += '\r'; return q;
    case 't': out += '\t'; return q;
    case 'u': break;
    default: return nullptr;
  }
  std::uint32_t cp = 0;
  // A low surrogate standing alone is refused.
  if (!read_hex4(q, end, cp) || (cp >= 0xDC00 && cp <= 0xDFFF)) return nullptr;
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    std::uint32_t low = 0;
    if (end - q < 2 || q[0] != '\\' || q[1] != 'u') return nullptr;
    q += 2;
    if (!read_hex4(q, end, low) || low < 0xDC00 || low > 0xDFFF) return nullptr;
    cp = (((cp - 0xD800) << 10) | (low - 0xDC00)) + 0x10000;
  }
  append_utf8(out, cp);
  return q;
}

}  // namespace sorvel
