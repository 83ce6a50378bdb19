// The response record: sizes, header grouping, body views and the JSON form.
#include "http_client/response.hpp"

#include <gtest/gtest.h>

#include "model/json_write.hpp"

namespace sorvel {
namespace {

TEST(HumanSize, Table) {
  struct Case {
    std::uint64_t bytes;
    std::string want;
  } cases[] = {
      {0, "0 B"},           {1023, "1023 B"},           {1024, "1.00 KB"},         {1152, "1.12 KB"},
      {1536, "1.50 KB"},    {1048575, "1024.00 KB"},    {1048576, "1.00 MB"},      {1572864, "1.50 MB"},
      {5368709120, "5120.00 MB"},
  };
  for (const auto& c : cases) EXPECT_EQ(human_size_text(c.bytes), c.want) << c.bytes;
}

TEST(StatusReason, Table) {
  struct Case {
    std::uint16_t status;
    std::string_view want;
  } cases[] = {{200, "OK"}, {404, "Not Found"}, {500, "Internal Server Error"}, {418, "I'm a teapot"},
               {599, ""},   {299, ""},          {0, ""}};
  for (const auto& c : cases) EXPECT_EQ(status_reason(c.status), c.want) << c.status;
}

TEST(GroupResponseHeaders, Table) {
  using H = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string name;
    HeaderList received;
    H want;
  } cases[] = {
      {"set-cookie around date",
       {{"Set-Cookie", "a=1"}, {"Date", "Mon"}, {"set-cookie", "b=2"}},
       {{"set-cookie", "a=1"}, {"set-cookie", "b=2"}, {"date", "Mon"}}},
      {"non-ascii value", {{"X-Name", "caf\xc3\xa9"}, {"X-Tab", "a\tb"}}, {{"x-name", "<binary>"}, {"x-tab", "a\tb"}}},
      {"control byte", {{"X-C", std::string("a\x01", 2)}, {"X-Del", "\x7f"}}, {{"x-c", "<binary>"}, {"x-del", "<binary>"}}},
      {"empty", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(group_response_headers(c.received), c.want) << c.name;

  EXPECT_EQ(content_type_of({{"content-type", "a"}, {"content-type", "b"}}), "b");
  EXPECT_EQ(content_type_of({{"x", "a"}}), "");
}

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(AnalyseBody, Table) {
  const std::string big_json = "[" + std::string(kPrettyBodyLimit - 2, ' ') + "]";       // exactly the limit
  const std::string bigger_json = "[" + std::string(kPrettyBodyLimit - 1, ' ') + "]";    // one byte over
  const std::string big_text(300000, 'x');
  struct Case {
    std::string name;
    std::string body;
    std::string content_type;
    bool want_json;
    std::string want_pretty;  // "<raw>" means equal to body_raw
  } cases[] = {
      {"array sniffed", " [1,2]", "", true, "[\n  1,\n  2\n]"},
      {"object by type", "{\"b\":1,\"a\":[true,null]}", "application/json", true,
       "{\n  \"b\": 1,\n  \"a\": [\n    true,\n    null\n  ]\n}"},
      {"json type, plain words", "plain words", "application/json", false, "<raw>"},
      {"text", "hello", "text/plain", false, "<raw>"},
      {"broken json", "{\"a\":", "", false, "<raw>"},
      {"trailing garbage", "[1] x", "", false, "<raw>"},
      {"duplicate key keeps first place", "{\"a\":1,\"b\":2,\"a\":3}", "", true, "{\n  \"a\": 3,\n  \"b\": 2\n}"},
      {"big number", "[18446744073709551616, 1.5e300, -0.0, 10]", "", true,
       "[\n  18446744073709551616,\n  1.5e300,\n  -0.0,\n  10\n]"},  // numbers as the server wrote them
      {"depth 127", nested(127), "", true, ""},
      {"depth 128", nested(128), "", false, "<raw>"},
      {"at the limit", big_json, "", true, "[]"},
      {"over the limit, well-formed", bigger_json, "", true, ""},
      {"over the limit, broken", bigger_json + ",", "", false, ""},
      {"over the limit, depth 128", nested(128) + std::string(kPrettyBodyLimit, ' '), "", false, ""},
      {"over the limit, depth 127", nested(127) + std::string(kPrettyBodyLimit, ' '), "", true, ""},
      // A lone surrogate escape fails both checks; a pair passes both.
      {"lone surrogate", R"(["\ud800"])", "", false, "<raw>"},
      {"surrogate pair", R"(["\ud83d\ude00"])", "", true, "[\n  \"\xf0\x9f\x98\x80\"\n]"},
      {"over the limit, lone surrogate", R"(["\ud800"])" + std::string(kPrettyBodyLimit, ' '), "", false, ""},
      {"over the limit, lone trailing surrogate", R"(["\udc00"])" + std::string(kPrettyBodyLimit, ' '), "", false, ""},
      {"over the limit, surrogate pair", R"(["\ud83d\ude00"])" + std::string(kPrettyBodyLimit, ' '), "", true, ""},
      {"large text", big_text, "text/plain", false, ""},
      {"empty", "", "", false, ""},
  };
  for (const auto& c : cases) {
    BodyView v = analyse_body(c.body, c.content_type);
    EXPECT_EQ(v.body_raw, c.body) << c.name;
    EXPECT_EQ(v.is_json, c.want_json) << c.name;
    // Left to the caller, only a large candidate's check waits, and it gives the same answer.
    BodyView later = analyse_body(c.body, c.content_type, JsonCheck::later);
    EXPECT_EQ(later.body_pretty, v.body_pretty) << c.name;
    EXPECT_EQ(later.json_check_pending, c.name.starts_with("over the limit")) << c.name;
    EXPECT_EQ(later.json_check_pending ? pending_body_is_json(later.body_raw) : later.is_json, c.want_json) << c.name;
    if (later.json_check_pending) {
      EXPECT_FALSE(later.is_json) << c.name;
      JsonCheckInParts parts = pending_body_json_check(later.body_raw, 4);
      for (std::size_t k = 0; k < parts.parts(); ++k) parts.check_part(k);
      EXPECT_EQ(parts.is_one_value(), c.want_json) << c.name << " in parts";
    }
    if (c.name.starts_with("depth 127")) {
      EXPECT_FALSE(v.body_pretty.empty());
      continue;
    }
    EXPECT_EQ(v.body_pretty, c.want_pretty == "<raw>" ? v.body_raw : c.want_pretty) << c.name;
  }
}

TEST(AnalyseBody, LossyUtf8) {
  BodyView v = analyse_body(std::string("ok \xff\xfe end", 9), "text/plain");
  EXPECT_EQ(v.body_raw, "ok \xEF\xBF\xBD\xEF\xBF\xBD end");
  EXPECT_EQ(v.body_pretty, v.body_raw);
  BodyView j = analyse_body(std::string("[\"\xc3\"]", 5), "");
  EXPECT_TRUE(j.is_json);
  EXPECT_EQ(j.body_pretty, "[\n  \"\xEF\xBF\xBD\"\n]");
}

TEST(ResponseToJson, KeysTypesAndOrder) {
  ApiResponse r;
  r.status = 404;
  r.status_text = "Not Found";
  r.final_url = "http://127.0.0.1:1/x";
  r.duration_ms = 12;
  r.size_bytes = 1152;
  r.human_size = "1.12 KB";
  r.content_type = "text/plain";
  r.headers = {{"set-cookie", "a"}, {"set-cookie", "b"}};
  r.body_raw = "x";
  r.body_pretty = "x";
  r.timing.dns_ms = 1.5;
  r.timing.total_ms = 3;
  r.timing.http_version = "HTTP/1.1";
  r.timing.remote_addr = "127.0.0.1:1";
  r.timestamp = LocalDateTime{0, 5'000'000, 0};
  auto j = response_to_json(r);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "status_text", "final_url", "duration_ms", "size_bytes",
                                            "human_size", "content_type", "headers", "body_raw", "body_pretty",
                                            "is_json", "timing", "timestamp"}));
  std::vector<std::string> timing_keys;
  for (auto it = j["timing"].begin(); it != j["timing"].end(); ++it) timing_keys.push_back(it.key());
  EXPECT_EQ(timing_keys, (std::vector<std::string>{"dns_ms", "tcp_ms", "tls_ms", "ttfb_ms", "download_ms", "total_ms",
                                                   "connection_reused", "http_version", "remote_addr", "tls_secured",
                                                   "tls_cert_subject"}));
  EXPECT_EQ(json_to_compact_text(j["headers"]), "[[\"set-cookie\",\"a\"],[\"set-cookie\",\"b\"]]");
  EXPECT_EQ(json_to_compact_text(j["timing"]),
            "{\"dns_ms\":1.5,\"tcp_ms\":0.0,\"tls_ms\":0.0,\"ttfb_ms\":0.0,\"download_ms\":0.0,\"total_ms\":3.0,"
            "\"connection_reused\":false,\"http_version\":\"HTTP/1.1\",\"remote_addr\":\"127.0.0.1:1\","
            "\"tls_secured\":false,\"tls_cert_subject\":\"\"}");
  EXPECT_EQ(j["timestamp"], "1970-01-01T00:00:00.005Z");
  EXPECT_EQ(j["status"], 404);
  EXPECT_EQ(j["is_json"], false);
}

// The writer's text is the value form's, byte for byte, in both layouts:
// escapes, controls, bad UTF-8, big numbers and many headers included.
TEST(WriteResponseRecord, SameTextAsTheValueForm) {
  auto base = [] {
    ApiResponse r;
    r.status = 200;
    r.status_text = "OK";
    r.final_url = "http://127.0.0.1:1/a?b=\"c\"";
    r.duration_ms = 18446744073709551615ULL;
    r.size_bytes = 5;
    r.human_size = "5 B";
    r.content_type = "application/json";
    r.timing.dns_ms = 0.25;
    r.timing.ttfb_ms = 1234.56;
    r.timing.connection_reused = true;
    r.timing.tls_secured = true;
    r.timing.tls_cert_subject = "X.509 DER (9 bytes)";
    r.timestamp = LocalDateTime{1700000000, 123'000'000, 3600};
    return r;
  };
  struct Case {
    const char* name;
    std::string raw;
    std::string pretty;
    std::vector<std::pair<std::string, std::string>> headers;
  } cases[] = {
      {"empty", "", "", {}},
      {"plain", "hello", "hello", {{"x", "1"}}},
      {"json", "{\"a\":[1,2E+3,\"q\\\"\"]}", "{\n  \"a\": [\n    1,\n    2E+3,\n    \"q\\\"\"\n  ]\n}", {}},
      {"controls", std::string("a\x01\x1f\b\t\n\f\r\\\"z\0y", 13), "\t\t", {{"set-cookie", "a\"b"}, {"set-cookie", "c"}}},
      {"utf8", "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80", "\xE6\x97\xA5\xE6\x9C\xAC", {{"v", "\xC3\xA9"}}},
      {"bad utf8", "a\xC3(\xFF\"b", "\xE2\x82", {{"bad", "\xFF"}}},
      {"long runs", std::string(5000, 'x') + "\"" + std::string(70, '\n') + std::string(3000, 'y'),
       std::string(10000, '"'), {}},
  };
  for (const Case& c : cases) {
    ApiResponse r = base();
    r.body_raw = c.raw;
    r.body_pretty = c.pretty;
    r.headers = c.headers;
    const auto tree = response_to_json(r);
    std::string compact;
    CompactJsonWriter cw(compact);
    write_response_record(r, cw);
    EXPECT_EQ(compact, json_to_compact_text(tree)) << c.name;
    std::string pretty;
    PrettyJsonWriter pw(pretty);
    write_response_record(r, pw);
    EXPECT_EQ(pretty, json_to_pretty_text(tree)) << c.name;
  }
}

// A string written after others lands after them, whatever room the buffer
// had: the escapes are sized before the copy.
TEST(WriteResponseRecord, EscapesAppendAfterEarlierText) {
  for (std::size_t room : {0, 1, 64, 100000}) {
    std::string out;
    out.reserve(room);
    CompactJsonWriter w(out);
    w.begin_array();
    w.value_string("a\"b");
    w.value_string(std::string(300, '\\'));
    w.value_string("\x02");
    w.end_array();
    EXPECT_EQ(out, "[\"a\\\"b\",\"" + std::string(600, '\\') + "\",\"\\u0002\"]") << room;
  }
}

}  // namespace
}  // namespace sorvel

