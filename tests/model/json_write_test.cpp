/*
 * Checks the exact text of every writer. For each record kind, the compact and pretty streaming
 * writers, the value-tree builders (the ..._to_json_value and ..._to_json functions) and
 * json_to_compact_text / json_to_pretty_text over those trees must give byte-identical output.
 * Most cases are also checked against nlohmann::ordered_json's own dump() and dump(2). Fixed ids
 * and a fixed instant keep every expected text exact. The cases cover key order, which optional
 * members are left out, string escaping, double and 128-bit number layout, and blank editing rows,
 * which are kept in listed trees and dropped from stored files.
 */
#include "model/json_write.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/blank_rows.hpp"

namespace sorvel {
namespace {

using Json = nlohmann::ordered_json;

const Uuid kId1 = parse_uuid("11111111-2222-4333-8444-555555555555").value();
// Given in uppercase but expected in lowercase in every output, so the writer emits lowercase hex.
const Uuid kId2 = parse_uuid("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE").value();
const Uuid kId3 = parse_uuid("00000000-0000-4000-8000-000000000003").value();
// With the 7-hour offset used by entry(), this instant is written as
// 2024-03-05T21:07:09.120+07:00.
constexpr std::int64_t k2024_03_05T14_07_09Z = 1709647629;

// Only id, name and url are set, so the output shows what every request writes: GET, empty params
// and headers, auth "none" and a body with all four members.
ApiRequest bare_request() {
  ApiRequest r;
  r.id = kId1;
  r.name = "Ping";
  r.url = "http://127.0.0.1/";
  return r;
}

// Every optional member is set, so every request key appears in the full texts.
ApiRequest full_request() {
  ApiRequest r;
  r.id = kId1;
  r.name = "Login";
  r.folder_path = {"A", "B"};
  r.method = HttpMethod::Post;
  r.url = "https://x.test/{{p}}";
  r.params = {KeyValue{true, "q", "1", ""}};
  r.headers = {KeyValue{false, "H", "v", "note"}};
  r.auth = AuthApiKey{"k", "v", AddTo::Query};
  r.body.body_type = BodyType::Json;
  r.body.raw = "{}";
  r.body.multipart = {FormField{true, "f", "/tmp/a", true}};
  r.extractors = {ResponseExtractor{true, ExtractorSource::Header, "X-Token", "tok", true}};
  r.on_401_refresh_request_id = kId2;
  return r;
}

std::string compact(const ApiRequest& r) {
  std::string out;
  CompactJsonWriter w(out);
  write_api_request(r, w);
  return out;
}

std::string pretty(const ApiRequest& r) {
  std::string out;
  PrettyJsonWriter w(out);
  write_api_request(r, w);
  return out;
}

// ordered_json keeps insertion order, so this list is the key order as written or parsed.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : object.items()) keys.push_back(k);
  return keys;
}

// The params row has an empty description and writes no description key, while the header's "note"
// is written. The empty url_encoded list still appears as [].
constexpr const char* kFullCompact =
    R"({"id":"11111111-2222-4333-8444-555555555555","name":"Login","folder_path":["A","B"],"method":"POST",)"
    R"("url":"https://x.test/{{p}}","params":[{"enabled":true,"key":"q","value":"1"}],)"
    R"("headers":[{"enabled":false,"key":"H","value":"v","description":"note"}],)"
    R"("auth":{"type":"api_key","key":"k","value":"v","add_to":"query"},)"
    R"("body":{"body_type":"json","raw":"{}","url_encoded":[],)"
    R"("multipart":[{"enabled":true,"key":"f","value":"/tmp/a","is_file":true}]},)"
    R"("extractors":[{"enabled":true,"source":"header","path":"X-Token","variable":"tok","secret":true}],)"
    R"("on_401_refresh_request_id":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"})";

// Two-space indent and ": " between key and value; empty arrays stay on one line as [].
constexpr const char* kFullPretty = R"({
  "id": "11111111-2222-4333-8444-555555555555",
  "name": "Login",
  "folder_path": [
    "A",
    "B"
  ],
  "method": "POST",
  "url": "https://x.test/{{p}}",
  "params": [
    {
      "enabled": true,
      "key": "q",
      "value": "1"
    }
  ],
  "headers": [
    {
      "enabled": false,
      "key": "H",
      "value": "v",
      "description": "note"
    }
  ],
  "auth": {
    "type": "api_key",
    "key": "k",
    "value": "v",
    "add_to": "query"
  },
  "body": {
    "body_type": "json",
    "raw": "{}",
    "url_encoded": [],
    "multipart": [
      {
        "enabled": true,
        "key": "f",
        "value": "/tmp/a",
        "is_file": true
      }
    ]
  },
  "extractors": [
    {
      "enabled": true,
      "source": "header",
      "path": "X-Token",
      "variable": "tok",
      "secret": true
    }
  ],
  "on_401_refresh_request_id": "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"
})";

TEST(ApiRequestWriter, FullRequestExactTexts) {
  const ApiRequest r = full_request();
  EXPECT_EQ(compact(r), kFullCompact);
  EXPECT_EQ(pretty(r), kFullPretty);
  const Json value = api_request_to_json_value(r);
  EXPECT_EQ(json_to_compact_text(value), kFullCompact);
  EXPECT_EQ(json_to_pretty_text(value), kFullPretty);
  // The platform's own layouts agree with ours for these records.
  EXPECT_EQ(value.dump(), kFullCompact);
  EXPECT_EQ(value.dump(2), kFullPretty);
}

// id, name, method, url, params, headers, auth and body always appear. folder_path goes between
// name and method only when set, and extractors and the refresh id come last only when set.
TEST(ApiRequestWriter, KeyOrderAndOmissions) {
  struct Case {
    const char* name;
    ApiRequest request;
    std::vector<std::string> keys;
  };
  ApiRequest with_path = bare_request();
  with_path.folder_path = {"A", "B"};
  ApiRequest with_refresh = bare_request();
  with_refresh.on_401_refresh_request_id = kId2;
  ApiRequest with_extractor = bare_request();
  with_extractor.extractors = {ResponseExtractor{}};
  const std::vector<std::string> base = {"id", "name", "method", "url", "params", "headers", "auth", "body"};
  const Case cases[] = {
      {"bare", bare_request(), base},
      {"folder path", with_path,
       {"id", "name", "folder_path", "method", "url", "params", "headers", "auth", "body"}},
      {"refresh only", with_refresh,
       {"id", "name", "method", "url", "params", "headers", "auth", "body", "on_401_refresh_request_id"}},
      {"extractor only", with_extractor,
       {"id", "name", "method", "url", "params", "headers", "auth", "body", "extractors"}},
      {"full", full_request(),
       {"id", "name", "folder_path", "method", "url", "params", "headers", "auth", "body", "extractors",
        "on_401_refresh_request_id"}},
  };
  for (const auto& c : cases) {
    const Json value = api_request_to_json_value(c.request);
    EXPECT_EQ(keys_of(value), c.keys) << c.name;
    EXPECT_EQ(keys_of(Json::parse(compact(c.request))), c.keys) << c.name;
    EXPECT_EQ(keys_of(Json::parse(pretty(c.request))), c.keys) << c.name;
    EXPECT_EQ(json_to_compact_text(value), compact(c.request)) << c.name;
    EXPECT_EQ(json_to_pretty_text(value), pretty(c.request)) << c.name;
  }
}

TEST(ApiRequestWriter, BareRequestCompact) {
  EXPECT_EQ(compact(bare_request()),
            R"({"id":"11111111-2222-4333-8444-555555555555","name":"Ping","method":"GET",)"
            R"("url":"http://127.0.0.1/","params":[],"headers":[],"auth":{"type":"none"},)"
            R"("body":{"body_type":"none","raw":"","url_encoded":[],"multipart":[]}})");
}

// A row's description is dropped only when empty; a single space is kept. A body writes all four
// members whatever its type, so BodyType::None still keeps its raw text and rows.
TEST(ApiRequestWriter, RowsAuthAndBody) {
  struct Case {
    const char* name;
    Json value;
    const char* want;
  } cases[] = {
      {"row without description", key_value_to_json_value({true, "a", "b", ""}),
       R"({"enabled":true,"key":"a","value":"b"})"},
      {"row with a one-space description", key_value_to_json_value({false, "a", "b", " "}),
       R"({"enabled":false,"key":"a","value":"b","description":" "})"},
      {"form field", form_field_to_json_value({true, "", "", false}),
       R"({"enabled":true,"key":"","value":"","is_file":false})"},
      {"extractor", extractor_to_json_value({false, ExtractorSource::Status, "", "code", false}),
       R"({"enabled":false,"source":"status","path":"","variable":"code","secret":false})"},
      {"auth none", auth_to_json_value(AuthNone{}), R"({"type":"none"})"},
      {"auth bearer", auth_to_json_value(AuthBearer{"t"}), R"({"type":"bearer","token":"t"})"},
      {"auth basic", auth_to_json_value(AuthBasic{"u", "p"}),
       R"({"type":"basic","username":"u","password":"p"})"},
      {"auth api key header", auth_to_json_value(AuthApiKey{"k", "v", AddTo::Header}),
       R"({"type":"api_key","key":"k","value":"v","add_to":"header"})"},
      {"body none keeps every field",
       body_to_json_value(RequestBody{BodyType::None, "x", {KeyValue{true, "a", "1", ""}}, {}}),
       R"({"body_type":"none","raw":"x","url_encoded":[{"enabled":true,"key":"a","value":"1"}],"multipart":[]})"},
      {"body raw text", body_to_json_value(RequestBody{BodyType::RawText, "", {}, {}}),
       R"({"body_type":"raw_text","raw":"","url_encoded":[],"multipart":[]})"},
      {"body form", body_to_json_value(RequestBody{BodyType::FormUrlEncoded, "", {}, {}}),
       R"({"body_type":"form_url_encoded","raw":"","url_encoded":[],"multipart":[]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_to_compact_text(c.value), c.want) << c.name;
}

// Each method is written as its upper-case word.
TEST(ApiRequestWriter, Methods) {
  const std::pair<HttpMethod, const char*> cases[] = {
      {HttpMethod::Get, "GET"},       {HttpMethod::Post, "POST"},   {HttpMethod::Put, "PUT"},
      {HttpMethod::Patch, "PATCH"},   {HttpMethod::Delete, "DELETE"}, {HttpMethod::Head, "HEAD"},
      {HttpMethod::Options, "OPTIONS"}, {HttpMethod::Sse, "SSE"},   {HttpMethod::Ws, "WS"},
  };
  for (const auto& [method, word] : cases) {
    ApiRequest r = bare_request();
    r.method = method;
    EXPECT_EQ(api_request_to_json_value(r)["method"], word);
  }
}

TEST(JsonString, Escaping) {
  struct Case {
    std::string text;
    const char* want;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a\tb\nc", R"("a\tb\nc")"},
      {std::string("\x1f", 1), R"("\u001f")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\x01\x0b\x7f", "\"\\u0001\\u000b\x7f\""},
      {"\b\f\r", R"("\b\f\r")"},
      {"say \"hi\" \\ there", R"("say \"hi\" \\ there")"},
      {"a/b", R"("a/b")"},
      {"Tiếng Việt ✓ 😀", R"("Tiếng Việt ✓ 😀")"},
      {"\u2028\u00a0", "\"\u2028\u00a0\""},
      // Invalid UTF-8 never reaches the output: U+FFFD stands in.
      {"a\xff" "b", "\"a\uFFFDb\""},
      {"\xc3", "\"\uFFFD\""},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_string(out, c.text);
    EXPECT_EQ(out, c.want) << c.want;
    EXPECT_EQ(json_to_compact_text(json_text(c.text)), c.want) << c.want;
  }
}

// The replacement character also ends up in the value tree, so nlohmann accepts the text, reads
// U+FFFD in the name and dumps the tree without throwing.
TEST(JsonString, InvalidUtf8InRecordReadsBack) {
  ApiRequest r = bare_request();
  r.name = "bad\xc0name";
  const std::string text = compact(r);
  EXPECT_TRUE(Json::accept(text));
  EXPECT_EQ(Json::parse(text)["name"], "bad\uFFFDname");
  EXPECT_EQ(json_to_compact_text(api_request_to_json_value(r)), text);
  EXPECT_NO_THROW((void)api_request_to_json_value(r).dump());
}

// Doubles are written in the shortest form that strtod reads back exactly, and whole values get
// ".0". An exponent is used from 1e15 up and below 1e-4: 0.0001 stays plain and 0.00001 becomes
// 1e-05. NaN and both infinities become null. Finite values must also match nlohmann's dump.
TEST(JsonNumber, Doubles) {
  struct Case {
    double d;
    const char* want;
  } cases[] = {
      {1.0, "1.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {12.34, "12.34"},
      {-1.5, "-1.5"},
      {100.0, "100.0"},
      {123456.79, "123456.79"},
      {0.001, "0.001"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1e14, "100000000000000.0"},
      {123456789012345.6, "123456789012345.6"},
      {1e15, "1e+15"},
      {1e16, "1e+16"},
      {1.5e300, "1.5e+300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {0.30000000000000004, "0.30000000000000004"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_double(out, c.d);
    EXPECT_EQ(out, c.want) << c.want;
    EXPECT_EQ(json_to_compact_text(Json(c.d)), c.want) << c.want;
    if (std::isfinite(c.d)) {
      EXPECT_EQ(std::strtod(out.c_str(), nullptr), c.d) << c.want;
      EXPECT_EQ(Json(c.d).dump(), c.want) << "platform layout differs for " << c.want;
    }
  }
}

// All 128 bits set, that is 2^128 - 1.
constexpr unsigned __int128 kU128Max = ~static_cast<unsigned __int128>(0);

// Values up to UINT64_MAX become ordinary unsigned nodes. Larger ones become some other node kind,
// which compact text still writes as bare digits and big_uint_from_json reads back. That reader
// refuses a string, a negative number and binary data.
TEST(JsonNumber, WideUnsigned) {
  struct Case {
    unsigned __int128 n;
    const char* want;
    bool plain_number;  // fits an ordinary JSON number node
  } cases[] = {
      {0, "0", true},
      {42, "42", true},
      {UINT64_MAX, "18446744073709551615", true},
      {static_cast<unsigned __int128>(UINT64_MAX) + 1, "18446744073709551616", false},
      {kU128Max - 1, "340282366920938463463374607431768211454", false},
      {kU128Max, "340282366920938463463374607431768211455", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(u128_to_decimal(c.n), c.want);
    const Json node = big_uint_to_json(c.n);
    EXPECT_EQ(node.is_number_unsigned(), c.plain_number) << c.want;
    EXPECT_EQ(json_to_compact_text(node), c.want);
    ASSERT_TRUE(big_uint_from_json(node).has_value()) << c.want;
    EXPECT_TRUE(*big_uint_from_json(node) == c.n) << c.want;
  }
  EXPECT_FALSE(big_uint_from_json(Json("1")).has_value());
  EXPECT_FALSE(big_uint_from_json(Json(-1)).has_value());
  EXPECT_FALSE(big_uint_from_json(Json::binary({1, 2, 3})).has_value());
}

// The offset 7 * 3600 = 25200 seconds is +07:00, and 120,000,000 ns shows as .120.
HistoryEntry entry(std::optional<std::uint16_t> status, std::optional<DurationMs> duration,
                   std::optional<std::uint64_t> size) {
  HistoryEntry h;
  h.id = kId3;
  h.timestamp = LocalDateTime{k2024_03_05T14_07_09Z, 120'000'000, 7 * 3600};
  h.request = bare_request();
  h.status = status;
  h.duration_ms = duration;
  h.size_bytes = size;
  return h;
}

constexpr const char* kBareRequestCompact =
    R"({"id":"11111111-2222-4333-8444-555555555555","name":"Ping","method":"GET",)"
    R"("url":"http://127.0.0.1/","params":[],"headers":[],"auth":{"type":"none"},)"
    R"("body":{"body_type":"none","raw":"","url_encoded":[],"multipart":[]}})";

// Absent status, duration and size are written as null. A duration is written as bare decimal
// digits even past 64 bits, up to 39 digits at the 128-bit maximum.
TEST(HistoryWriter, StatusDurationAndSize) {
  struct Case {
    const char* name;
    HistoryEntry h;
    const char* tail;
  } cases[] = {
      {"failed send", entry(std::nullopt, std::nullopt, std::nullopt),
       R"("status":null,"duration_ms":null,"size_bytes":null})"},
      {"ordinary", entry(200, 35, 1024), R"("status":200,"duration_ms":35,"size_bytes":1024})"},
      {"extremes", entry(65535, kU128Max, UINT64_MAX),
       R"("status":65535,"duration_ms":340282366920938463463374607431768211455,"size_bytes":18446744073709551615})"},
      {"just above 64 bits", entry(0, static_cast<DurationMs>(UINT64_MAX) + 1, 0),
       R"("status":0,"duration_ms":18446744073709551616,"size_bytes":0})"},
  };
  for (const auto& c : cases) {
    const std::string want = std::string(R"({"id":"00000000-0000-4000-8000-000000000003",)") +
                             R"("timestamp":"2024-03-05T21:07:09.120+07:00","request":)" +
                             kBareRequestCompact + "," + c.tail;
    std::string out;
    CompactJsonWriter w(out);
    write_history_entry(c.h, w);
    EXPECT_EQ(out, want) << c.name;
    EXPECT_EQ(json_to_compact_text(history_entry_to_json_value(c.h)), want) << c.name;
    EXPECT_EQ(json_to_compact_text(history_to_json({c.h})), "[" + want + "]") << c.name;
  }
}

// The size of a body kept cut comes last, and only in entries that have one.
TEST(HistoryWriter, CutBodyMarkerOnlyWhenCut) {
  // 62,914,560 = 60 × 1,048,576.
  HistoryEntry h = entry(200, 35, 1024);
  h.cut_body_bytes = 62'914'560;
  const std::string want = std::string(R"({"id":"00000000-0000-4000-8000-000000000003",)") +
                           R"("timestamp":"2024-03-05T21:07:09.120+07:00","request":)" + kBareRequestCompact +
                           R"(,"status":200,"duration_ms":35,"size_bytes":1024,"cut_body_bytes":62914560})";
  std::string out;
  CompactJsonWriter w(out);
  write_history_entry(h, w);
  EXPECT_EQ(out, want);
  EXPECT_EQ(json_to_compact_text(history_entry_to_json_value(h)), want);
  const std::string pretty = history_to_pretty_json({h});
  // The marker follows size_bytes with a comma and is the last member of the entry.
  EXPECT_NE(pretty.find("    \"size_bytes\": 1024,\n    \"cut_body_bytes\": 62914560\n  }\n]"), std::string::npos) << pretty;
  // An entry with no cut body writes no marker at all.
  EXPECT_EQ(history_to_pretty_json({entry(200, 35, 1024)}).find("cut_body_bytes"), std::string::npos);
}

// The 128-bit maximum read back from the value tree is exact, while a small duration stays a plain
// unsigned node.
TEST(HistoryWriter, DurationReadsBackFromValueForm) {
  const Json v = history_entry_to_json_value(entry(200, kU128Max, 1));
  ASSERT_TRUE(big_uint_from_json(v["duration_ms"]).has_value());
  EXPECT_TRUE(*big_uint_from_json(v["duration_ms"]) == kU128Max);
  EXPECT_TRUE(history_entry_to_json_value(entry(200, 7, 1))["duration_ms"].is_number_unsigned());
}

TEST(HistoryWriter, PrettyIndentation) {
  HistoryEntry h = entry(200, 5, 10);
  h.request.params = {KeyValue{true, "k", "v", ""}};
  const std::string text = history_to_pretty_json({h});
  const std::string want = R"([
  {
    "id": "00000000-0000-4000-8000-000000000003",
    "timestamp": "2024-03-05T21:07:09.120+07:00",
    "request": {
      "id": "11111111-2222-4333-8444-555555555555",
      "name": "Ping",
      "method": "GET",
      "url": "http://127.0.0.1/",
      "params": [
        {
          "enabled": true,
          "key": "k",
          "value": "v"
        }
      ],
      "headers": [],
      "auth": {
        "type": "none"
      },
      "body": {
        "body_type": "none",
        "raw": "",
        "url_encoded": [],
        "multipart": []
      }
    },
    "status": 200,
    "duration_ms": 5,
    "size_bytes": 10
  }
])";
  EXPECT_EQ(text, want);
  // An empty history list is written as [] with no inner newline.
  EXPECT_EQ(history_to_pretty_json({}), "[]");
}

// file_stem is never written. description is omitted only when empty and folders only when there
// are none. The full case has no fixed pretty text, so its pretty form is checked only against the
// tree writer, dump(2) and a reparse.
TEST(CollectionWriter, OmissionsAndForms) {
  Collection bare;
  bare.id = kId2;
  bare.name = "C";
  bare.file_stem = "never-written";
  Collection spaced = bare;
  spaced.description = " ";
  Collection full = bare;
  full.description = "d";
  full.folders = {{"A"}, {"A", "B"}};
  full.requests = {bare_request()};
  struct Case {
    const char* name;
    Collection c;
    const char* compact;
    const char* pretty;
  } cases[] = {
      {"bare", bare, R"({"id":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee","name":"C","requests":[]})",
       "{\n  \"id\": \"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee\",\n  \"name\": \"C\",\n  \"requests\": []\n}"},
      {"one-space description", spaced,
       R"({"id":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee","name":"C","description":" ","requests":[]})",
       "{\n  \"id\": \"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee\",\n  \"name\": \"C\",\n  \"description\": \" \",\n"
       "  \"requests\": []\n}"},
      {"full", full,
       R"({"id":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee","name":"C","description":"d","folders":[["A"],["A","B"]],)"
       R"("requests":[{"id":"11111111-2222-4333-8444-555555555555","name":"Ping","method":"GET",)"
       R"("url":"http://127.0.0.1/","params":[],"headers":[],"auth":{"type":"none"},)"
       R"("body":{"body_type":"none","raw":"","url_encoded":[],"multipart":[]}}]})",
       nullptr},
  };
  for (const auto& c : cases) {
    std::string out;
    CompactJsonWriter w(out);
    write_collection(c.c, w);
    EXPECT_EQ(out, c.compact) << c.name;
    EXPECT_EQ(json_to_compact_text(collection_to_json_value(c.c)), c.compact) << c.name;
    EXPECT_EQ(json_to_compact_text(collections_to_json({c.c})), "[" + std::string(c.compact) + "]") << c.name;
    const std::string pretty_text = collection_to_pretty_json(c.c);
    EXPECT_EQ(pretty_text, json_to_pretty_text(collection_to_json_value(c.c))) << c.name;
    EXPECT_EQ(pretty_text, collection_to_json_value(c.c).dump(2)) << c.name;
    EXPECT_EQ(Json::parse(pretty_text).dump(), c.compact) << c.name;
    if (c.pretty) {
      EXPECT_EQ(pretty_text, c.pretty) << c.name;
    }
  }
}

// append_blank_rows gives the bare request one blank param row and one blank extractor. The listed
// tree keeps both. The stored file keeps params as [] and drops the extractors key.
TEST(CollectionWriter, EditingFormInRepliesStoredFormInFiles) {
  Collection c;
  c.id = kId2;
  c.name = "C";
  ApiRequest r = bare_request();
  append_blank_rows(r);
  c.requests = {r};
  const Json listed = collections_to_json({c});
  EXPECT_EQ(listed[0]["requests"][0]["params"].size(), 1u);
  EXPECT_EQ(listed[0]["requests"][0]["extractors"].size(), 1u);
  const Json stored = Json::parse(collection_to_pretty_json(collection_without_blank_rows(c)));
  EXPECT_EQ(stored["requests"][0]["params"].size(), 0u);
  EXPECT_FALSE(stored["requests"][0].contains("extractors"));
}

TEST(EnvironmentWriter, Forms) {
  Environment e;
  e.id = kId1;
  e.name = "Local";
  e.variables = {EnvVar{true, "base", "http://x", false}, EnvVar{false, "token", "s3", true}};
  e.file_stem = "local";
  const char* want =
      R"({"id":"11111111-2222-4333-8444-555555555555","name":"Local","variables":[)"
      R"({"enabled":true,"key":"base","value":"http://x","secret":false},)"
      R"({"enabled":false,"key":"token","value":"s3","secret":true}]})";
  std::string out;
  CompactJsonWriter w(out);
  write_environment(e, w);
  EXPECT_EQ(out, want);
  EXPECT_EQ(json_to_compact_text(environment_to_json_value(e)), want);
  // The list form is each record's text joined by commas inside brackets.
  EXPECT_EQ(json_to_compact_text(environments_to_json({e, e})), "[" + std::string(want) + "," + want + "]");
  EXPECT_EQ(environment_to_pretty_json(e), json_to_pretty_text(environment_to_json_value(e)));
  EXPECT_EQ(Json::parse(environment_to_pretty_json(e)).dump(), want);

  // A default environment writes an empty name and [] for variables.
  Environment empty;
  empty.id = kId1;
  EXPECT_EQ(environment_to_pretty_json(empty),
            "{\n  \"id\": \"11111111-2222-4333-8444-555555555555\",\n  \"name\": \"\",\n  \"variables\": []\n}");
}

// active_env_id and collection_id are written as null when absent. An unsaved tab uses the
// defaults req_sub_tab "params" and resp_sub_tab "body".
TEST(WorkspaceWriter, Forms) {
  WorkspacePrefs none;
  SavedWorkspaceTab tab;
  tab.request = bare_request();
  tab.collection_id = kId2;
  tab.dirty = true;
  tab.req_sub_tab = "auth";
  tab.resp_sub_tab = "timing";
  SavedWorkspaceTab unsaved;
  unsaved.request = bare_request();
  WorkspacePrefs some;
  some.active_env_id = kId3;
  some.open_tabs = {tab, unsaved};
  some.active_tab_idx = 1;
  struct Case {
    const char* name;
    WorkspacePrefs p;
    std::string want;
  } cases[] = {
      {"empty", none, R"({"active_env_id":null,"open_tabs":[],"active_tab_idx":0})"},
      {"tabs", some,
       std::string(R"({"active_env_id":"00000000-0000-4000-8000-000000000003","open_tabs":[{"request":)") +
           kBareRequestCompact +
           R"(,"collection_id":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee","dirty":true,"req_sub_tab":"auth",)"
           R"("resp_sub_tab":"timing"},{"request":)" +
           kBareRequestCompact +
           R"(,"collection_id":null,"dirty":false,"req_sub_tab":"params","resp_sub_tab":"body"}],)"
           R"("active_tab_idx":1})"},
  };
  for (const auto& c : cases) {
    std::string out;
    CompactJsonWriter w(out);
    write_workspace_prefs(c.p, w);
    EXPECT_EQ(out, c.want) << c.name;
    const std::string pretty_text = workspace_prefs_to_pretty_json(c.p);
    EXPECT_EQ(Json::parse(pretty_text).dump(), c.want) << c.name;
  }
  EXPECT_EQ(workspace_prefs_to_pretty_json(none),
            "{\n  \"active_env_id\": null,\n  \"open_tabs\": [],\n  \"active_tab_idx\": 0\n}");
}

// The tree writers handle any value, not just records. A request written after a key in a pretty
// writer is indented as a member of the surrounding object.
TEST(JsonWriter, NestedLayoutAndValueTrees) {
  const Json tree = Json::parse(R"({"a":[],"b":{},"c":[1,-2,true,null,"x",{"d":[[]]}],"e":2.5})");
  EXPECT_EQ(json_to_compact_text(tree), tree.dump());
  EXPECT_EQ(json_to_pretty_text(tree), tree.dump(2));
  EXPECT_EQ(json_to_pretty_text(Json::array()), "[]");
  EXPECT_EQ(json_to_pretty_text(Json("s")), "\"s\"");

  // A request written inside an object of a pretty writer is indented as a member.
  std::string out;
  PrettyJsonWriter w(out);
  w.begin_object();
  w.key("ok");
  w.value_bool(true);
  w.key("request");
  write_api_request(bare_request(), w);
  w.end_object();
  Json expected = Json::object();
  expected["ok"] = true;
  expected["request"] = api_request_to_json_value(bare_request());
  EXPECT_EQ(out, expected.dump(2));
}

// At offset 0 with no nanos, the value form writes the instant with a Z suffix and no fraction.
TEST(HistoryWriter, ValueFormTimestampIsRfc3339Text) {
  HistoryEntry h;
  h.timestamp = LocalDateTime{k2024_03_05T14_07_09Z, 0, 0};
  EXPECT_EQ(history_to_json({h})[0]["timestamp"].dump(), R"("2024-03-05T14:07:09Z")");
}

}  // namespace
}  // namespace sorvel
