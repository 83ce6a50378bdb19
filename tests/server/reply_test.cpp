/*
 * Checks the reply-formatting helpers and the head gate against tables of cases: reason phrases,
 * the exact bytes of a response head, compact JSON text, the decision taken after a parsed request
 * head, and token comparison. Each table pairs an input with the exact output expected. Each loop
 * streams the case's status, name or given text, so a failure shows which row broke. The gate
 * cases run parse_request_head and then decide_after_head on one fixed set of limits, so their
 * outcomes show the order in which the gate applies its checks.
 */
#include <gtest/gtest.h>

#include "model/json_write.hpp"
#include "server/gate.hpp"
#include "server/reply.hpp"

namespace sorvel {
namespace {

TEST(ReasonPhrase, Table) {
  // Only the five listed statuses have a phrase of their own. Every other value falls back to
  // Server Error, including valid HTTP codes such as 201 and 302 and the extremes 0 and 65535.
  const std::pair<std::uint16_t, std::string_view> cases[] = {
      {200, "OK"},           {204, "No Content"},   {400, "Bad Request"}, {403, "Forbidden"},
      {404, "Not Found"},    {500, "Server Error"}, {201, "Server Error"}, {302, "Server Error"},
      {0, "Server Error"},   {65535, "Server Error"},
  };
  for (const auto& [status, reason] : cases) EXPECT_EQ(reason_phrase(status), reason) << status;
}

struct HeadCase {
  std::uint16_t status;
  std::string content_type;
  std::size_t length;
  std::string extra;
  std::string expected;
};

TEST(FormatResponseHead, ExactBytes) {
  // The head is always the status line, then Content-Type, Content-Length, Cache-Control no-store
  // and Connection close, in that order. Extra text goes after Connection and before the blank
  // line, so extra must carry its own trailing CRLF. The length 1234567 shows plain decimal with
  // no grouping.
  const HeadCase cases[] = {
      {200, "application/json; charset=utf-8", 11, "",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: 11\r\n"
       "Cache-Control: no-store\r\nConnection: close\r\n\r\n"},
      {204, "text/plain", 0, "",
       "HTTP/1.1 204 No Content\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"
       "Cache-Control: no-store\r\nConnection: close\r\n\r\n"},
      {500, "application/json; charset=utf-8", 1234567, "",
       "HTTP/1.1 500 Server Error\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: 1234567\r\n"
       "Cache-Control: no-store\r\nConnection: close\r\n\r\n"},
      {200, "text/html; charset=utf-8", 3, "X-A: b\r\n",
       "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 3\r\n"
       "Cache-Control: no-store\r\nConnection: close\r\nX-A: b\r\n\r\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_response_head(c.status, c.content_type, c.length, c.extra), c.expected) << c.status;
}

struct JsonCase {
  nlohmann::ordered_json value;
  std::string text;
};

// Text that is not UTF-8 is written with U+FFFD, as in the data files, so a
// reply is never lost; integers wider than 64 bits keep every digit.
TEST(CompactJson, KeepsKeyOrderAndWritesEveryValue) {
  nlohmann::ordered_json ordered;
  ordered["z"] = 1;
  ordered["a"] = nlohmann::ordered_json::array({true, nullptr, "x y"});
  ordered["m"] = "tab\there \"q\" \x01 é /";
  // A lone 0xFF byte is expected as the replacement character. A value of 1.0 keeps its decimal
  // point. The largest unsigned 128-bit value, made by converting -1, must come out as all 39
  // digits rather than a rounded floating value.
  const JsonCase cases[] = {
      {ordered, R"({"z":1,"a":[true,null,"x y"],"m":"tab\there \"q\" \u0001 é /"})"},
      {nlohmann::ordered_json{{"error", "Forbidden"}}, R"({"error":"Forbidden"})"},
      {nlohmann::ordered_json("\xFF"), "\"\xEF\xBF\xBD\""},
      {nlohmann::ordered_json{{"d", 1.0}}, R"({"d":1.0})"},
      {nlohmann::ordered_json{{"ms", big_uint_to_json(static_cast<unsigned __int128>(-1))}},
       R"({"ms":340282366920938463463374607431768211455})"},
  };
  for (const auto& c : cases) EXPECT_EQ(compact_json(c.value), c.text);
}

constexpr std::string_view token = "3f2b8c1e-9a4d-4e7b-8c2a-1d5e6f7a8b9c";

struct GateCase {
  const char* name;
  std::string head;
  HeadDecision decision;
};

TEST(DecideAfterHead, OrderOfDecisions) {
  // t and h each begin with CRLF, so a case reads as its request line followed by the headers it
  // needs. The port in h matches the 4321 passed to decide_after_head below.
  const std::string t = "\r\nX-Zembralion-Token: " + std::string(token);
  const std::string h = "\r\nHost: 127.0.0.1:4321";
  // Host is checked first: a foreign name, a missing port or another port is forbidden, and
  // localhost in any case is accepted. A second Host line, even an identical one, is a bad
  // request, and so is HTTP/1.1 without Host. Content-Length values that disagree or do not parse
  // are a bad request even without a token, while one value repeated with padding is accepted.
  const GateCase cases[] = {
      {"page", "GET / HTTP/1.1" + h, HeadDecision::serve_page},
      {"page with query", "GET /?x=1 HTTP/1.1" + h, HeadDecision::serve_page},
      {"page with own host", "GET / HTTP/1.1\r\nHost: 127.0.0.1:4321", HeadDecision::serve_page},
      {"page with localhost any case", "GET / HTTP/1.1\r\nHost: LocalHost:4321", HeadDecision::serve_page},
      {"page with foreign host", "GET / HTTP/1.1\r\nHost: evil.test:4321", HeadDecision::forbidden},
      {"page with host lacking port", "GET / HTTP/1.1\r\nHost: 127.0.0.1", HeadDecision::forbidden},
      {"page with other port", "GET / HTTP/1.1\r\nHost: 127.0.0.1:80", HeadDecision::forbidden},
      {"second host foreign", "GET / HTTP/1.1\r\nHost: 127.0.0.1:4321\r\nHost: a.test", HeadDecision::bad_request},
      {"own host twice", "GET / HTTP/1.1\r\nHost: 127.0.0.1:4321\r\nHost: 127.0.0.1:4321", HeadDecision::bad_request},
      {"HTTP/1.1 without host", "GET / HTTP/1.1", HeadDecision::bad_request},
      {"HTTP/1.1 route without host", "POST /rpc/send HTTP/1.1" + t, HeadDecision::bad_request},
      {"HTTP/1.0 without host", "GET / HTTP/1.0", HeadDecision::serve_page},
      {"no version, no host", "GET /", HeadDecision::serve_page},
      {"lengths that disagree", "POST /rpc/send HTTP/1.1" + h + "\r\nContent-Length: 3\r\nContent-Length: 9" + t,
       HeadDecision::bad_request},
      {"lengths that disagree, no token", "POST /rpc/send HTTP/1.1" + h + "\r\nContent-Length: 3\r\ncontent-length: 4",
       HeadDecision::bad_request},
      {"a number and a word", "POST /rpc/send HTTP/1.1" + h + "\r\nContent-Length: 3\r\nContent-Length: x" + t,
       HeadDecision::bad_request},
      {"one length twice", "POST /rpc/send HTTP/1.1" + h + "\r\nContent-Length: 3\r\nContent-Length:  3 " + t,
       HeadDecision::read_body},
      {"page with foreign origin", "GET / HTTP/1.1" + h + "\r\nOrigin: http://evil.test", HeadDecision::serve_page},
      {"page path prefix is not page", "GET /x HTTP/1.1" + h, HeadDecision::forbidden},
      {"POST to page", "POST / HTTP/1.1" + h, HeadDecision::forbidden},
      {"lower-case get", "get / HTTP/1.1" + h, HeadDecision::forbidden},
      {"favicon GET", "GET /favicon.ico HTTP/1.1" + h, HeadDecision::serve_favicon},
      {"favicon POST", "POST /favicon.ico HTTP/1.1" + h, HeadDecision::serve_favicon},
      {"favicon foreign host", "GET /favicon.ico HTTP/1.1\r\nHost: a.test", HeadDecision::forbidden},
      {"route no token", "GET /rpc/bootstrap HTTP/1.1" + h, HeadDecision::forbidden},
      {"unknown path no token", "GET /nope HTTP/1.1" + h, HeadDecision::forbidden},
      {"route with token", "GET /rpc/bootstrap HTTP/1.1" + h + t, HeadDecision::read_body},
      {"unknown path with token", "GET /nope HTTP/1.1" + h + t, HeadDecision::read_body},
      {"token other case", "GET /rpc/bootstrap HTTP/1.1" + h + "\r\nX-Zembralion-Token: 3F2B8C1E-9A4D-4E7B-8C2A-1D5E6F7A8B9C",
       HeadDecision::forbidden},
      {"token prefix", "GET /rpc/bootstrap HTTP/1.1" + h + "\r\nX-Zembralion-Token: 3f2b8c1e", HeadDecision::forbidden},
      {"token empty", "GET /rpc/bootstrap HTTP/1.1" + h + "\r\nX-Zembralion-Token: ", HeadDecision::forbidden},
      {"own origin", "POST /rpc/send HTTP/1.1" + h + "\r\nOrigin: http://localhost:4321" + t, HeadDecision::read_body},
      {"foreign origin", "POST /rpc/send HTTP/1.1" + h + "\r\nOrigin: http://evil.test" + t, HeadDecision::forbidden},
      {"null origin", "POST /rpc/send HTTP/1.1" + h + "\r\nOrigin: null" + t, HeadDecision::forbidden},
      {"https own origin", "POST /rpc/send HTTP/1.1" + h + "\r\nOrigin: https://127.0.0.1:4321" + t, HeadDecision::forbidden},
      {"origin outside rpc", "POST /other HTTP/1.1" + h + "\r\nOrigin: http://evil.test" + t, HeadDecision::read_body},
      {"body at limit", "POST /rpc/send HTTP/1.1" + h + "\r\nContent-Length: 1000" + t, HeadDecision::read_body},
      {"body over limit", "POST /rpc/send HTTP/1.1" + h + "\r\nContent-Length: 1001" + t, HeadDecision::body_too_large},
      {"body over limit, no token", "POST /rpc/send HTTP/1.1" + h + "\r\nContent-Length: 1001", HeadDecision::forbidden},
      {"page ignores body size", "GET / HTTP/1.1" + h + "\r\nContent-Length: 99999", HeadDecision::serve_page},
  };
  // The brace list gives port 4321, the token and a body limit of 1000. A length of exactly 1000
  // is read but 1001 is too large, so the limit is inclusive. An oversized body without a token is
  // forbidden, which puts the token check before the size check. Origin is checked only under
  // /rpc/ and must be http with an own host. Pages ignore both token and size, and any path with a
  // valid token is read.
  for (const auto& c : cases) {
    EXPECT_EQ(decide_after_head(parse_request_head(c.head), {4321, token, 1000}), c.decision) << c.name;
  }
}

// The comparison is exact and case-sensitive: a prefix, an extension, an empty string or the
// upper-case form all fail.
TEST(TokenMatches, Table) {
  const std::tuple<std::string, std::string, bool> cases[] = {
      {"abc", "abc", true}, {"abd", "abc", false}, {"ab", "abc", false}, {"abcd", "abc", false},
      {"", "abc", false},   {"ABC", "abc", false},
  };
  for (const auto& [given, expected, match] : cases) EXPECT_EQ(token_matches(given, expected), match) << given;
}

}  // namespace
}  // namespace sorvel
