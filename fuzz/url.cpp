// The URL parser: every input is refused or parsed into canonical form, and
// the canonical form parses to itself. A line feed splits the input into a
// reference and the base it is resolved against.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.hpp"
#include "http_client/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using sorvel::Url;
  auto text = sorvel::fuzz::as_text(data, size);
  auto cut = text.find('\n');
  auto first = text.substr(0, cut);
  auto url = Url::parse(first);
  if (url) {
    auto again = Url::parse(url->href());
    FUZZ_REQUIRE(again.has_value());
    FUZZ_REQUIRE(again->href() == url->href());
    (void)url->request_target();
    (void)url->origin();
  }
  if (cut != std::string_view::npos) {
    auto base = Url::parse(text.substr(cut + 1));
    if (base) {
      if (auto resolved = Url::parse(first, *base)) {
        auto again = Url::parse(resolved->href());
        FUZZ_REQUIRE(again.has_value());
        FUZZ_REQUIRE(again->href() == resolved->href());
      }
    }
  }
  return 0;
}
