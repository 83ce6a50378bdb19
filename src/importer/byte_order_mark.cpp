/*
 * Turns a picked file's bytes into UTF-8 text. import_text_from_bytes looks for a UTF-16
 * byte-order mark and hands the rest to decode_utf16. Otherwise it checks the bytes as UTF-8 and
 * returns them unchanged, with any UTF-8 mark still in place.
 */
#include "importer/byte_order_mark.hpp"

#include <cstdint>

#include "model/text.hpp"

namespace sorvel {

namespace {

std::expected<std::string, std::string> decode_utf16(std::string_view bytes, bool little_endian) {
  const std::string bad = "stream did not contain valid UTF-16";
  if (bytes.size() % 2 != 0) return std::unexpected(bad);
  auto unit_at = [&](std::size_t at) {
    auto a = static_cast<std::uint8_t>(bytes[at]);
    auto b = static_cast<std::uint8_t>(bytes[at + 1]);
    return static_cast<char32_t>(little_endian ? a | (b << 8) : (a << 8) | b);
  };
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size(); at += 2) {
    char32_t unit = unit_at(at);
    if (unit >= 0xDC00 && unit <= 0xDFFF) return std::unexpected(bad);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // at + 2 equal to the size means no unit follows the high surrogate.
      if (at + 2 >= bytes.size()) return std::unexpected(bad);
      char32_t low = unit_at(at + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::unexpected(bad);
      // A high surrogate joins the next low one: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      at += 2;
    }
    append_utf8(out, unit);
  }
  return out;
}

}  // namespace

std::expected<std::string, std::string> import_text_from_bytes(std::string bytes) {
  std::string_view view = bytes;
  if (view.starts_with("\xFF\xFE")) return decode_utf16(view.substr(2), true);
  if (view.starts_with("\xFE\xFF")) return decode_utf16(view.substr(2), false);
  if (!is_valid_utf8(bytes)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return bytes;
}

}  // namespace sorvel
