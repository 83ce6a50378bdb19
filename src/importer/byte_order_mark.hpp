// Text handed to an importer may start with a UTF-8 byte-order mark (files
// saved by some editors, text pasted from them); the importers read past it.
#pragma once

#include <string_view>

namespace sorvel {

inline std::string_view without_utf8_bom(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  return text.starts_with(kBom) ? text.substr(kBom.size()) : text;
}

}  // namespace sorvel
