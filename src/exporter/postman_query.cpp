/*
 * Converts query keys and values between the text a Postman collection holds and the meaning a
 * stored row holds, in both directions. Both go through map_outside_placeholders, which runs a
 * transform only on the stretches outside {{...}} and copies each placeholder as is.
 */
#include "exporter/postman_query.hpp"

#include "http_client/form_urlencoded.hpp"
#include "http_client/url_encoding.hpp"
#include "model/text.hpp"

namespace sorvel {

namespace {

// Calls `plain` for each stretch outside {{...}} and appends placeholders
// unchanged.
template <class Plain>
std::string map_outside_placeholders(std::string_view text, Plain plain) {
  std::string out;
  while (!text.empty()) {
    std::size_t open = text.find("{{");
    // An "{{" with no "}}" after it is no placeholder: the whole rest, "{{" included, goes through
    // `plain`. For "a{{b" that is plain("a{{b").
    std::size_t close = open == std::string_view::npos ? open : text.find("}}", open + 2);
    if (close == std::string_view::npos) {
      out += plain(text);
      break;
    }
    out += plain(text.substr(0, open));
    out += text.substr(open, close + 2 - open);
    text.remove_prefix(close + 2);
  }
  return out;
}

}  // namespace

std::string postman_query_meaning(std::string_view text) {
  std::string out = map_outside_placeholders(text, [](std::string_view part) {
    std::string spaced(part);
    for (char& c : spaced)
      if (c == '+') c = ' ';
    return percent_decode(spaced);
  });
  // The decoded result must be UTF-8. "%FF" decodes to a lone byte, so the text stays "%FF".
  if (!is_valid_utf8(out)) return std::string(text);
  return out;
}

std::string postman_query_text(std::string_view meaning) {
  return map_outside_placeholders(meaning, [](std::string_view part) {
    std::string out;
    std::size_t start = 0;
    // Each blank is appended as is between the serialized runs, so a blank is never encoded.
    for (std::size_t blank = part.find(' '); blank != std::string_view::npos; blank = part.find(' ', start)) {
      out += form_urlencoded_byte_serialize(part.substr(start, blank - start));
      out += ' ';
      start = blank + 1;
    }
    out += form_urlencoded_byte_serialize(part.substr(start));
    return out;
  });
}

}  // namespace sorvel
