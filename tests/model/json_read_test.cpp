// The pull reader and the tree reader: syntax failures, positions, depth limit,
// strings, numbers and the text-to-tree parse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/json_read.hpp"
#include "model/record_readers.hpp"

namespace sorvel {
namespace {

// A record of another module, described with the public machinery only.
struct SampleRpc {
  std::string call_id;
  ApiRequest request;
  // Read through JsonUnsignedAs under the width name "u64", so a negative value fails with
  // "expected u64", as the named-width case checks.
  std::optional<std::uint64_t> size;
  // Starts true and, being defaulted, stays true when the key is absent (the last check of
  // RecordsOfOtherModules); an explicit null is still refused as not a boolean.
  bool flag = true;
  std::optional<Uuid> env;
};

}  // namespace

// Describes SampleRpc to the generic record reader. The expecting text appears in length errors,
// defaults() gives the starting record, and fields gives the member order. That order is the
// positional order for the array form and the order in which missing fields are reported.
template <>
struct JsonRecordShape<SampleRpc> {
  // Quoted in array-length errors, e.g. "expected struct SampleRpc with 5 elements".
  static constexpr std::string_view expecting = "struct SampleRpc";
  static SampleRpc defaults() { return {}; }
  // Required members must be present in either form. The optional_in_object member may be left out
  // of an object but must still be given, possibly as null, in the array form: a 3-element array
  // passes and a 2-element one fails. Defaulted members may be left out of the array tail.
  static constexpr auto fields = std::tuple{
      JsonField<&SampleRpc::call_id>{"call_id", FieldKind::required},
      JsonField<&SampleRpc::request>{"request", FieldKind::required},
      JsonField<&SampleRpc::size, JsonUnsignedAs>{"size", FieldKind::optional_in_object, {"u64"}},
      JsonField<&SampleRpc::flag>{"flag", FieldKind::defaulted},
      JsonField<&SampleRpc::env>{"env", FieldKind::defaulted}};
};

namespace {

// Reads the input as a KeyValue through the text reader and folds the result into one string, "ok"
// or the full error with its position, so each case is a single string compare.
std::string text_outcome(std::string_view input) {
  auto r = read_json_text_as<KeyValue>(input);
  return r ? "ok" : r.error();
}

// One level per bracket pair, e.g. nested_arrays(3) is "[[[]]]".
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// label names the case in failure output; message is either "ok" or the exact expected error,
// including line and column.
struct SyntaxCase {
  const char* label;
  std::string input;
  std::string message;
};

// Columns are 1-based bytes on the current line, with 0 before any byte is read. For example,
// `{"key":"a","value":"b"}` is 23 bytes, the space is column 24 and the stray x is 25. Unknown
// members are skipped but still syntax-checked, except that a skipped string may hold a lone
// surrogate.
TEST(JsonPullReader, SyntaxFailuresCarryTheirPosition) {
  const std::vector<SyntaxCase> cases = {
      {"empty", "", "EOF while parsing a value at line 1 column 0"},
      {"white space only", " \n\t", "EOF while parsing a value at line 2 column 1"},
      {"byte-order mark", "\xEF\xBB\xBF{\"key\":\"a\",\"value\":\"b\"}", "expected value at line 1 column 1"},
      {"trailing text", "{\"key\":\"a\",\"value\":\"b\"} x", "trailing characters at line 1 column 25"},
      {"trailing white space", "{\"key\":\"a\",\"value\":\"b\"} \r\n\t", "ok"},
      {"missing colon", "{\"key\" \"a\"}", "expected `:` at line 1 column 8"},
      {"trailing comma in object", "{\"key\":\"a\",\"value\":\"b\",}", "trailing comma at line 1 column 24"},
      {"key not a string", "{key:1}", "key must be a string at line 1 column 2"},
      {"unterminated object", "{\"key\":\"a\"", "EOF while parsing an object at line 1 column 10"},
      {"unterminated string", "{\"key\":\"a", "EOF while parsing a string at line 1 column 9"},
      {"misspelt true", "{\"enabled\":tru,\"key\":\"a\",\"value\":\"b\"}", "expected ident at line 1 column 15"},
      {"bad escape", "{\"key\":\"\\q\",\"value\":\"b\"}", "invalid escape at line 1 column 10"},
      {"lone trailing surrogate", "{\"key\":\"\\udc00\",\"value\":\"b\"}",
       "lone leading surrogate in hex escape at line 1 column 14"},
      {"control character", "{\"key\":\"a\tb\",\"value\":\"b\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 10"},
      {"position on a later line", "{\n  \"key\": \"a\",\n  \"value\": 5\n}",
       "invalid type: integer `5`, expected a string at line 3 column 12"},
      {"missing field after the object", "{\"key\":\"a\"}", "missing field `value` at line 1 column 11"},
      {"duplicate before its colon", "{\"key\":\"a\",\"key\" :\"b\"}", "duplicate field `key` at line 1 column 17"},
      {"array too long", "[true,\"a\",\"b\",\"d\",1]", "trailing characters at line 1 column 19"},
      {"array too long by a comma", "[true,\"a\",\"b\",\"d\",]", "trailing comma at line 1 column 19"},
      {"array too short", "[true]", "invalid length 1, expected struct KeyValue with 4 elements at line 1 column 6"},
      {"skipped value still parsed", "{\"key\":\"a\",\"value\":\"b\",\"x\":[1,}", "expected value at line 1 column 31"},
      {"skipped number still parsed", "{\"key\":\"a\",\"value\":\"b\",\"x\":01}", "invalid number at line 1 column 29"},
      {"skipped string keeps lone surrogates", "{\"key\":\"a\",\"value\":\"b\",\"x\":\"\\ud800\"}", "ok"},
      {"escapes decoded in keys", "{\"k\\u0065y\":\"a\",\"value\":\"b\"}", "ok"},
  };
  // Every case is checked, including those expected to pass; the label identifies which one
  // failed.
  for (const auto& c : cases) EXPECT_EQ(text_outcome(c.input), c.message) << c.label;
}

// Only the byte reader checks UTF-8. The column points at the byte where the bad sequence is
// found: in "\xe2\x82" the closing quote at column 10 cuts the three-byte sequence short.
TEST(JsonPullReader, InvalidUtf8InBytes) {
  const std::vector<SyntaxCase> cases = {
      {"in a value", "{\"key\":\"\xff\",\"value\":\"b\"}", "invalid unicode code point at line 1 column 10"},
      {"in a key", "{\"k\xc3\":\"a\",\"value\":\"b\"}", "invalid unicode code point at line 1 column 5"},
      {"in an enumeration name", "[true,\"\xe2\x82\",\"p\",\"v\"]", "invalid unicode code point at line 1 column 10"},
      {"valid multi-byte text", "{\"key\":\"\xe2\x82\xac\",\"value\":\"b\"}", "ok"},
  };
  for (const auto& c : cases) {
    auto kv = read_json_bytes_as<KeyValue>(c.input);
    auto ex = read_json_bytes_as<ResponseExtractor>(c.input);
    // Both readers run on every input. Only the enumeration case is judged by the
    // ResponseExtractor read, whose second array element is the source name; all the others are
    // judged by KeyValue.
    std::string got = std::string(c.label) == "in an enumeration name" ? (ex ? "ok" : ex.error())
                                                                         : (kv ? "ok" : kv.error());
    EXPECT_EQ(got, c.message) << c.label;
  }
}

TEST(JsonPullReader, DepthLimitCountsSkippedValues) {
  // The row object is level 1; its skipped member adds the rest.
  auto row_with = [](std::size_t inner) {
    // The prefix `{"key":"a","value":"b","x":` is 27 bytes, so the first inner bracket sits at
    // column 28.
    return "{\"key\":\"a\",\"value\":\"b\",\"x\":" + nested_arrays(inner) + "}";
  };
  struct Case {
    std::size_t total_levels;
    std::string message;
  };
  // 127 levels is the most accepted. With 128 levels, the 127th inner bracket is the 128th level
  // and fails at 27 + 127 = column 154.
  const std::vector<Case> cases = {
      {127, "ok"},
      {128, "recursion limit exceeded at line 1 column 154"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_outcome(row_with(c.total_levels - 1)), c.message) << c.total_levels;
  // Objects count as well as arrays.
  std::string objects;
  for (int i = 0; i < 127; ++i) objects += "{\"a\":";
  objects += "1" + std::string(127, '}');
  // 127 nested objects plus the row make 128 levels. Each `{"a":` is 5 bytes, so the 127th inner
  // brace starts at 27 + 126 × 5 + 1 = column 658.
  EXPECT_EQ(text_outcome("{\"key\":\"a\",\"value\":\"b\",\"x\":" + objects + "}"),
            "recursion limit exceeded at line 1 column " + std::to_string(27 + 126 * 5 + 1));

  // Inside the member buffer of an auth value (request 1, auth 2), whose
  // members are kept rather than skipped, the same limit holds.
  const std::string request = R"({"id":"6f1c2a4e-9b3d-4c5e-8f70-112233445566","name":"n","method":"GET","url":"u",)";
  for (const auto& c : cases) {
    // The request object is level 1 and auth is level 2, so the arrays add total_levels - 2 to
    // reach the same totals.
    std::string text = request + R"("auth":{"type":"none","x":)" + nested_arrays(c.total_levels - 2) + "}}";
    auto r = read_json_text_as<ApiRequest>(text);
    std::string got = r ? "ok" : r.error();
    // Only the message before " at line" is compared, because the prefix here is a different
    // length and the columns differ from the row cases.
    EXPECT_EQ(got.substr(0, got.find(" at line")), c.message.substr(0, c.message.find(" at line"))) << c.total_levels;
  }
}

// A repeated key keeps the position of its first appearance but takes its last value, so
// {"b":1,"a":2,"b":3} dumps as {"b":3,"a":2}.
TEST(ParseJsonText, TreesKeepOrderAndTakeTheLastRepeatedValue) {
  auto tree = parse_json_text(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->dump(), R"({"b":3,"a":2})");

  // The same in an object big enough to find its repeats through a hash.
  std::string big = "{";
  for (int i = 0; i < 40; ++i) big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  big += R"("k3":"again","k39":null,"last":true})";
  auto big_tree = parse_json_text(big);
  ASSERT_TRUE(big_tree);
  // k0..k39 plus "last" make 41 keys; the repeats of k3 and k39 add none.
  ASSERT_EQ(big_tree->size(), 41u);
  EXPECT_EQ(big_tree->begin().key(), "k0");
  EXPECT_EQ((*big_tree)["k3"], "again");
  EXPECT_EQ(std::next(big_tree->begin(), 3).key(), "k3");
  EXPECT_TRUE((*big_tree)["k39"].is_null());
  EXPECT_EQ(std::prev(big_tree->end()).key(), "last");

  struct Case {
    std::string input;
    std::string outcome;
  };
  // Number edges: 1e400 overflows and fails, while 1e-400 underflows and is accepted. "-" and "1."
  // end before a digit is read and fail as EOF at the last byte.
  const std::vector<Case> cases = {
      {nested_arrays(127), "ok"},
      {nested_arrays(128), "recursion limit exceeded at line 1 column 128"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"[1] [2]", "trailing characters at line 1 column 5"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"[\"\\ud83d\\ude00\", 1e-400, -0, 18446744073709551615, -9223372036854775808]", "ok"},
  };
  for (const auto& c : cases) {
    auto r = parse_json_text(c.input);
    EXPECT_EQ(r ? std::string("ok") : r.error(), c.outcome) << c.input.substr(0, 40);
  }
  // The largest u64 and the smallest i64 keep their exact integer values, and the surrogate pair
  // decodes to four UTF-8 bytes.
  auto numbers = parse_json_text("[18446744073709551615, -9223372036854775808, 1.5, \"\\ud83d\\ude00\"]");
  ASSERT_TRUE(numbers);
  EXPECT_EQ((*numbers)[0].get<std::uint64_t>(), 18446744073709551615ULL);
  EXPECT_EQ((*numbers)[1].get<std::int64_t>(), INT64_MIN);
  EXPECT_EQ((*numbers)[3].get<std::string>(), "\xF0\x9F\x98\x80");
}

// Each input is read where a boolean is expected, so the error names what was found. Any number
// with a fraction, an exponent or a minus zero counts as floating point and is shown with a ".0"
// or in plain decimal: 1e0 gives 1.0, 2.5e-7 gives 0.00000025, and 2^64 gives
// 18446744073709552000.0.
TEST(JsonDescribe, FoundValuesAreNamedAsTheMessagesNameThem) {
  struct Case {
    std::string input;  // given where a boolean is expected
    std::string found;
  };
  const std::vector<Case> cases = {
      {"null", "null"},
      {"\"true\"", "string \"true\""},
      {"7", "integer `7`"},
      {"-7", "integer `-7`"},
      {"1.0", "floating point `1.0`"},
      {"1e0", "floating point `1.0`"},
      {"-0", "floating point `-0.0`"},
      {"2.5e-7", "floating point `0.00000025`"},
      {"18446744073709551616", "floating point `18446744073709552000.0`"},
      {"\"a\\\"b\\n\\u0001\"", "string \"a\\\"b\\n\\u{1}\""},
      {"[]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : cases) {
    auto r = read_json_text_as<bool>(c.input);
    ASSERT_FALSE(r) << c.input;
    EXPECT_EQ(r.error().substr(0, r.error().find(" at line")), "invalid type: " + c.found + ", expected a boolean")
        << c.input;
  }
}

// 2^64 no longer fits an integer, so it is read as a float and fails as "invalid type". -1 is an
// integer out of range and fails as "invalid value". A narrower width uses the same rule, with its
// own name (u16).
TEST(UnsignedIntegers, WidthsAndRanges) {
  struct Case {
    std::string input;
    std::string outcome;  // text reading as usize (std::uint64_t)
  };
  const std::vector<Case> cases = {
      {"0", "ok"},
      {"18446744073709551615", "ok"},
      {"18446744073709551616",
       "invalid type: floating point `18446744073709552000.0`, expected usize at line 1 column 20"},
      {"-1", "invalid value: integer `-1`, expected usize at line 1 column 2"},
      {"1.0", "invalid type: floating point `1.0`, expected usize at line 1 column 3"},
      {"1e0", "invalid type: floating point `1.0`, expected usize at line 1 column 3"},
      {"\"0\"", "invalid type: string \"0\", expected usize at line 1 column 3"},
      {"null", "invalid type: null, expected usize at line 1 column 4"},
  };
  for (const auto& c : cases) {
    auto r = read_json_text_as<std::uint64_t>(c.input);
    EXPECT_EQ(r ? std::string("ok") : r.error(), c.outcome) << c.input;
  }
  auto u16 = read_json_text_as<std::uint16_t>("70000");
  ASSERT_FALSE(u16);
  EXPECT_EQ(u16.error(), "invalid value: integer `70000`, expected u16 at line 1 column 5");
}

// Offsets are folded into UTC, so 10:20:30+07:00 and 03:20:30Z are the same instant, 1714533630. A
// lowercase t or z, a space separator and an offset without a colon are accepted. Fraction digits
// past the ninth are cut, so .1234567891 gives 123456789 ns.
TEST(Rfc3339, ParsesOffsetsAndFractions) {
  struct Case {
    std::string text;
    std::int64_t unix_seconds;
    std::uint32_t nanos;
  };
  const std::vector<Case> ok = {
      {"2024-05-01T10:20:30.120+07:00", 1714533630, 120'000'000},
      {"2024-05-01T03:20:30.12Z", 1714533630, 120'000'000},
      {"2024-05-01t03:20:30z", 1714533630, 0},
      {"2024-05-01 00:20:30.000000001-03:00", 1714533630, 1},
      {"1970-01-01T00:00:00+0000", 0, 0},
      {"2000-02-29T23:59:59.1234567891Z", 951868799, 123'456'789},
  };
  for (const auto& c : ok) {
    auto t = parse_rfc3339(c.text);
    ASSERT_TRUE(t) << c.text << ": " << t.error();
    EXPECT_EQ(t->unix_seconds, c.unix_seconds) << c.text;
    EXPECT_EQ(t->nanos, c.nanos) << c.text;
    // The parse must equal to_local of the same instant, whatever offset the text carried.
    EXPECT_EQ(*t, to_local(c.unix_seconds, c.nanos)) << c.text;
  }
  struct Bad {
    std::string text;
    std::string message;
  };
  const std::vector<Bad> bad = {
      {"", "premature end of input"},
      {"2024-05-01", "premature end of input"},
      {"2024-05-01T10:20:30", "premature end of input"},
      {"2024-05-01X10:20:30Z", "input contains invalid characters"},
      {"2024-13-01T10:20:30Z", "input is out of range"},
      {"2023-02-29T10:20:30Z", "input is out of range"},
      {"2024-05-01T10:20:30Zx", "trailing input"},
  };
  for (const auto& c : bad) {
    auto t = parse_rfc3339(c.text);
    ASSERT_FALSE(t) << c.text;
    EXPECT_EQ(t.error(), c.message) << c.text;
  }
}

// Each input goes through the byte reader, which reports positions, and through a parsed tree,
// whose errors carry none. Unknown members such as "extra" are ignored, a missing field is
// reported in declaration order, and an error inside the nested request is reported as that
// request's own missing field.
TEST(JsonRecordShape, RecordsOfOtherModules) {
  const std::string request = R"({"id":"6f1c2a4e-9b3d-4c5e-8f70-112233445566","name":"n","method":"WS","url":"u"})";
  struct Case {
    const char* label;
    std::string input;
    std::string text;
    std::string value;
  };
  const std::vector<Case> cases = {
      {"object", R"({"call_id":"c","request":)" + request + R"(,"size":7,"extra":[{}]})", "ok", "ok"},
      {"array with the optional given as null", R"(["c",)" + request + ",null]", "ok", "ok"},
      {"array without the optional", R"(["c",)" + request + "]",
       "invalid length 2, expected struct SampleRpc with 5 elements at line 1 column 86",
       "invalid length 2, expected struct SampleRpc with 5 elements"},
      {"named width", R"({"call_id":"c","request":)" + request + R"(,"size":-1})",
       "invalid value: integer `-1`, expected u64 at line 1 column 115", "invalid value: integer `-1`, expected u64"},
      {"missing in declaration order", "{}", "missing field `call_id` at line 1 column 2", "missing field `call_id`"},
      {"null for a defaulted field", R"({"call_id":"c","request":)" + request + R"(,"flag":null})",
       "invalid type: null, expected a boolean at line 1 column 117", "invalid type: null, expected a boolean"},
      {"nested request failure", R"({"call_id":"c","request":{}})", "missing field `id` at line 1 column 27",
       "missing field `id`"},
  };
  for (const auto& c : cases) {
    auto t = read_json_bytes_as<SampleRpc>(c.input);
    EXPECT_EQ(t ? std::string("ok") : t.error(), c.text) << c.label;
    auto tree = parse_json_text(c.input);
    ASSERT_TRUE(tree) << c.label;
    auto v = read_json_value_as<SampleRpc>(*tree);
    EXPECT_EQ(v ? std::string("ok") : v.error(), c.value) << c.label;
  }
  auto r = read_json_bytes_as<SampleRpc>(R"({"call_id":"c","request":)" + request + R"(,"size":7})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size, std::uint64_t{7});
  EXPECT_TRUE(r->flag);
  EXPECT_FALSE(r->env);
  EXPECT_EQ(r->request.method, HttpMethod::Ws);
}

}  // namespace
}  // namespace sorvel
