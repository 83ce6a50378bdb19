/*
 * Percent-encodes text the way curl writes it and decodes only text in exactly that form, so a
 * decoded piece is always written back byte for byte.
 */
#include "curl/curl_escape.hpp"

#include "model/text.hpp"

namespace sorvel {

std::string curl_escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      // Any byte that is neither unreserved nor a space becomes %XX in upper-case hex, e.g. "/"
      // gives %2F; each byte of a multibyte UTF-8 character is encoded separately.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::optional<std::string> curl_unescape(std::string_view piece) {
  std::string text;
  for (std::size_t k = 0; k < piece.size(); ++k) {
    if (piece[k] == '+') {
      text += ' ';
    } else if (piece[k] == '%' && k + 2 < piece.size() && hex_digit_value(piece[k + 1]) >= 0 &&
               hex_digit_value(piece[k + 2]) >= 0) {
      text += static_cast<char>(hex_digit_value(piece[k + 1]) * 16 + hex_digit_value(piece[k + 2]));
      k += 2;
    } else {
      text += piece[k];
    }
  }
  // Only the form curl writes itself: "%20", "%41" or "*" would come back
  // written another way.
  if (curl_escape(text) != piece) return std::nullopt;
  return text;
}

}  // namespace sorvel
