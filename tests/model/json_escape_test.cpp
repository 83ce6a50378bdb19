// The string escaper against a byte-at-a-time reference: it works sixteen
// bytes at a time, so specials are placed at every offset around the block
// edges, in runs and alone, among multi-byte characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/json_write.hpp"

namespace sorvel {
namespace {

std::string reference_escaped(const std::string& s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

void expect_escaped(const std::string& s) {
  std::string got = "x";  // appended after what is there
  append_json_string(got, s);
  EXPECT_EQ(got, "x" + reference_escaped(s)) << "input of " << s.size() << " bytes";
  EXPECT_EQ(s.size() + json_escape_extra(s) + 2, reference_escaped(s).size());
}

TEST(JsonEscape, EverySpecialAtEveryOffset) {
  std::vector<std::string> specials = {"\"", "\\", "\b", "\t", "\n", "\f", "\r", "\x7f", "\xc3\xa9", "\xf0\x9f\x98\x80"};
  for (int c = 0; c < 0x20; ++c) specials.push_back(std::string(1, static_cast<char>(c)));
  for (const std::string& special : specials) {
    for (std::size_t length = 0; length <= 40; ++length) {
      for (std::size_t at = 0; at <= length; ++at) {
        std::string s(length, 'a');
        s.insert(at, special);
        expect_escaped(s);
      }
    }
  }
}

TEST(JsonEscape, RunsAndMixes) {
  const std::string cases[] = {
      "",
      std::string(16, '"'),
      std::string(33, '\\'),
      std::string(17, '\x01'),
      std::string(48, '\n') + "tail",
      "{\"id\":1,\"name\":\"item 1\",\"tags\":[\"a\",\"b\"],\"price\":1.5,\"ok\":true}",
      "caf\xc3\xa9 \"quoted\" \xe2\x82\xac\\path\\to\tfile\r\n" + std::string(20, 'x') + "\x1f\"",
      std::string(15, 'a') + "\"" + std::string(15, 'b') + "\\" + std::string(16, 'c') + "\x02",
  };
  for (const std::string& s : cases) expect_escaped(s);
  // Every byte value from 0x01 to 0x7f, then all of them again shifted by one.
  std::string all;
  for (int c = 1; c < 0x80; ++c) all += static_cast<char>(c);
  expect_escaped(all);
  expect_escaped("z" + all);
}

}  // namespace
}  // namespace sorvel
