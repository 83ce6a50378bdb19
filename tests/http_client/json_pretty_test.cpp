// The one-pass pretty writer against the tree path: whenever the one-pass
// writer accepts a text, the tree path accepts it too and writes the same
// bytes; when it declines, pretty_json gives the tree path's outcome.
#include "http_client/json_pretty.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace sorvel {
namespace {

// Result of one formatter call: whether it accepted the text and what it wrote. The text is only
// compared when ok is true.
struct Outcome {
  bool ok = false;
  std::string text;
};

// Compares both paths on one text; returns whether the one-pass writer took it.
bool check_same(const std::string& text, const std::string& label) {
  Outcome tree, fast, chosen;
  tree.ok = pretty_json_by_tree(text, tree.text);
  fast.ok = pretty_json_one_pass(text, fast.text);
  chosen.ok = pretty_json(text, chosen.text);
  if (fast.ok) {
    EXPECT_TRUE(tree.ok) << label << ": one pass accepted what the tree path refuses: " << text;
    EXPECT_EQ(fast.text, tree.text) << label << ": " << text;
  }
  // pretty_json is held to the tree path whether or not the one-pass writer took the text, which
  // checks its fallback when the fast path declines.
  EXPECT_EQ(chosen.ok, tree.ok) << label << ": " << text;
  if (tree.ok) {
    EXPECT_EQ(chosen.text, tree.text) << label << ": " << text;
  }
  // Callers compare this with the decision they expect, so a text silently moving from one path to
  // the other shows up as a failure.
  return fast.ok;
}

// Wraps inner in depth copies of open and close; nest(2, "[", "]", "1") gives "[[1]]".
std::string nest(int depth, const std::string& open, const std::string& close, const std::string& inner) {
  std::string out;
  for (int i = 0; i < depth; ++i) out += open;
  out += inner;
  for (int i = 0; i < depth; ++i) out += close;
  return out;
}

// Keys k0 to k(n-1) hold 0 to n-1. With repeat_first_at_end, k0 comes again last, as far as
// possible from its first use. For example, many_keys(2, true) gives {"k0":0,"k1":1,"k0":true}.
std::string many_keys(int n, bool repeat_first_at_end) {
  std::string out = "{";
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + std::string("\"k") + std::to_string(i) + "\":" + std::to_string(i);
  if (repeat_first_at_end) out += ",\"k0\":true";
  return out + "}";
}

// Depth counts containers. nest(126, "{\"a\":", "}", "{}") is 126 wrapping objects plus the inner
// {}, so 127 levels, the deepest the one-pass writer takes; one more level must send the text
// away.
TEST(JsonPretty, TrickyTexts) {
  struct Case {
    std::string name;
    std::string text;
    // False covers both texts neither path takes and valid texts left to the tree path, such as
    // repeated keys or lone surrogates.
    bool fast;  // the one-pass writer takes it
  } cases[] = {
      // Scalars and empty compounds.
      {"zero", "0", true},
      {"minus zero integer", "-0", true},
      {"true", "true", true},
      {"null", "null", true},
      {"string", "\"s\"", true},
      {"empty array", "[]", true},
      {"empty object", "{}", true},
      {"empty inside", "[[],{},[{}],{\"a\":[]}]", true},
      {"white space everywhere", " [ 1 ,\t2 ,\r\n{ \"a\" : [ ] , \"b\" :{ } } ] ", true},
      // Integers at and past the 64-bit ranges.
      {"u64 max", "[18446744073709551615]", true},
      {"u64 max + 1", "[18446744073709551616]", true},
      {"20 digits below max", "[10000000000000000000]", true},
      {"i64 min", "[-9223372036854775808]", true},
      {"i64 min - 1", "[-9223372036854775809]", true},
      {"i64 max", "[9223372036854775807, -9223372036854775807]", true},
      {"very long integer", "[123456789012345678901234567890, -99999999999999999999]", true},
      // Decimals: plain forms, trailing zeros, the 15-digit edge, exponents.
      {"plain decimals", "[0.0, -0.0, 1.0, 1.50, 100.000, 0.1, -0.5, 3.14159]", true},
      {"small decimals", "[0.001, 0.0001, 0.00001, 0.000123, -0.00012300]", true},
      {"fifteen digits", "[123456789012345.0, 12345678901234.5, 0.123456789012345, 0.000123456789012345]", true},
      {"sixteen digits", "[1234567890123456.0, 123456789012345.6, 0.1234567890123456, 9007199254740993.0]", true},
      {"rounding", "[0.30000000000000004, 0.1000000000000000055511151231257827, 2.675]", true},
      {"exponents", "[1e2, 1E+2, 1e-2, -1.5e300, 1e15, 1e16, 1e-5, 1.5e-7, 0.1e1, 10e-1]", true},
      {"extremes", "[1.7976931348623157e308, 2.2250738585072014e-308, 4.9e-324, 5e-324]", true},
      {"overflow", "[1e400]", true},  // numbers are kept as written, whatever their range
      {"negative overflow", "[-1e400]", true},
      {"underflow", "[1e-400]", true},
      {"many zeros", "[0.000000000000000000000000000001, 100000000000000000000000000000.0]", true},
      // Strings and escapes.
      {"short escapes", "[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]", true},
      {"control escapes", "[\"\\u0000\\u0001\\u001f\\u001F\\u0008\\u000c\"]", true},
      {"escaped ascii", "[\"\\u0041\\u0022\\u005c\\u002f\\u007f\"]", true},
      {"escaped non-ascii", "[\"\\u00e9\\u00E9\\u20ac\\uffff\\u0800\\u07ff\"]", true},
      {"surrogate pair", "[\"\\ud83d\\ude00\\uD83D\\uDE00\"]", true},
      {"raw utf-8", "[\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xe2\x80\xa8 \x7f\"]", true},
      {"lone leading surrogate", "[\"\\ud800\"]", false},
      {"lone trailing surrogate", "[\"\\udc00\"]", false},
      {"leading surrogate then letter", "[\"\\ud800\\u0041\"]", false},
      {"leading surrogate then text", "[\"\\ud800x\"]", false},
      {"bad escape", "[\"\\x\"]", false},
      {"bad hex", "[\"\\u12G4\"]", false},
      {"short hex", "[\"\\u12\"]", false},
      {"raw control", "[\"a\tb\"]", false},
      {"unterminated", "[\"abc", false},
      // Keys.
      {"repeated key", "{\"a\":1,\"b\":2,\"a\":3}", false},
      {"repeated key by escape", "{\"a\":1,\"\\u0061\":2}", false},
      {"repeated empty key", "{\"\":1,\"\":2}", false},
      {"same key at two levels", "{\"a\":{\"a\":{\"a\":1}},\"b\":{\"a\":2}}", true},
      {"same key in sibling objects", "[{\"a\":1},{\"a\":2}]", true},
      {"escaped keys", "{\"\\n\":1,\"\\u00e9\":2,\"\xc3\xa9\":3,\"\\\"\":4}", false},
      {"escaped keys, distinct", "{\"\\n\":1,\"\\u00e9\":2,\"\\\"\":4,\"\\/\":5}", true},
      {"forty keys", many_keys(40, false), true},
      {"forty keys, first repeated", many_keys(40, true), false},
      {"sixteen keys, first repeated", many_keys(16, true), false},
      {"seventeen keys, first repeated", many_keys(17, true), false},
      // Depth.
      {"arrays 127 deep", nest(127, "[", "]", ""), true},
      {"arrays 128 deep", nest(128, "[", "]", ""), false},
      {"objects 127 deep", nest(126, "{\"a\":", "}", "{}"), true},
      {"objects 128 deep", nest(127, "{\"a\":", "}", "{}"), false},
      {"127 deep with a value", nest(127, "[", "]", "1.50"), true},
      // Not JSON.
      {"empty", "", false},
      {"blank", " ", false},
      {"open", "[", false},
      {"close", "]", false},
      {"trailing comma", "[1,]", false},
      {"trailing comma in object", "{\"a\":1,}", false},
      {"missing comma", "[1 2]", false},
      {"key without value", "{\"a\"}", false},
      {"colon without value", "{\"a\":}", false},
      {"bare key", "{a:1}", false},
      {"leading zero", "[01]", false},
      {"point without digits", "[1.]", false},
      {"leading point", "[.5]", false},
      {"lone minus", "[-]", false},
      {"plus", "[+1]", false},
      {"exponent without digits", "[1e]", false},
      {"exponent sign only", "[1e+]", false},
      {"cut literal", "[tru]", false},
      {"trailing text", "[1]x", false},
      {"two values", "[1][2]", false},
      {"byte-order mark", "\xef\xbb\xbf[1]", false},
      {"NaN", "[NaN]", false},
      {"single quotes", "['a']", false},
      {"string then garbage", "[\"a\"b]", false},
      {"mismatched brackets", "[1}", false},
      {"double colon", "{\"a\"::1}", false},
  };
  // Each case is checked twice: for agreement between the paths inside check_same, and for the
  // expected fast-path decision.
  for (const auto& c : cases) EXPECT_EQ(check_same(c.text, c.name), c.fast) << c.name;
}

// The one-pass writer copies strings and indents in fixed 32-byte moves,
// scans strings 16 bytes at a time, checks room once per token and compares
// keys only when a one-bit summary of them collides: pieces of every length
// near those sizes and the end of the text, output far longer than the text,
// and keys that collide in the summary.
TEST(JsonPretty, PieceSizesRoomAndKeyChecks) {
  // Pairs of label and text. The labels also decide the expected outcome below, so renaming a case
  // changes what is asserted.
  std::vector<std::pair<std::string, std::string>> cases;
  // Lengths 0 to 70 cross the 16- and 32-byte steps several times. The strings sit both inside an
  // array and right at the end of the text.
  for (std::size_t n = 0; n <= 70; ++n) {
    const std::string plain(n, 'x');
    cases.push_back({"string of " + std::to_string(n), "[\"" + plain + "\"]"});
    cases.push_back({"string at the end, " + std::to_string(n), "\"" + plain + "\""});
    cases.push_back({"escape after " + std::to_string(n), "[\"" + plain + "\\n\u00e9\"]"});
    cases.push_back({"escape before " + std::to_string(n), "{\"\\t" + plain + "\":\"\\/" + plain + "\"}"});
    // A 1 followed by n zeros, so number tokens also span every length from 1 to 71 digits.
    cases.push_back({"number of " + std::to_string(n), "[1" + std::string(n, '0') + "]"});
    cases.push_back({"utf-8 after " + std::to_string(n), "[\"" + plain + "\xe2\x82\xac\xf0\x9f\x98\x80\"]"});
  }
  // Deep levels with many short elements: the pretty text is a hundred times
  // the input, so the output grows many times over.
  std::string deep = nest(120, "[", "]", "");
  // nest gives 120 [ then 120 ], so inserting at 120 lands in the innermost array. After 300
  // inserts of "1,", the elements fill bytes 120 to 719, and the object inserted at 720 follows
  // the last comma.
  for (int i = 0; i < 300; ++i) deep.insert(120, "1,");
  deep.insert(120 + 600, "{\"a\":[true,false,null,{}]}");
  cases.push_back({"deep and wide", deep});
  // Each of the 127 levels holds a 1 before its inner array, so the final 2 is followed by 127
  // closing brackets in a row.
  cases.push_back({"closing many levels", nest(127, "[1,", "]", "2")});
  // Same length and end bytes, different middles: the summary collides.
  cases.push_back({"colliding distinct keys", "{\"abc\":1,\"axc\":2,\"ayc\":3,\"\":4,\"a\":5}"});
  cases.push_back({"colliding repeated key", "{\"abc\":1,\"axc\":2,\"abc\":3}"});
  cases.push_back({"slash and escaped slash", "{\"/\":1,\"\\/\":2}"});
  cases.push_back({"raw and escaped DEL", "{\"\x7f\":1,\"\\u007f\":2}"});
  // The inner k is one level down and the other k is in a sibling object, so no single object
  // repeats a key and the fast path must take it.
  cases.push_back({"key repeated in a later sibling only", "[{\"k\":1},{\"k\":2,\"j\":{\"k\":3}}]"});
  for (const auto& [name, text] : cases) {
    const bool fast = check_same(text, name);
    // Only cases with a key repeated within one object may be declined; every other case must go
    // through the one-pass writer. The substring match catches "colliding repeated key" but not
    // "key repeated in a later sibling only".
    const bool repeated = name.find("repeated key") != std::string::npos || name == "slash and escaped slash" ||
                          name == "raw and escaped DEL";
    EXPECT_EQ(fast, !repeated) << name;
  }
}

// The digits a server sent are the digits the user sees: no number is
// rounded, shortened or lengthened, on either path (a repeated key sends the
// document down the tree path).
TEST(JsonPretty, NumbersKeptAsWritten) {
  // Tokens cover trailing zeros, upper-case exponents, negative zero, digits past double precision
  // and values outside the double range. Each must reappear byte for byte.
  const std::string tokens[] = {"1", "1.0", "2.50", "1.10", "1E+2", "2E+3", "1e-7", "-0", "-0.0", "0.1",
                                "123456789012345678901234567890", "-99999999999999999999", "18446744073709551616",
                                "3.141592653589793238462643383279", "1e400", "4.9e-324", "100.000"};
  for (const std::string& t : tokens) {
    std::string fast, tree;
    // On the array path the token ends up alone on a line indented by two spaces.
    ASSERT_TRUE(pretty_json_one_pass("[" + t + "]", fast)) << t;
    EXPECT_EQ(fast, "[\n  " + t + "\n]");
    // The repeated n sends pretty_json down the tree path. The expected text shows one "n"
    // printed, holding the later value.
    ASSERT_TRUE(pretty_json("{\"n\":0,\"n\":" + t + "}", tree)) << t;
    EXPECT_EQ(tree, "{\n  \"n\": " + t + "\n}");
    // Calls the tree path directly with the token both as an array element and as an object value.
    // This also checks two-, four- and six-space indentation and the ": " separator.
    ASSERT_TRUE(pretty_json_by_tree("{\"a\": [" + t + ", {\"b\": " + t + "}]}", tree)) << t;
    EXPECT_EQ(tree, "{\n  \"a\": [\n    " + t + ",\n    {\n      \"b\": " + t + "\n    }\n  ]\n}");
  }
}

// ---- Generated documents ----------------------------------------------------

class DocumentMaker {
 public:
  // A fixed seed, so each test builds the same document sequence on every run.
  explicit DocumentMaker(std::uint32_t seed) : rng_(seed) {}

  // unique_keys: no key repeats within an object, so the one-pass writer must
  // accept the document.
  std::string document(bool unique_keys) {
    // Stored for the whole document so that nested objects see it. value() also passes it to
    // number() as tame, so unique-key documents get tame numbers.
    unique_keys_ = unique_keys;
    std::string out;
    ws(out);
    value(out, 0);
    ws(out);
    return out;
  }

  // tame: exponents stay far from the ends of the double range.
  std::string number(bool tame) {
    std::string out;
    // Nine shapes: 32-bit signed, 64-bit unsigned built from two draws, long integers, decimals,
    // 0.000… fractions, hand-built exponent forms, and three printf renderings of a random double.
    switch (pick(9)) {
      case 0: out = std::to_string(static_cast<std::int32_t>(rng_())); break;
      case 1: out = std::to_string(static_cast<std::uint64_t>(rng_()) << 32 | rng_()); break;
      case 2: out = digits(1 + pick(30), true); break;
      case 3: out = digits(1 + pick(17), true) + "." + digits(1 + pick(18), false); break;
      case 4: out = "0." + std::string(pick(7), '0') + digits(1 + pick(17), false); break;
      // The exponent reaches at most 289 when tame and 329 otherwise, so untamed tokens such as
      // 12.5e-329 can leave the double range.
      case 5: out = digits(1 + pick(3), true) + (pick(2) ? "." + digits(1 + pick(6), false) : "") + (pick(2) ? "e" : "E") +
                    (pick(3) == 0 ? "+" : pick(2) ? "-" : "") + std::to_string(pick(tame ? 290 : 330)); break;
      case 6: out = printf_double("%.*g"); break;
      case 7: out = printf_double("%.*f"); break;
      default: out = printf_double("%.*e"); break;
    }
    // About a third of results that do not already start with a minus get one, so no token starts
    // with two minus signs.
    if (out[0] != '-' && pick(3) == 0) out = "-" + out;
    return out;
  }

  // Draws in [0, n) by remainder; n == 0 returns 0 instead of dividing by zero.
  std::uint32_t pick(std::uint32_t n) { return n == 0 ? 0 : rng_() % n; }

 private:
  // n random digits, sometimes followed by up to three extra zeros. For an integer part, some
  // calls give just "0", and otherwise a leading zero is replaced by 1–9. Either way the token
  // never has the leading zero JSON forbids.
  std::string digits(std::uint32_t n, bool integer_part) {
    std::string out;
    for (std::uint32_t i = 0; i < n; ++i) out += static_cast<char>('0' + pick(10));
    if (pick(4) == 0) out += std::string(pick(4), '0');
    if (integer_part) {
      if (pick(4) == 0) return "0";
      if (out[0] == '0') out[0] = static_cast<char>('1' + pick(9));
    }
    return out;
  }

  std::string printf_double(const char* format) {
    // The scale is 10 to a power from -20 to 19, so d lies in [0, 1e19).
    const double magnitude = std::pow(10.0, static_cast<double>(static_cast<int>(pick(40)) - 20));
    const double d = std::uniform_real_distribution<double>(0, 1)(rng_) * magnitude;
    char buf[512];
    // The precision, 0 to 19, fills the * of the format. With d below 1e19, even %.19f stays far
    // inside the 512-byte buffer.
    std::snprintf(buf, sizeof buf, format, static_cast<int>(pick(20)), d);
    return buf;
  }

  void ws(std::string& out) {
    // Three of the seven choices add nothing, so many gaps have no whitespace.
    static const char* kWs[] = {"", "", "", " ", "\n", "\t", "\r\n  "};
    out += kWs[pick(7)];
  }

  void string(std::string& out, bool as_key) {
    static const char* kPieces[] = {"a",      "b",         "key",    "x y",    "\\n",          "\\\"",    "\\\\",
                                    "\\/",    "\\u0000",   "\\u001f", "\\u0041", "\\u00e9",      "\\u20AC", "\\ud83d\\ude00",
                                    "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\x7f", "\\t",  "\\b\\f\\r", "\xe2\x80\xa8"};
    out += '"';
    // Keys get 0 to 2 pieces and values 0 to 5, so random keys often repeat when unique_keys_ is
    // false.
    const std::uint32_t n = as_key ? pick(3) : pick(6);
    for (std::uint32_t i = 0; i < n; ++i) out += kPieces[pick(std::size(kPieces))];
    out += '"';
  }

  void value(std::string& out, int depth) {
    // From depth 6 only kinds 3 to 7 are drawn, all scalars, so containers nest at most six deep.
    const std::uint32_t kind = depth >= 6 ? 3 + pick(5) : pick(8);
    switch (kind) {
      case 0:
      case 1: {
        out += '{';
        // The top level may hold up to 29 members and inner containers up to 5, so documents are
        // wide but shallow.
        const std::uint32_t n = pick(depth == 0 ? 30 : 6);
        std::vector<std::string> used;
        for (std::uint32_t i = 0; i < n; ++i) {
          if (i) out += ',';
          ws(out);
          std::string key;
          if (unique_keys_) key = "\"k" + std::to_string(i) + (pick(2) ? "\\u00e9" : "") + "\"";
          else string(key, true);
          out += key;
          ws(out);
          out += ':';
          ws(out);
          value(out, depth + 1);
          ws(out);
        }
        out += '}';
        return;
      }
      case 2: {
        out += '[';
        const std::uint32_t n = pick(depth == 0 ? 30 : 6);
        for (std::uint32_t i = 0; i < n; ++i) {
          if (i) out += ',';
          ws(out);
          value(out, depth + 1);
          ws(out);
        }
        out += ']';
        return;
      }
      case 3:
      case 4: string(out, false); return;
      case 5:
      case 6: out += number(unique_keys_); return;
      default: {
        static const char* kWords[] = {"true", "false", "null"};
        out += kWords[pick(3)];
        return;
      }
    }
  }

  // std::mt19937 output is fixed by the standard for a given seed. uniform_real_distribution, used
  // in printf_double, is not, so those numbers may differ between standard libraries.
  std::mt19937 rng_;
  bool unique_keys_ = false;
};

// The unique flag also limits exponents to under 290 in these documents, so every number lies
// inside the double range.
TEST(JsonPretty, GeneratedDocumentsWithUniqueKeys) {
  // Nothing in these needs the tree: the one-pass writer takes them all.
  DocumentMaker maker(20240611);
  for (int i = 0; i < 300; ++i) {
    const std::string doc = maker.document(true);
    EXPECT_TRUE(check_same(doc, "unique #" + std::to_string(i))) << doc;
  }
}

// Random short keys often repeat and send documents to the tree path. The bound only requires more
// than a third to stay on the fast path, while check_same still holds both paths to the same
// result for all 300.
TEST(JsonPretty, GeneratedDocumentsWithAnyKeys) {
  DocumentMaker maker(77);
  int accepted = 0;
  for (int i = 0; i < 300; ++i) accepted += check_same(maker.document(false), "any #" + std::to_string(i));
  EXPECT_GT(accepted, 100);
}

TEST(JsonPretty, MutatedDocuments) {
  // One ASCII byte replaced, removed or added: mostly broken texts, which
  // must be refused by both paths alike.
  DocumentMaker maker(99);
  // Structural characters, digits, number and literal letters, a quote, a backslash and
  // whitespace, so an edit often yields text that is almost JSON.
  static const std::string kBytes = "{}[],:\"\\0123456789.eE+-tfnu \n";
  for (int i = 0; i < 400; ++i) {
    std::string doc = maker.document(i % 2 == 0);
    std::vector<std::size_t> ascii;
    // Only ASCII positions are edited, so no multi-byte UTF-8 sequence is split and only the JSON
    // syntax is damaged.
    for (std::size_t k = 0; k < doc.size(); ++k)
      if (static_cast<unsigned char>(doc[k]) < 0x80) ascii.push_back(k);
    if (ascii.empty()) continue;
    const std::size_t at = ascii[maker.pick(static_cast<std::uint32_t>(ascii.size()))];
    const char byte = kBytes[maker.pick(static_cast<std::uint32_t>(kBytes.size()))];
    switch (maker.pick(3)) {
      case 0: doc[at] = byte; break;
      case 1: doc.erase(at, 1); break;
      default: doc.insert(at, 1, byte); break;
    }
    // The decision is ignored because a mutated text may be anything; only the agreement checks
    // inside check_same apply.
    check_same(doc, "mutated #" + std::to_string(i));
  }
}

TEST(JsonPretty, GeneratedNumbers) {
  DocumentMaker maker(4242);
  int accepted = 0;
  // Untamed numbers, some past the double range. At least 2500 of the 3000 must stay on the fast
  // path, so the one-pass writer declines only a small share of number tokens.
  for (int i = 0; i < 3000; ++i) accepted += check_same("[" + maker.number(false) + "]", "number #" + std::to_string(i));
  EXPECT_GT(accepted, 2500);
}

}  // namespace
}  // namespace sorvel
