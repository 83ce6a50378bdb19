/*
 * Serializes pairs into form-urlencoded text and parses such text back into decoded UTF-8 pairs,
 * using the shared percent encoding helpers.
 */
#include "http_client/form_urlencoded.hpp"

#include "http_client/url_encoding.hpp"
#include "model/text.hpp"

namespace sorvel {

namespace {

// Plus signs become spaces before percent decoding, so an encoded "%2B" stays a literal plus:
// "a+b%2B" gives "a b+".
std::string decode_form_part(std::string_view part) {
  std::string plus_as_space(part);
  for (char& c : plus_as_space) {
    if (c == '+') c = ' ';
  }
  return utf8_lossy(percent_decode(plus_as_space));
}

}  // namespace

std::string form_urlencoded_byte_serialize(std::string_view text) {
  return percent_encode(text, PercentEncodeSet::form_urlencoded, /*space_as_plus=*/true);
}

std::string form_urlencoded_serialize(const FormPairs& pairs) {
  std::string out;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) out += '&';
    out += form_urlencoded_byte_serialize(pairs[i].first);
    out += '=';
    out += form_urlencoded_byte_serialize(pairs[i].second);
  }
  return out;
}

FormPairs form_urlencoded_parse(std::string_view text) {
  FormPairs pairs;
  std::size_t start = 0;
  // The "<=" visits the piece after the last "&"; empty pieces are skipped, so "" gives no pairs
  // and "a&&b" gives two.
  while (start <= text.size()) {
    std::size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(start, end - start);
    if (!piece.empty()) {
      std::size_t eq = piece.find('=');
      std::string_view name = piece.substr(0, eq);
      // Only the first "=" splits, so "a=b=c" gives name "a" and value "b=c".
      std::string_view value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
      pairs.emplace_back(decode_form_part(name), decode_form_part(value));
    }
    start = end + 1;
  }
  return pairs;
}

}  // namespace sorvel
