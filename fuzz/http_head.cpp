// The loopback server's head parsing and gate: the head's end is found the
// same whether the bytes come at once or in pieces, the parser takes any
// bytes, and the gate decides on whatever it gives.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_check.hpp"
#include "server/gate.hpp"
#include "server/http_head.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorvel;
  if (size == 0) return 0;
  auto piece = std::size_t{data[0] % 17} + 1;
  auto bytes = fuzz::as_text(data + 1, size - 1);

  auto whole = HeadEndFinder{}.find(bytes);
  HeadEndFinder finder;
  std::string buffer;
  std::optional<std::size_t> found;
  for (std::size_t at = 0; at < bytes.size() && !found; at += piece) {
    buffer.append(bytes.substr(at, piece));
    found = finder.find(buffer);
  }
  FUZZ_REQUIRE(found == whole);

  auto head = parse_request_head(bytes.substr(0, whole.value_or(bytes.size())));
  GateContext context{.port = 43111, .session_token = "3f0c6a55-0d4e-4b6e-9a59-1c2d3e4f5a6b",
                      .max_body_bytes = 1u << 20};
  auto decision = decide_after_head(head, context);
  if (head.folded || head.conflicting_lengths) FUZZ_REQUIRE(decision == HeadDecision::bad_request);
  if (decision == HeadDecision::read_body) FUZZ_REQUIRE(token_matches(head.token, context.session_token));
  (void)parse_content_length(bytes);
  return 0;
}
