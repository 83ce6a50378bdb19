// The cURL command parser and exporter: any text is refused or parsed, and a
// written command parses again to the same method. (The text itself may
// change: a default scheme is added, an implied header becomes explicit.)
#include <cstddef>
#include <cstdint>
#include <string>

#include "curl/curl_export.hpp"
#include "curl/curl_parse.hpp"
#include "fuzz_check.hpp"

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
  return 0;
}
