#include "curl/utf8_scan.hpp"

#include "model/text.hpp"

namespace sorvel {

CodePoint code_point_at(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return CodePoint{c, 1, true};
  std::size_t len;
  char32_t cp;
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return CodePoint{};
  }
  if (i + len > s.size()) return CodePoint{};
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return CodePoint{};
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return CodePoint{};
  return CodePoint{cp, len, true};
}

std::string_view trim_start_white_space(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    CodePoint cp = code_point_at(text, i);
    if (!cp.valid || !is_unicode_white_space(cp.value)) break;
    i += cp.length;
  }
  return text.substr(i);
}

}  // namespace sorvel
