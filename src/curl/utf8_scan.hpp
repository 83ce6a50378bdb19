// Walking UTF-8 text one character at a time, for the cURL tokenizer.
// Bytes that do not form a character are stepped over one by one and are
// never white space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "model/text.hpp"

namespace sorvel {

struct CodePoint {
  char32_t value = 0;
  std::size_t length = 1;  // bytes taken; at least 1 inside the text
  bool valid = false;
};

// The character that starts at byte `i` (which must be inside `s`).
CodePoint code_point_at(std::string_view s, std::size_t i);

// Removes White_Space characters from the start only.
std::string_view trim_start_white_space(std::string_view text);

}  // namespace sorvel
