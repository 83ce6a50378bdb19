// Text handed to an importer may start with a UTF-8 byte-order mark (files
// saved by some editors, text pasted from them); the importers read past it.
// Files saved as UTF-16 (Windows tools write environments so) carry a
// byte-order mark that says so, and are decoded before they are imported.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace sorvel {

inline std::string_view without_utf8_bom(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  return text.starts_with(kBom) ? text.substr(kBom.size()) : text;
}

// A picked file's bytes as UTF-8 text: UTF-16 (little or big endian) behind
// its byte-order mark is decoded, anything else must be UTF-8. The error is
// the reason, "stream did not contain valid UTF-8" (or UTF-16).
std::expected<std::string, std::string> import_text_from_bytes(std::string bytes);

}  // namespace sorvel
