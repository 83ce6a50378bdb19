// The string escaper against a byte-at-a-time reference: it works sixteen
// bytes at a time, so specials are placed at every offset around the block
// edges, in runs and alone, among multi-byte characters.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "model/json_write.hpp"
#include "model/text.hpp"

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

// Long texts: blocks of quotes and backslashes only, with controls, and plain,
// one after another in every order.
TEST(JsonEscape, LongMixesOfBlocks) {
  std::mt19937 rng(7);
  const std::string pieces[] = {"\"", "\\", "a", "bcdefgh", "\n", "\x01", "\xc3\xa9", " ", "{\"k\":1}"};
  for (int round = 0; round < 300; ++round) {
    std::string s;
    const std::size_t target = rng() % 3000;
    // Stretches of one kind, so that whole blocks share it.
    while (s.size() < target) {
      const std::string& piece = pieces[rng() % std::size(pieces)];
      for (std::size_t n = rng() % 40; n > 0; --n) s += piece;
    }
    expect_escaped(s);
  }
}

}  // namespace
}  // namespace sorvel

namespace sorvel {
namespace {

// One escape read back after its backslash: what it adds and how far it goes,
// or a refusal. Text after the escape is left alone.
TEST(JsonEscape, OneEscapeReadBack) {
  struct Case {
    std::string text;  // after the backslash
    bool ok;
    std::string out;
    std::size_t used;
  };
  const std::vector<Case> cases = {
      {"\"x", true, "\"", 1},       {"\\", true, "\\", 1},       {"/", true, "/", 1},
      {"b", true, "\b", 1},         {"f", true, "\f", 1},        {"n", true, "\n", 1},
      {"r", true, "\r", 1},         {"t", true, "\t", 1},        {"u0041z", true, "A", 5},
      {"u00e9", true, "\xc3\xa9", 5}, {"uFFFF", true, "\xef\xbf\xbf", 5},
      {"ud83d\\ude00!", true, "\xf0\x9f\x98\x80", 11},
      {"", false, "", 0},           {"x", false, "", 0},         {"u004", false, "", 0},
      {"u00g1", false, "", 0},      {"ude00", false, "", 0},     {"ud83d", false, "", 0},
      {"ud83dx", false, "", 0},     {"ud83d\\u0041", false, "", 0}, {"ud83d\\ud83d", false, "", 0},
      {"ud83d\\n", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string out = "<";
    const char* begin = c.text.data();
    const char* next = decode_json_escape(begin, begin + c.text.size(), out);
    if (!c.ok) {
      EXPECT_EQ(next, nullptr) << c.text;
      continue;
    }
    ASSERT_NE(next, nullptr) << c.text;
    EXPECT_EQ(out, "<" + c.out) << c.text;
    EXPECT_EQ(static_cast<std::size_t>(next - begin), c.used) << c.text;
  }
}

}  // namespace
}  // namespace sorvel
