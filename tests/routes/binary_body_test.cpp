// Which bodies reach the page cut: the page's own binary test (the same cases
// as its unit test), and the cut itself.
#include "routes/binary_body.hpp"

#include <gtest/gtest.h>

namespace sorvel {
namespace {

// Builds a response whose size_bytes always equals the body length, so cases differ only in
// content type, body and the JSON flag; human_size is left at its default.
ApiResponse response(std::string content_type, std::string body, bool is_json = false) {
  ApiResponse r;
  r.content_type = std::move(content_type);
  r.body_raw = std::move(body);
  r.size_bytes = r.body_raw.size();
  r.is_json = is_json;
  return r;
}

// Joins `times` copies of piece; for example repeat("ab", 3) gives "ababab", and zero times gives
// an empty string.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ShownAsBinary, AsThePageDecides) {
  // Bytes that start like a PNG header, with replacement characters, three NULs and low control
  // bytes. The table uses them both with an image type and with no type at all.
  const std::string png = "\xEF\xBF\xBDPNG\r\n\x1a\n" + std::string(3, '\0') + "\rIHDR" + repeat("\xEF\xBF\xBD\x01\x02", 40);
  // The NUL sits at byte offset 4,096, after 4,096 plain letters. The false expectation shows that
  // a NUL this far in is not looked at.
  const std::string nul_after_window = std::string(4096, 'a') + std::string(1, '\0');
  // Holds 8,192 bytes before the NUL. The false expectation shows that the window here is not
  // counted in bytes.
  const std::string astral_then_nul = repeat("\xF0\x9F\x98\x80", 2048) + std::string(1, '\0');  // 4,096 units first
  struct Case {
    const char* what;
    ApiResponse resp;
    bool binary;
  } cases[] = {
      {"image", response("image/png", png), true},
      {"octet-stream of words", response("application/octet-stream", "plain words"), true},
      {"no type, bytes", response("", png), true},
      {"text with a NUL", response("text/plain; charset=utf-8", std::string("a\0b", 3)), true},
      {"svg", response("image/svg+xml", "<svg/>"), false},
      {"html", response("text/html", "Xin ch\xC3\xA0o\tb\xE1\xBA\xA1n\r\n"), false},
      {"json", response("application/json", "{}", true), false},
      {"one replacement character", response("", "plain text with one \xEF\xBF\xBD in it"), false},
      {"unknown type, empty", response("application/x-thing", ""), false},
      {"type in capitals, padded", response(" Application/PDF ; q=1", "%PDF-1.7"), true},
      {"zip archive", response("application/zip", "PK"), true},
      {"NUL past the window of text", response("text/plain", nul_after_window), false},
      {"NUL past the window of astral characters", response("text/plain", astral_then_nul), false},
      {"NUL bytes, JSON type, not JSON", response("application/json", std::string(64, '\0')), true},
      {"controls at one in ten", response("", "\x01" + std::string(9, 'a')), false},
      {"controls above one in ten", response("", "\x01\x02" + std::string(9, 'a')), true},
  };
  // Each failure is reported with its label. The last two cases pin the control-byte threshold:
  // one control byte in ten stays text, and two in eleven count as binary.
  for (const auto& c : cases) EXPECT_EQ(shown_as_binary(c.resp), c.binary) << c.what;
}

TEST(BoundBinaryBody, CutsBinaryBodiesOnlyOnACharacterBoundary) {
  // A body of NUL bytes, as the page gets it: the first MiB; the size stays.
  ApiResponse nuls = response("application/octet-stream", std::string(3u << 20, '\0'));
  // Set only so the test can show that the cut leaves human_size untouched.
  nuls.human_size = "3.00 MB";
  // Three MiB of NULs are cut to kBinaryBodyReplyLimit NULs, while size_bytes still reports the
  // full 3 MiB.
  bound_binary_body_for_reply(nuls);
  EXPECT_EQ(nuls.body_raw, std::string(kBinaryBodyReplyLimit, '\0'));
  EXPECT_EQ(nuls.size_bytes, 3u << 20);
  EXPECT_EQ(nuls.human_size, "3.00 MB");

  // Replacement characters (3 bytes each) are not split.
  ApiResponse bytes = response("image/jpeg", repeat("\xEF\xBF\xBD", 500'000));
  // The body is 1,500,000 bytes, which is above the limit. The length is rounded down to whole
  // characters: with a limit of 1,048,576, that keeps 1,048,575 bytes, or 349,525 characters.
  bound_binary_body_for_reply(bytes);
  EXPECT_EQ(bytes.body_raw.size(), kBinaryBodyReplyLimit - kBinaryBodyReplyLimit % 3);
  EXPECT_EQ(bytes.body_raw, repeat("\xEF\xBF\xBD", kBinaryBodyReplyLimit / 3));

  // Text of any size, and binary bodies within the limit, are left alone.
  const std::string text(3u << 20, 'a');
  // A text/plain body of 3 MiB is larger than the limit but stays whole, because only bodies
  // judged binary are cut.
  ApiResponse big_text = response("text/plain", text);
  bound_binary_body_for_reply(big_text);
  EXPECT_EQ(big_text.body_raw, text);
  // 1,000 NULs are binary but under the limit, so nothing is removed.
  ApiResponse small = response("application/octet-stream", std::string(1000, '\0'));
  bound_binary_body_for_reply(small);
  EXPECT_EQ(small.body_raw.size(), 1000u);
}

}  // namespace
}  // namespace sorvel
