// Percent-encoding and -decoding with the byte sets of the WHATWG URL
// Standard. Everything works on UTF-8 bytes: every byte of a non-ASCII code
// point is outside the ASCII range and so is encoded by every set.
#pragma once

#include <string>
#include <string_view>

namespace sorvel {

enum class PercentEncodeSet {
  c0_control,       // C0 controls and every byte above 0x7E
  fragment,         // c0_control plus space " < > `
  query,            // c0_control plus space " # < >
  special_query,    // query plus '
  path,             // query plus ? ` { }
  userinfo,         // path plus / : ; = @ [ \ ] ^ |
  component,        // userinfo plus $ % & + ,
  form_urlencoded,  // component plus ! ' ( ) ~
};

// True when `byte` must be written as %XX under `set`.
bool in_percent_encode_set(unsigned char byte, PercentEncodeSet set);

// Appends `byte` to `out`, as "%" and two upper-case hex digits when it is in `set`.
void append_percent_encoded(std::string& out, unsigned char byte, PercentEncodeSet set);

// Encodes every byte of `bytes` that is in `set`; with `space_as_plus` a space
// becomes "+" (the form-urlencoded rule) instead of %20.
std::string percent_encode(std::string_view bytes, PercentEncodeSet set, bool space_as_plus = false);

// Replaces each "%" followed by two hex digits with that byte; any other "%"
// is kept as it is. The result is bytes, not necessarily valid UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace sorvel
