/*
 * Wraps decode_utf8_at into CodePoint values and uses them to skip leading White_Space; an
 * undecodable byte yields a default, invalid CodePoint, so trimming stops at it.
 */
#include "curl/utf8_scan.hpp"

#include "model/text.hpp"

namespace sorvel {

CodePoint code_point_at(std::string_view s, std::size_t i) {
  char32_t cp = 0;
  const std::size_t length = decode_utf8_at(s, i, cp);
  return length ? CodePoint{cp, length, true} : CodePoint{};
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
