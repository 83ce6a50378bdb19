/*
 * Decides, byte by byte, whether a WHATWG percent-encode set covers a byte, and builds encoding on
 * that test. percent_encode passes each byte to append_percent_encoded, which asks
 * in_percent_encode_set. percent_decode works on its own. No state is shared, and all four
 * functions treat text as bytes.
 */
#include "http_client/url_encoding.hpp"

#include "model/text.hpp"

namespace sorvel {

bool in_percent_encode_set(unsigned char b, PercentEncodeSet set) {
  // Each set contains the one listed before it, so fall through from the
  // widest additions down to the C0 control set.
  switch (set) {
    case PercentEncodeSet::form_urlencoded:
      if (b == '!' || b == '\'' || b == '(' || b == ')' || b == '~') return true;
      [[fallthrough]];
    case PercentEncodeSet::component:
      if (b == '$' || b == '%' || b == '&' || b == '+' || b == ',') return true;
      [[fallthrough]];
    case PercentEncodeSet::userinfo:
      if (b == '/' || b == ':' || b == ';' || b == '=' || b == '@' || b == '[' || b == '\\' || b == ']' ||
          b == '^' || b == '|')
        return true;
      [[fallthrough]];
    case PercentEncodeSet::path:
      if (b == '?' || b == '`' || b == '{' || b == '}') return true;
      // The path set also holds the query set's characters but not special_query's apostrophe, so
      // it lists them itself and stops instead of falling through.
      if (b == ' ' || b == '"' || b == '#' || b == '<' || b == '>') return true;
      break;
    case PercentEncodeSet::special_query:
      if (b == '\'') return true;
      [[fallthrough]];
    case PercentEncodeSet::query:
      if (b == ' ' || b == '"' || b == '#' || b == '<' || b == '>') return true;
      break;
    case PercentEncodeSet::fragment:
      if (b == ' ' || b == '"' || b == '<' || b == '>' || b == '`') return true;
      break;
    case PercentEncodeSet::c0_control:
      break;
  }
  // Every set reaches this test unless it already returned. C0 controls, DEL and every non-ASCII
  // byte are therefore always encoded, so the byte 0xC3 of "é" becomes %C3.
  return b < 0x20 || b > 0x7E;
}

void append_percent_encoded(std::string& out, unsigned char b, PercentEncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (in_percent_encode_set(b, set)) {
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  } else {
    out += static_cast<char>(b);
  }
}

std::string percent_encode(std::string_view bytes, PercentEncodeSet set, bool space_as_plus) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    // The plus test comes before the set test, so a space gives '+' even under a set that contains
    // space.
    if (space_as_plus && ch == ' ') {
      out += '+';
    } else {
      append_percent_encoded(out, static_cast<unsigned char>(ch), set);
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two characters must follow the '%': "%41" decodes to "A", while "%zz", or "%4" at the end,
    // stays as written.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_digit_value(text[i + 1]);
      int lo = hex_digit_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace sorvel
