// The cURL command parser and exporter: any text is refused or parsed, and a
// written command parses again to the same method and body text. (The
// command's text itself may change: a default scheme is added, an implied
// header becomes explicit, a blank body is left out.)
#include <cstddef>
#include <cstdint>
#include <string>

#include "curl/curl_export.hpp"
#include "curl/curl_parse.hpp"
#include "fuzz_check.hpp"
#include "model/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorvel;
  auto text = fuzz::as_text(data, size);
  (void)looks_like_curl(text);
  auto request = parse_curl(text);
  if (!request) return 0;
  auto command = export_curl(*request, nullptr);
  auto again = parse_curl(command);
  FUZZ_REQUIRE(again.has_value());
  FUZZ_REQUIRE(again->method == request->method);
  if (!is_blank(request->body.raw)) FUZZ_REQUIRE(again->body.raw == request->body.raw);
  return 0;
}
