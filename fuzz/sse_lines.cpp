// The event-stream line parser: the items found do not depend on where the
// body was cut into pieces.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "realtime/sse_session.hpp"

namespace {

using namespace sorvel;

std::vector<SseItem> parse_in_pieces(std::string_view body, std::size_t piece) {
  SseParser parser;
  std::vector<SseItem> items;
  for (std::size_t at = 0; at < body.size(); at += piece) {
    auto found = parser.feed(body.substr(at, piece));
    items.insert(items.end(), found.begin(), found.end());
  }
  if (auto last = parser.finish()) items.push_back(*last);
  return items;
}

bool same(const std::vector<SseItem>& a, const std::vector<SseItem>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].is_event != b[i].is_event || a[i].name != b[i].name || a[i].data != b[i].data) return false;
  }
  return true;
}

}  // namespace

// The first byte sets the piece size; the rest is the body.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto body = fuzz::as_text(data + 1, size - 1);
  auto whole = parse_in_pieces(body, body.size() + 1);
  auto cut = parse_in_pieces(body, static_cast<std::size_t>(data[0] % 7) + 1);
  FUZZ_REQUIRE(same(whole, cut));
  (void)extract_ai_stream_text(body);
  return 0;
}
