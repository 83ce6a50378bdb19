// The one-value check gives the readers' answers (the pull reader's syntax,
// the tree reader's surrogate pairs), wherever a token falls in the 64-byte
// blocks it reads.
#include "model/json_check.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "model/json_as_written.hpp"
#include "model/json_read.hpp"
#include "model/text.hpp"

namespace sorvel {
namespace {

// What a smaller body gets: read as a tree (which refuses a lone surrogate
// escape that a skip lets pass).
bool reader_says(std::string_view text) {
  JsonPullReader reader(text);
  return reader.skip_value() && reader.finish() && parse_json_as_written(utf8_lossy(text)).has_value();
}

// The check in parts, each part checked on its own, last first.
bool parts_say(std::string_view text, std::size_t most_parts, std::size_t least_part_bytes) {
  JsonCheckInParts check(text, most_parts, least_part_bytes);
  for (std::size_t k = check.parts(); k-- > 0;) check.check_part(k);
  return check.is_one_value();
}

struct Case {
  const char* name;
  std::string text;
  bool valid;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"object", R"({"a":[1,2.5e-3,-0,true,false,null,"x\"y\u00e9\/"],"b":{}})", true},
      {"array of records", R"([{"id":1,"name":"item 1","tags":["a","b"],"price":1.5,"ok":true}])", true},
      {"white space around", " \t\r\n[ 1 , { \"k\" : \"v\" } ]\n\n", true},
      {"top-level scalars", "-12.5E+7", true},
      {"top-level string", R"("text")", true},
      {"empty containers", "[[],{},[{}]]", true},
      {"escaped backslash before a quote", R"(["a\\","b"])", true},
      {"DEL and non-ASCII in a string", "[\"\x7f\xc3\xa9\xe2\x82\xac\"]", true},
      {"empty text", "", false},
      {"white space only", "  \n", false},
      {"two values", "[] []", false},
      {"value after a string", R"("a""b")", false},
      {"trailing comma in an array", "[1,]", false},
      {"trailing comma in an object", R"({"a":1,})", false},
      {"missing colon", R"({"a" 1})", false},
      {"key without value", R"({"a"})", false},
      {"keys only", R"({"a","b"})", false},
      {"colon in an array", R"(["a":1])", false},
      {"second colon", R"({"a":"b":"c"})", false},
      {"number as key", R"({1:2})", false},
      {"value after comma in an object", R"({"a":1,2})", false},
      {"mismatched brackets", "[1}", false},
      {"closing without opening", "]", false},
      {"unclosed", R"({"a":[1)", false},
      {"unterminated string", R"(["abc)", false},
      {"control character in a string", "[\"a\x01\"]", false},
      {"line feed in a string", "[\"a\nb\"]", false},
      {"bad escape", R"(["\x"])", false},
      {"short unicode escape", R"(["\u12"])", false},
      {"unicode escape with a non-hex digit", R"(["\u12g4"])", false},
      {"backslash outside a string", R"([\"a"])", false},
      {"leading zero", "[01]", false},
      {"lone minus", "[-]", false},
      {"plus sign", "[+1]", false},
      {"dot without digits", "[1.]", false},
      {"exponent without digits", "[1e+]", false},
      {"dot first", "[.5]", false},
      {"two dots", "[1.2.3]", false},
      {"number glued to a word", "[1true]", false},
      {"literal with a tail", "[truex]", false},
      {"capital literal", "[True]", false},
      {"short literal at the end", "nul", false},
      {"byte-order mark", "\xef\xbb\xbf[]", false},
      {"non-ASCII outside strings", "[\xc3\xa9]", false},
      {"NUL outside strings", std::string("[1,\0]", 5), false},
      {"escape at the very end", "\"\\", false},
      {"surrogate pair", R"(["\ud83d\ude00"])", true},
      {"upper-case surrogate pair", R"(["\uD83D\uDE00x"])", true},
      {"pair after an escaped backslash", R"(["\\\ud800\udc00"])", true},
      {"lone leading surrogate", R"(["\ud800"])", false},
      {"lone trailing surrogate", R"(["\udc00"])", false},
      {"leading surrogate before another escape", R"(["\ud800\n"])", false},
      {"two leading surrogates", R"(["\ud800\ud800\udc00"])", false},
      {"trailing surrogate after text that reads as a leading one", R"(["\\ud800\udc00"])", false},
      {"leading surrogate at the very end", R"("\ud800)", false},
      {"comma at the top", "1,2", false},
  };
  return table;
}

TEST(JsonCheck, Table) {
  for (const Case& c : cases()) {
    EXPECT_EQ(is_one_json_value(c.text), c.valid) << c.name;
    for (std::size_t parts : {2, 5}) EXPECT_EQ(parts_say(c.text, parts, 1), c.valid) << c.name << " in parts";
    EXPECT_EQ(reader_says(c.text), c.valid) << c.name << " (reader)";
  }
}

// Every case again, shifted by 0 to 130 spaces, so that each token falls at
// every place of a block and on both sides of a block's edge.
TEST(JsonCheck, EveryPlaceInABlock) {
  for (const Case& c : cases()) {
    for (std::size_t pad = 0; pad <= 130; ++pad) {
      const std::string text = std::string(pad, ' ') + c.text;
      ASSERT_EQ(is_one_json_value(text), reader_says(text)) << c.name << " after " << pad << " spaces";
    }
  }
}

TEST(JsonCheck, LongStringsAndEscapesAcrossBlocks) {
  for (std::size_t run = 0; run <= 140; ++run) {
    const std::string plain(run, 'q');
    const std::vector<std::string> texts = {
        "[\"" + plain + "\\\"\",1]",         // escaped quote after the run
        "[\"" + plain + "\\\\\",1]",         // escaped backslash, then the closing quote
        "[\"" + plain + "\\\\\\\"\"]",       // \\ then \" then the closing quote
        "[\"" + plain + "\\u00e9\"]",        // unicode escape
        "[\"" + plain + "\\ud83d\\ude00\"]",  // surrogate pair
        "[\"" + plain + "\\ud83d\"]",        // lone leading surrogate
        "[\"" + plain + "\\ude00\"]",        // lone trailing surrogate
        "{\"" + plain + "\":\"" + plain + "\"}",
        "[\"" + plain + "\\",                // cut inside an escape
        "[\"" + plain + "\\u00",             // cut inside a unicode escape
        "[" + std::string(run, '7') + "]",   // long number
        "[" + std::string(run, ' ') + "]",   // long white space
    };
    for (const std::string& text : texts) ASSERT_EQ(is_one_json_value(text), reader_says(text)) << text;
  }
}

TEST(JsonCheck, NestingLimit) {
  for (int depth : {1, 64, 65, 126, 127, 128, 129, 200}) {
    const std::string arrays = std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
    EXPECT_EQ(is_one_json_value(arrays), depth <= 127) << depth;
    std::string objects;
    for (int i = 0; i < depth; ++i) objects += "{\"k\":";
    objects += "1" + std::string(static_cast<std::size_t>(depth), '}');
    EXPECT_EQ(is_one_json_value(objects), depth <= 127) << depth;
    EXPECT_EQ(reader_says(objects), depth <= 127) << depth << " (reader)";
  }
}

// Small edits of valid documents: the two agree on every one.
TEST(JsonCheck, AgreesWithTheReaderOnEditedDocuments) {
  std::mt19937 rng(20240611);
  const std::vector<std::string> seeds = {cases()[0].text, cases()[1].text, "[[[]]]", R"({"k":{"k":[{}]}})",
                                          R"(["a\\","b"])", "0", R"(["\ud83d\ude00"])"};
  const std::string alphabet = "{}[]:,\"\\ \t\n0123456789-+.eEtrufalsn\x01\x7f\xc3\xa9/ubx";
  for (int round = 0; round < 100000; ++round) {
    std::string text = seeds[rng() % seeds.size()];
    for (int edits = static_cast<int>(rng() % 4); edits > 0; --edits) {
      const std::size_t at = rng() % (text.size() + 1);
      const char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 3) {
        case 0: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        case 1: if (at < text.size()) text.erase(at, 1); break;
        default: if (at < text.size()) text[at] = c; break;
      }
    }
    if (rng() % 2) text.insert(rng() % (text.size() + 1), std::string(rng() % 70, ' '));
    ASSERT_EQ(is_one_json_value(text), reader_says(text)) << text;
    ASSERT_EQ(parts_say(text, 2 + rng() % 4, 1), reader_says(text)) << text << " in parts";
  }
}

// A random valid document: nesting, keys, every kind of value, strings and numbers
// long enough to cross blocks, and white space of every kind between tokens.
std::string random_document(std::mt19937& rng, int depth) {
  const auto space = [&] {
    static const char* kSpaces[] = {"", "", "", " ", "\n", "\t", "\r\n  ", "                                        "};
    return std::string(kSpaces[rng() % 8]);
  };
  const auto text = [&] {
    std::string s = "\"";
    for (std::size_t i = 0, n = rng() % 4 == 0 ? rng() % 150 : rng() % 8; i < n; ++i) {
      static const char* kPieces[] = {"a", "Z", " ", "\\\"", "\\\\", "\\n", "\\u00e9", "\xc3\xa9", "{", "]", ":", ",", "/"};
      s += kPieces[rng() % 13];
    }
    return s + "\"";
  };
  switch (depth <= 0 ? rng() % 4 : rng() % 6) {
    case 0: return text();
    case 1: {
      static const char* kNumbers[] = {"0", "-0", "7", "-12", "3.25", "1e9", "-2.5E-3", "10000000000000000000000000000000000000000000000000000000000000000000001"};
      return kNumbers[rng() % 8];
    }
    case 2: {
      static const char* kLiterals[] = {"true", "false", "null"};
      return kLiterals[rng() % 3];
    }
    case 3: return "[" + space() + "]";
    case 4: {
      std::string s = "[" + space();
      for (std::size_t i = 0, n = 1 + rng() % 5; i < n; ++i)
        s += (i ? "," + space() : "") + random_document(rng, depth - 1) + space();
      return s + "]";
    }
    default: {
      std::string s = "{" + space();
      for (std::size_t i = 0, n = rng() % 5; i < n; ++i)
        s += (i ? "," + space() : "") + text() + space() + ":" + space() + random_document(rng, depth - 1) + space();
      return s + "}";
    }
  }
}

// Larger documents, valid and then edited, where every rule meets the blocks' edges.
TEST(JsonCheck, AgreesWithTheReaderOnLargerDocuments) {
  std::mt19937 rng(7031);
  const std::string alphabet = "{}[]:,\"\\ \n0123456789-.etrufalsn";
  for (int round = 0; round < 20000; ++round) {
    std::string text = random_document(rng, 1 + static_cast<int>(rng() % 5));
    const std::size_t parts = 2 + rng() % 6;
    if (round % 2) {
      ASSERT_TRUE(is_one_json_value(text)) << text;
      ASSERT_TRUE(reader_says(text)) << text;
      ASSERT_TRUE(parts_say(text, parts, 1)) << text << " in " << parts << " parts";
      continue;
    }
    for (int edits = 1 + static_cast<int>(rng() % 2); edits > 0; --edits) {
      const std::size_t at = rng() % (text.size() + 1);
      const char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 3) {
        case 0: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        case 1: if (at < text.size()) text.erase(at, 1); break;
        default: if (at < text.size()) text[at] = c; break;
      }
    }
    ASSERT_EQ(is_one_json_value(text), reader_says(text)) << text;
    ASSERT_EQ(parts_say(text, parts, 1), reader_says(text)) << text << " in " << parts << " parts";
  }
}

std::string records(std::size_t count, const char* between = ",") {
  std::string s = "[";
  for (std::size_t i = 0; i < count; ++i)
    s += (i ? between : "") + std::string(R"({"id":)") + std::to_string(i) +
         R"(,"name":"item, {x}","tags":["a","b"],"ok":true})";
  return s + "]";
}

// `count` pieces made by `piece` from their index, joined with commas.
template <class Piece>
std::string joined(int count, Piece piece) {
  std::string s;
  for (int i = 0; i < count; ++i) s += (i ? "," : "") + piece(i);
  return s;
}

// Texts split where each kind of guess is right or wrong: a part starts in a
// list of records, of numbers, in an object, inside a string, or closes the
// list it started in; and the stack's limit is reached only across parts.
TEST(JsonCheckInParts, AgreesWithTheWholeCheck) {
  const auto number = [](int i) { return std::to_string(i); };
  const auto member = [](int i) { return "\"k" + std::to_string(i) + "\": [" + std::to_string(i) + "]"; };
  const auto odd_string = [](int) { return std::string(R"(",{[,\",{")"); };
  const auto ten_records = [](int) { return records(10); };
  std::vector<std::pair<std::string, std::string>> texts = {
      {"records", records(3000)},
      {"pretty records", records(3000, ",\n  ")},
      {"numbers", "[" + joined(40000, number) + "]"},
      {"object", "{" + joined(20000, member) + "}"},
      {"commas in strings", "[" + joined(20000, odd_string) + "]"},
      {"lists of lists", "[" + joined(300, ten_records) + "]"},
      {"inside a record", R"({"data":)" + records(3000) + R"(,"next":{"page":2}})"},
  };
  // Two levels below the parts' starts, then 125 or 126 more at the end.
  const std::string list = records(1000);
  for (std::size_t more : {125, 126}) {
    const std::string nested = std::string(more, '[') + std::string(more, ']');
    texts.push_back({"deep at " + std::to_string(2 + more),
                     R"({"data":[)" + list.substr(1, list.size() - 2) + ",1," + nested + "]}"});
  }
  for (const auto& [name, text] : texts) {
    const bool whole = is_one_json_value(text);
    if (name.starts_with("deep")) {
      EXPECT_EQ(whole, name == "deep at 127");
    }
    EXPECT_EQ(whole, reader_says(text)) << name;
    EXPECT_GT(JsonCheckInParts(text, 8, 1000).parts(), 1u) << name;
    for (std::size_t parts : {2, 3, 8}) ASSERT_EQ(parts_say(text, parts, 1000), whole) << name << " in " << parts;
    // The same with one byte changed in each eighth: a fault anywhere is found.
    for (std::size_t eighth = 0; eighth < 8; ++eighth) {
      for (char c : {'}', '"', ',', 'x'}) {
        std::string edited = text;
        edited[text.size() / 8 * eighth + 17] = c;
        ASSERT_EQ(parts_say(edited, 4, 1000), is_one_json_value(edited))
            << name << " with " << c << " in eighth " << eighth;
      }
    }
  }
}

}  // namespace
}  // namespace sorvel
