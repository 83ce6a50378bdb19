#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>
#include <future>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "server/reply.hpp"
#include "rpc_test_server.hpp"
#include "support/forked_child.hpp"

namespace sorvel {
namespace {

using test::round_trip;
using test::RawClient;
using test::RpcTestServer;
using test::test_token;

// Builds the expected bytes of a one-shot reply: the formatted head, whose Content-Length comes
// from body.size(), followed by the body itself.
std::string reply_bytes(std::uint16_t status, std::string_view content_type, std::string_view body,
                        std::string_view extra = {}) {
  return format_response_head(status, content_type, body.size(), extra) + std::string(body);
}

std::string json_reply(std::uint16_t status, std::string_view body) { return reply_bytes(status, json_content_type, body); }

// These three headers follow Connection close on the page reply. All the expected replies below
// are compared byte for byte, so any change in header order or error wording on the server must be
// matched here.
const std::string page_headers =
    "X-Frame-Options: DENY\r\nContent-Security-Policy: frame-ancestors 'none'\r\nX-Content-Type-Options: nosniff\r\n";
const std::string page_reply = reply_bytes(200, html_content_type, "<p>page</p>", page_headers);
const std::string forbidden = json_reply(403, R"({"ok":false,"error":"Forbidden"})");
const std::string not_found = json_reply(404, R"({"ok":false,"error":"Not Found"})");
// The favicon is answered 204 with an empty text/plain body. Both body-size refusals and malformed
// heads use status 400, told apart only by their error text.
const std::string favicon = reply_bytes(204, "text/plain", "");
const std::string too_large = json_reply(400, R"({"ok":false,"error":"Request body too large"})");
const std::string bad_request = json_reply(400, R"({"ok":false,"error":"Bad Request"})");
// Ends with its own CRLF, so it can be spliced between other header lines or placed just before
// the blank line.
const std::string token_line = "X-Zembralion-Token: " + std::string(test_token) + "\r\n";


struct ExchangeCase {
  const char* name;
  std::string request;  // "{HOST}" is replaced by the server's own host:port
  std::string reply;
};

// Replaces each six-character {HOST} marker with host, searching again from the start after every
// replacement.
std::string with_host(std::string text, const std::string& host) {
  for (std::size_t at; (at = text.find("{HOST}")) != std::string::npos;) text.replace(at, 6, host);
  return text;
}

// Stands in for the real routes, so that these tests do not depend on the
// route table: GET /rpc/bootstrap and POST /rpc/send are routes, this answers.
boost::asio::awaitable<void> routed_handler(const std::shared_ptr<AppState>&, const RequestHead& head,
                                            RpcStream& stream) {
  // The reply names the path that reached the handler, so a case's expected reply proves which
  // route ran.
  nlohmann::ordered_json value;
  value["routed"] = head.path;
  co_await write_json_reply(stream, 200, value);
}

// Method and path must both match exactly. A query string, a trailing slash or another method
// yields nullptr, which the cases below expect to be answered 404 once the token is valid.
RouteHandler routed_router(std::string_view method, std::string_view path) {
  const bool route = (method == "GET" && path == "/rpc/bootstrap") || (method == "POST" && path == "/rpc/send");
  return route ? routed_handler : nullptr;
}

// The path is pasted into the JSON text without escaping, so this matches only paths that hold no
// character JSON would escape.
std::string routed(std::string_view path) { return json_reply(200, R"({"routed":")" + std::string(path) + R"("})"); }

// One server answers all cases in turn, each on a fresh connection. A request with a token to a
// path the router lacks gets 404. Without a token the same request gets 403, even on /rpc/send/
// which is no route either, so refusal by the gate comes before lookup in the router.
TEST(RpcServer, OrderOfDecisions) {
  ServerOptions options;
  options.router = routed_router;
  RpcTestServer server(options);
  // The token header name matches in any case, and its value is trimmed of spaces and tabs but
  // compared case-sensitively. When the token appears twice, only the last line counts.
  // Content-Length 67108865 and 2^64-1 are both answered as too large without the body being read,
  // but only once the token has passed.
  const ExchangeCase cases[] = {
      {"page", "GET / HTTP/1.1\r\nHost: {HOST}\r\n\r\n", page_reply},
      {"page with query, no token", "GET /?x=1 HTTP/1.1\r\nHost: " + server.host() + "\r\n\r\n", page_reply},
      {"page, localhost host", "GET / HTTP/1.1\r\nHost: localhost:" + std::to_string(server.port()) + "\r\n\r\n",
       page_reply},
      {"POST to page without token", "POST / HTTP/1.1\r\nHost: " + server.host() + "\r\n\r\n", forbidden},
      {"favicon GET", "GET /favicon.ico HTTP/1.1\r\nHost: " + server.host() + "\r\n\r\n", favicon},
      {"favicon POST", "POST /favicon.ico HTTP/1.1\r\nHost: " + server.host() + "\r\nContent-Length: 3\r\n\r\nabc", favicon},
      {"unknown rpc path, no token", "GET /rpc/nope HTTP/1.1\r\nHost: " + server.host() + "\r\n\r\n", forbidden},
      {"unknown rpc path, token", "GET /rpc/nope HTTP/1.1\r\nHost: " + server.host() + "\r\n" + token_line + "\r\n", not_found},
      {"unknown other path, token", "GET /nope HTTP/1.1\r\nHost: " + server.host() + "\r\n" + token_line + "\r\n", not_found},
      {"route, wrong method GET", "GET /rpc/send HTTP/1.1\r\nHost: " + server.host() + "\r\n" + token_line + "\r\n", not_found},
      {"route, wrong method POST", "POST /rpc/bootstrap HTTP/1.1\r\nHost: " + server.host() + "\r\n" + token_line + "\r\n", not_found},
      {"route with query", "POST /rpc/send?x=1 HTTP/1.1\r\nHost: " + server.host() + "\r\n" + token_line + "\r\n", not_found},
      {"route with trailing slash", "POST /rpc/send/ HTTP/1.1\r\nHost: " + server.host() + "\r\n" + token_line + "\r\n", not_found},
      {"other method", "PUT /rpc/send HTTP/1.1\r\nHost: " + server.host() + "\r\n" + token_line + "\r\n", not_found},
      {"route", "GET /rpc/bootstrap HTTP/1.1\r\nHost: {HOST}\r\n" + token_line + "\r\n",
       routed("/rpc/bootstrap")},
      {"token name in other case", "POST /rpc/send HTTP/1.1\r\nHost: " + server.host() + "\r\nx-ZEMBRALION-token: " + std::string(test_token) +
                                       "\r\nContent-Length: 2\r\n\r\n{}",
       routed("/rpc/send")},
      {"token value padded", "POST /rpc/send HTTP/1.1\r\nHost: " + server.host() + "\r\nX-Zembralion-Token: \t" + std::string(test_token) + "  \r\n\r\n",
       routed("/rpc/send")},
      {"token value in upper case", "GET /rpc/bootstrap HTTP/1.1\r\nHost: " + server.host() + "\r\nX-Zembralion-Token: 3F2B8C1E-9A4D-4E7B-8C2A-1D5E6F7A8B9C\r\n\r\n",
       forbidden},
      {"token twice, last right", "GET /rpc/bootstrap HTTP/1.1\r\nHost: " + server.host() + "\r\nX-Zembralion-Token: x\r\n" + token_line + "\r\n",
       routed("/rpc/bootstrap")},
      {"token twice, last wrong", "GET /rpc/bootstrap HTTP/1.1\r\nHost: " + server.host() + "\r\n" + token_line + "X-Zembralion-Token: x\r\n\r\n",
       forbidden},
      {"403 comes before 404", "GET /rpc/send/ HTTP/1.1\r\nHost: " + server.host() + "\r\n\r\n", forbidden},
      {"foreign host on page", "GET / HTTP/1.1\r\nHost: rebound.example:80\r\n\r\n", forbidden},
      {"foreign host on route", "GET /rpc/bootstrap HTTP/1.1\r\nHost: evil.test\r\n" + token_line + "\r\n", forbidden},
      {"foreign host on favicon", "GET /favicon.ico HTTP/1.1\r\nHost: evil.test\r\n\r\n", forbidden},
      {"own origin", "GET /rpc/bootstrap HTTP/1.1\r\nHost: {HOST}\r\nOrigin: http://{HOST}\r\n" + token_line + "\r\n",
       routed("/rpc/bootstrap")},
      {"foreign origin", "GET /rpc/bootstrap HTTP/1.1\r\nHost: " + server.host() + "\r\nOrigin: http://evil.test\r\n" + token_line + "\r\n", forbidden},
      {"oversized body refused unread",
       "POST /rpc/send HTTP/1.1\r\nHost: " + server.host() + "\r\nContent-Length: 67108865\r\n" + token_line + "\r\n", too_large},
      {"huge body refused", "POST /rpc/send HTTP/1.1\r\nHost: " + server.host() + "\r\nContent-Length: 18446744073709551615\r\n" + token_line + "\r\n",
       too_large},
      {"oversized body without token", "POST /rpc/send HTTP/1.1\r\nHost: " + server.host() + "\r\nContent-Length: 67108865\r\n\r\n", forbidden},
      // A head whose framing cannot be trusted is refused before anything else.
      {"lengths that disagree", "POST /rpc/send HTTP/1.1\r\nHost: {HOST}\r\nContent-Length: 2\r\n" + token_line +
                                    "Content-Length: 30\r\n\r\n{}",
       bad_request},
      {"one length twice", "POST /rpc/send HTTP/1.1\r\nHost: {HOST}\r\nContent-Length: 2\r\n" + token_line +
                               "Content-Length: 2\r\n\r\n{}",
       routed("/rpc/send")},
      {"HTTP/1.1 without Host", "GET / HTTP/1.1\r\n\r\n", bad_request},
      {"HTTP/1.1 route without Host", "GET /rpc/bootstrap HTTP/1.1\r\n" + token_line + "\r\n", bad_request},
      {"HTTP/1.0 without Host", "GET / HTTP/1.0\r\n\r\n", page_reply},
  };
  // Markers are filled in here because the port is known only after the server starts. Cases that
  // already concatenate server.host() pass through unchanged.
  for (const auto& c : cases) {
    EXPECT_EQ(round_trip(server.port(), with_host(c.request, server.host())), c.reply) << c.name;
  }
}

// Echoes what the server read, so that the body rules can be observed.
boost::asio::awaitable<void> echo_handler(const std::shared_ptr<AppState>&, const RequestHead& head, RpcStream& stream) {
  // content_length is the value the server parsed, not the count of bytes read. After a half-close
  // it can show 100 against a three-byte body.
  nlohmann::ordered_json value;
  value["method"] = head.method;
  value["path"] = head.path;
  value["content_length"] = head.content_length;
  value["body"] = head.body;
  co_await write_json_reply(stream, 200, value);
}

// Every method and path counts as a route here, so every request with a valid token reaches
// echo_handler.
RouteHandler echo_router(std::string_view, std::string_view) { return echo_handler; }

struct BodyCase {
  const char* name;
  std::vector<std::string> pieces;
  bool half_close;
  std::string reply_body;
};

TEST(RpcServer, ReadsTheBody) {
  ServerOptions options;
  options.router = echo_router;
  RpcTestServer server(options);
  // The head has no blank line yet, so each case adds its own Content-Length, or none, and then
  // the CRLF that ends the head.
  const std::string head = "POST /rpc/x HTTP/1.1\r\nHost: " + server.host() + "\r\n" + token_line;
  // A length that is not plain digits is taken as 0 and no body is read. This covers a word, a
  // leading plus, and a value beyond 64 bits such as the twenty nines. Bytes past the length are
  // ignored. A half-close before the length is reached hands the handler what had arrived.
  const BodyCase cases[] = {
      {"exact body", {head + "Content-Length: 5\r\n\r\nhello"}, false,
       R"({"method":"POST","path":"/rpc/x","content_length":5,"body":"hello"})"},
      {"bytes beyond the length ignored", {head + "Content-Length: 2\r\n\r\nhello"}, false,
       R"({"method":"POST","path":"/rpc/x","content_length":2,"body":"he"})"},
      {"length that does not parse", {head + "Content-Length: abc\r\n\r\nhello"}, false,
       R"({"method":"POST","path":"/rpc/x","content_length":0,"body":""})"},
      {"length with a plus sign", {head + "Content-Length: +5\r\n\r\nhello"}, false,
       R"({"method":"POST","path":"/rpc/x","content_length":0,"body":""})"},
      {"length beyond 64 bits", {head + "Content-Length: 99999999999999999999\r\n\r\nhello"}, false,
       R"({"method":"POST","path":"/rpc/x","content_length":0,"body":""})"},
      {"short body, then half-close", {head + "Content-Length: 100\r\n\r\nabc"}, true,
       R"({"method":"POST","path":"/rpc/x","content_length":100,"body":"abc"})"},
      {"body in pieces", {head + "Content-Length: 6\r\n\r\nab", "cd", "ef"}, false,
       R"({"method":"POST","path":"/rpc/x","content_length":6,"body":"abcdef"})"},
      {"no length, half-close", {head + "\r\nignored"}, true,
       R"({"method":"POST","path":"/rpc/x","content_length":0,"body":""})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(round_trip(server.port(), c.pieces, c.half_close), json_reply(200, c.reply_body)) << c.name;
  }
}

TEST(RpcServer, HeadInOneBytePieces) {
  ServerOptions options;
  options.router = echo_router;
  RpcTestServer server(options);
  // Each byte goes out as its own write, with the client's TCP_NODELAY set, so the server must
  // join a head split at every position, including between CR and LF.
  const std::string request = "POST /rpc/y HTTP/1.1\r\nHost: " + server.host() + "\r\n" + token_line + "Content-Length: 3\r\n\r\nxyz";
  std::vector<std::string> pieces;
  for (char c : request) pieces.emplace_back(1, c);
  EXPECT_EQ(round_trip(server.port(), pieces),
            json_reply(200, R"({"method":"POST","path":"/rpc/y","content_length":3,"body":"xyz"})"));
  std::vector<std::string> page_pieces;
  for (char c : std::string("GET / HTTP/1.1\r\nHost: " + server.host() + "\r\n\r\n")) page_pieces.emplace_back(1, c);
  EXPECT_EQ(round_trip(server.port(), page_pieces), page_reply);
}

TEST(RpcServer, LargeBodyIsReadWhole) {
  ServerOptions options;
  options.router = echo_router;
  RpcTestServer server(options);
  // The echo must hold all 3,000,000 bytes, so the server keeps reading across many socket reads
  // until Content-Length is met. Since the body is read rather than refused, this size is within
  // the default limit.
  std::string body(3'000'000, 'b');
  std::string reply = round_trip(server.port(), "POST /rpc/z HTTP/1.1\r\nHost: " + server.host() + "\r\n" + token_line + "Content-Length: " +
                                                  std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_EQ(reply, json_reply(200, R"({"method":"POST","path":"/rpc/z","content_length":3000000,"body":")" + body +
                                       R"("})"));
}

struct SilentCase {
  const char* name;
  std::vector<std::string> pieces;
  bool half_close;
};

TEST(RpcServer, DropsWithoutReply) {
  ServerOptions options;
  // A 300 ms head limit ends the stalled cases quickly. Each case expects a close with no byte
  // sent, whether the client half-closed, sent nothing, stopped mid-head, or sent a head of over
  // two million bytes.
  options.head_timeout = std::chrono::milliseconds(300);
  RpcTestServer server(options);
  const SilentCase cases[] = {
      {"closed before the head ends", {"GET / HTTP/1.1\r\nHost: " + server.host() + "\r\n"}, true},
      {"closed at once", {}, true},
      {"idle connection", {}, false},
      {"head never finished", {"GET / HTTP/1.1\r\nHost: x"}, false},
      {"head over the limit", {"GET / HTTP/1.1\r\nHost: " + server.host() + "\r\nX: " + std::string(2'100'000, 'a')}, false},
  };
  for (const auto& c : cases) {
    RawClient client(server.port());
    for (const auto& piece : c.pieces) client.send(piece);
    if (c.half_close) client.half_close();
    // closed_silently returns as soon as the server closes, so the 20-second bound is only a
    // ceiling and a passing case takes about the head limit.
    EXPECT_TRUE(client.closed_silently(std::chrono::seconds(20))) << c.name;
  }
}

// The body gets the head's time limit afresh once the head is in: a body that
// comes in time is read, one that never comes does not hold the connection.
TEST(RpcServer, BodyHasItsOwnTimeLimit) {
  ServerOptions options;
  // The head ends 900 ms after it starts, and the body comes 900 ms later. That is 1800 ms from
  // the start, past a single 1500 ms limit, but 900 ms from the head's end, within a fresh one.
  // The reply therefore shows that the body's clock restarts.
  options.head_timeout = std::chrono::milliseconds(1500);
  options.router = echo_router;
  RpcTestServer server(options);
  RawClient in_time(server.port());
  in_time.send("POST /rpc/x HTTP/1.1\r\nHost: " + server.host() + "\r\n" + token_line);
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  in_time.send("Content-Length: 2\r\n\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  in_time.send("ok");
  EXPECT_EQ(in_time.read_all(), json_reply(200, R"({"method":"POST","path":"/rpc/x","content_length":2,"body":"ok"})"));

  RawClient never(server.port());
  // Only three of the ten body bytes arrive, so the server is expected to close without a reply
  // once the body's limit runs out.
  never.send("POST /rpc/x HTTP/1.1\r\nHost: " + server.host() + "\r\n" + token_line + "Content-Length: 10\r\n\r\nabc");
  EXPECT_TRUE(never.closed_silently(std::chrono::seconds(20)));
}

// A continuation line could smuggle text past the Host and Origin checks.
TEST(RpcServer, FoldedHeaderLinesAreRefused) {
  ServerOptions options;
  options.router = echo_router;
  RpcTestServer server(options);
  // Each head holds a line that begins with a space or a tab, continuing the line before it. All
  // three are expected to get 400: a folded Host value, a fold inside an RPC head that carries a
  // token, and a Host line that is itself indented.
  const std::string cases[] = {
      "GET / HTTP/1.1\r\nHost: {HOST}\r\n evil.example\r\n\r\n",
      "POST /rpc/x HTTP/1.1\r\nHost: " + server.host() + "\r\n" + token_line + "X-A: 1\r\n\tmore\r\n\r\n",
      "GET / HTTP/1.1\r\n Host: {HOST}\r\n\r\n",
  };
  for (const auto& c : cases) EXPECT_EQ(round_trip(server.port(), with_host(c, server.host())), bad_request) << c;
}

// Large bodies share one budget: past it the next large one waits for its
// share instead of being refused, a small page call still passes, and the
// waiting one is answered once the share comes back.
TEST(RpcServer, LargeBodyWaitsForTheBudget) {
  ServerOptions options;
  options.router = echo_router;
  // The budget is 1 << 20 = 1048576 bytes, and each large body is 700 << 10 = 716800 bytes. One
  // large body fits, but two (1433600 bytes) do not.
  options.max_body_bytes_in_flight = 1 << 20;
  RpcTestServer server(options);
  const std::string head = "POST /rpc/x HTTP/1.1\r\nHost: " + server.host() + "\r\n" + token_line;
  const std::size_t large = 700 << 10;
  RawClient holding(server.port());
  // holding sends its head and only three body bytes, so its share stays taken while its body is
  // incomplete. The 200 ms pause lets that happen before the next connection arrives.
  holding.send(head + "Content-Length: " + std::to_string(large) + "\r\n\r\nabc");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  RawClient waiting(server.port());
  waiting.send(head + "Content-Length: " + std::to_string(large) + "\r\n\r\n" + std::string(large, 'w'));
  // waiting has sent its whole body yet gets no reply within 300 ms. The two-byte call below is
  // answered at once, so a small body does not queue behind the budget.
  EXPECT_FALSE(waiting.read_all(std::chrono::milliseconds(300))) << "answered before its share came";
  EXPECT_EQ(round_trip(server.port(), head + "Content-Length: 2\r\n\r\nok"),
            json_reply(200, R"({"method":"POST","path":"/rpc/x","content_length":2,"body":"ok"})"));

  // Finishing holding's body lets it be answered and give back its share, after which waiting
  // proceeds. waiting's reply must contain a run of its own w bytes, which shows its body was read
  // in full.
  holding.send(std::string(large - 3, 'x'));
  auto reply = holding.read_all();
  ASSERT_TRUE(reply);
  EXPECT_NE(reply->find("HTTP/1.1 200 OK"), std::string::npos);
  reply = waiting.read_all();
  ASSERT_TRUE(reply);
  EXPECT_NE(reply->find("HTTP/1.1 200 OK"), std::string::npos);
  EXPECT_NE(reply->find(std::string(1000, 'w')), std::string::npos);
}

// What the handlers below hold of the budget at once, at most.
std::atomic<std::uint64_t> held_bytes{0};
// Raised by compare-and-swap in holding_handler to the highest held_bytes seen. The test that
// checks it sets both counters to zero first.
std::atomic<std::uint64_t> most_held_bytes{0};

// Holds its body for a moment, as a send to a slow server would ("/slow":
// for two seconds), then answers with its length.
boost::asio::awaitable<void> holding_handler(const std::shared_ptr<AppState>&, const RequestHead& head,
                                             RpcStream& stream) {
  // The += returns the new total, so now includes this handler's own body. The loop raises
  // most_held_bytes to now unless a larger value is already stored, and each failed
  // compare_exchange_weak reloads most.
  const std::uint64_t now = held_bytes += head.body.size();
  for (std::uint64_t most = most_held_bytes; now > most && !most_held_bytes.compare_exchange_weak(most, now);) {
  }
  // The timer runs on the stream's executor, so the pause suspends this coroutine without blocking
  // a worker, and the body counts as held until the pause ends.
  boost::asio::steady_timer pause(stream.get_executor(), std::chrono::milliseconds(head.path == "/slow" ? 2000 : 50));
  co_await pause.async_wait(boost::asio::use_awaitable);
  // Subtracted before the reply is written, so a handler that is only sending its answer no longer
  // counts toward held_bytes.
  held_bytes -= head.body.size();
  nlohmann::ordered_json value;
  value["length"] = head.body.size();
  co_await write_json_reply(stream, 200, value);
}

RouteHandler holding_router(std::string_view, std::string_view) { return holding_handler; }

// Eight large bodies at once against a budget for one: all are answered, one
// after the other, and never more than the budget is held.
TEST(RpcServer, ManyLargeBodiesAtOnceAreAllAnsweredWithinTheBudget) {
  ServerOptions options;
  options.router = holding_router;
  options.max_body_bytes_in_flight = 1 << 20;
  RpcTestServer server(options);
  held_bytes = 0;
  most_held_bytes = 0;
  // Eight bodies of 716800 bytes against a 1048576-byte budget means only one fits at a time. A
  // peak above zero shows the handler ran, and a peak no greater than the budget shows the limit
  // held through the burst.
  const std::size_t large = 700 << 10;
  const std::string request = "POST /rpc/x HTTP/1.1\r\nHost: " + server.host() + "\r\n" + token_line +
                              "Content-Length: " + std::to_string(large) + "\r\n\r\n" + std::string(large, 'b');
  std::vector<std::future<std::string>> replies;
  // Each std::async task opens its own connection and blocks until that reply ends, so all eight
  // requests are in flight together.
  for (int i = 0; i < 8; ++i)
    replies.push_back(std::async(std::launch::async, [&] { return round_trip(server.port(), request); }));
  for (auto& reply : replies)
    EXPECT_EQ(reply.get(), json_reply(200, R"({"length":)" + std::to_string(large) + "}"));
  EXPECT_GT(most_held_bytes.load(), 0u);
  EXPECT_LE(most_held_bytes.load(), options.max_body_bytes_in_flight);
}

// A large body waits for its share no longer than its time limit: then it is
// refused, and the budget serves the next one once it comes back.
TEST(RpcServer, LargeBodyWaitingPastItsTimeLimitIsRefused) {
  ServerOptions options;
  options.router = holding_router;
  options.max_body_bytes_in_flight = 1 << 20;
  // The 700 ms head limit also bounds the wait for a share of the budget. The /slow call holds its
  // body for 2000 ms. The call sent 300 ms later cannot get its share within 700 ms and is
  // answered 503. Once /slow gives its share back, the same request succeeds.
  options.head_timeout = std::chrono::milliseconds(700);
  RpcTestServer server(options);
  const std::size_t large = 700 << 10;
  auto request = [&](std::string_view path) {
    return "POST " + std::string(path) + " HTTP/1.1\r\nHost: " + server.host() + "\r\n" + token_line +
           "Content-Length: " + std::to_string(large) + "\r\n\r\n" + std::string(large, 'b');
  };
  const std::string answered = json_reply(200, R"({"length":)" + std::to_string(large) + "}");
  // This runs on its own thread, so the test can send the competing request while /slow still
  // holds the budget.
  auto slow = std::async(std::launch::async, [&] { return round_trip(server.port(), request("/slow")); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(round_trip(server.port(), request("/rpc/x")),
            json_reply(503, R"({"ok":false,"error":"Server busy: too many large request bodies at once"})"));
  EXPECT_EQ(slow.get(), answered);
  EXPECT_EQ(round_trip(server.port(), request("/rpc/x")), answered);
}

// A call that keeps its worker busy does not hold up the connections behind
// it: the next ones are accepted and answered meanwhile. The busy call waits
// for a quick one that comes after it.
std::promise<void> quick_call_came;
// Both calls share one promise: the busy call blocks on its future for up to 20 s, and the quick
// call fulfils it. A promise can be set only once, so the test replaces it before starting.
boost::asio::awaitable<void> busy_or_quick_handler(const std::shared_ptr<AppState>&, const RequestHead& head,
                                                   RpcStream& stream) {
  nlohmann::ordered_json value;
  if (head.path == "/rpc/busy") {
    // wait_for blocks the worker thread instead of suspending the coroutine. A reply of saw_quick
    // true therefore proves that another thread accepted and answered the quick call meanwhile.
    value["saw_quick"] = quick_call_came.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  } else {
    quick_call_came.set_value();
    value["quick"] = true;
  }
  co_await write_json_reply(stream, 200, value);
}
RouteHandler busy_or_quick_router(std::string_view, std::string_view) { return busy_or_quick_handler; }

TEST(RpcServer, ABusyCallDoesNotHoldUpTheNextConnections) {
  ServerOptions options;
  options.router = busy_or_quick_router;
  quick_call_came = std::promise<void>();
  RpcTestServer server(options);
  auto call = [&](std::string_view path) {
    return round_trip(server.port(), "GET " + std::string(path) + " HTTP/1.1\r\nHost: " + server.host() + "\r\n" +
                                         token_line + "\r\n");
  };
  auto busy = std::async(std::launch::async, [&] { return call("/rpc/busy"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the busy call is in first
  EXPECT_EQ(call("/rpc/quick"), json_reply(200, R"({"quick":true})"));
  EXPECT_EQ(busy.get(), json_reply(200, R"({"saw_quick":true})"));
}

// Idle sockets cannot crowd out the page: past the cap on connections still
// sending their head, the oldest is closed, and a real call is answered.
TEST(RpcServer, OldestIdleConnectionsMakeRoom) {
  ServerOptions options;
  // With a cap of four connections awaiting their head, six partial heads push out the two oldest.
  // The page request then still gets through.
  options.max_connections_awaiting_head = 4;
  RpcTestServer server(options);
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 6; ++i) {
    idle.push_back(std::make_unique<RawClient>(server.port()));
    // Eight bytes of a request line keep each socket waiting for its head. The 50 ms pause gives
    // the connections a definite age order.
    idle.back()->send("GET / HT");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(idle[0]->closed_silently(std::chrono::seconds(20)));
  EXPECT_TRUE(idle[1]->closed_silently(std::chrono::seconds(20)));
  EXPECT_EQ(round_trip(server.port(), "GET / HTTP/1.1\r\nHost: " + server.host() + "\r\n\r\n"), page_reply);
  // The newest idle one was never pushed out: it can still finish its request.
  idle[5]->send("TP/1.1\r\nHost: " + server.host() + "\r\n\r\n");
  EXPECT_EQ(idle[5]->read_all(), page_reply);
}

// Lowers the soft limit to 256, or to the hard limit if that is lower. It then expects
// raise_open_file_limit to return the hard limit and to have set the soft limit to it. The
// original limits are restored at the end so that later tests keep their descriptors.
TEST(RpcServer, OpenFileLimitIsRaisedToTheHardLimit) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit lowered = before;
  lowered.rlim_cur = std::min<rlim_t>(before.rlim_max, 256);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  EXPECT_EQ(raise_open_file_limit(), static_cast<std::uint64_t>(before.rlim_max));
  rlimit after{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &before);
}

// Without sock_diag every lookup reads a table, which takes a descriptor: a
// server that has none left cannot tell who connects, and answers as a busy
// server does instead of refusing its owner as another user.
TEST(RpcServer, NoDescriptorForTheOwnerLookupIsBusyNotForbidden) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers probe memory through a pipe: without free descriptors
  // they report type errors that are not there.
  GTEST_SKIP() << "needs free descriptors under the sanitizers";
#endif
  const std::string busy =
      json_reply(503, R"({"ok":false,"error":"Server busy: no file descriptor free to check the connection"})");
  // spare descriptors: the client's socket, the accepted one, the table
  const std::pair<int, std::string> cases[] = {{2, busy}, {3, page_reply}};
  for (const auto& [spare, reply] : cases) {
    // Each case runs in a forked child, so using up descriptors there leaves this process
    // untouched. If leave_descriptors fails, the child returns "no limit", which equals neither
    // expected reply, so the case fails instead of passing by accident.
    const std::string got = test::in_forked_child([spare]() -> std::string {
      // The server starts before descriptors are cut down, so its listening socket and worker
      // threads already exist.
      RpcTestServer server(ServerOptions{.peer_tables = PeerTables{[] { return -1; }}});
      if (!test::leave_descriptors(spare)) return "no limit";
      return round_trip(server.port(), "GET / HTTP/1.1\r\nHost: " + server.host() + "\r\n\r\n");
    });
    EXPECT_EQ(got, reply) << spare << " spare";
  }
}

// Handlers that throw, as a call does when the system has no descriptor left
// for it (asio's own failure among them), or for any other reason.
boost::asio::awaitable<void> throwing_handler(const std::shared_ptr<AppState>&, const RequestHead& head,
                                              RpcStream& stream) {
  // Two paths stand for descriptor exhaustion: a Boost system_error carrying EMFILE and a
  // std::system_error with too_many_files_open_in_system, both expected as 503. Every path ends in
  // a runtime_error, after first writing part of a chunked reply or a whole reply for the last two
  // paths.
  if (head.path == "/rpc/asio-reactor")
    throw boost::system::system_error(boost::system::error_code(EMFILE, boost::system::system_category()),
                                      "eventfd_select_interrupter");
  if (head.path == "/rpc/system-file-table")
    throw std::system_error(std::make_error_code(std::errc::too_many_files_open_in_system), "open");
  if (head.path == "/rpc/cut-short") {
    // A chunked head and one three-byte chunk with no final zero chunk, so the reply is left
    // unfinished when the throw follows.
    const std::string start = format_chunked_response_head(200, json_content_type) + "3\r\n{\"a\r\n";
    co_await boost::asio::async_write(stream, boost::asio::buffer(start), boost::asio::use_awaitable);
  }
  if (head.path == "/rpc/after-reply") {
    const nlohmann::ordered_json done = {{"done", true}};
    co_await write_json_reply(stream, 200, done);
  }
  throw std::runtime_error("the handler failed");
}

RouteHandler throwing_router(std::string_view, std::string_view) { return throwing_handler; }

// A handler that throws is answered in its stead: busy where it had no
// descriptor, else with its message. A reply it had begun can only be cut
// short, and one it had finished stands.
TEST(RpcServer, AHandlerThatThrowsIsAnsweredUnlessItsReplyHasBegun) {
  // For /rpc/cut-short the expected reply is exactly the bytes the handler wrote. Once a reply has
  // begun, the server adds neither an error body nor a last chunk. After a complete reply the
  // throw leaves no trace.
  RpcTestServer server(ServerOptions{.router = throwing_router});
  const std::string busy =
      json_reply(503, R"({"ok":false,"error":"Server busy: no file descriptor free to finish the call"})");
  struct ThrowCase {
    std::string path;
    std::string reply;
  };
  const ThrowCase cases[] = {
      {"/rpc/asio-reactor", busy},
      {"/rpc/system-file-table", busy},
      {"/rpc/fails", json_reply(500, R"({"ok":false,"error":"the handler failed"})")},
      {"/rpc/cut-short", format_chunked_response_head(200, json_content_type) + "3\r\n{\"a\r\n"},
      {"/rpc/after-reply", json_reply(200, R"({"done":true})")},
  };
  for (const ThrowCase& c : cases)
    EXPECT_EQ(round_trip(server.port(), "POST " + c.path + " HTTP/1.1\r\nHost: " + server.host() + "\r\n" +
                                            token_line + "Content-Length: 0\r\n\r\n"),
              c.reply)
        << c.path;
}

// A refused request whose body is still on its way gets its reply whole:
// the server drains instead of resetting the connection.
TEST(RpcServer, RefusalIsNotLostToAReset) {
  // Default options, so the first case is refused for lacking a token and the second for its size.
  // The 4,000,000-byte body is sent from another thread while this one reads, because the refusal
  // comes before the body is consumed.
  RpcTestServer server;
  const std::string body(4'000'000, 'x');
  const std::pair<std::string, std::string> cases[] = {
      {"POST /rpc/send HTTP/1.1\r\nHost: " + server.host() + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n", forbidden},
      {"POST /rpc/send HTTP/1.1\r\nHost: " + server.host() + "\r\n" + token_line + "Content-Length: 67108865\r\n\r\n", too_large},
  };
  for (const auto& [head, reply] : cases) {
    RawClient client(server.port());
    client.send(head);
    // The lambda uses client by reference, so sender.wait() below keeps client alive until that
    // thread is done. The send result is not checked, since the server may close before every byte
    // is taken.
    auto sender = std::async(std::launch::async, [&] { return client.send(body); });
    EXPECT_EQ(client.read_all(), reply);
    sender.wait();
  }
}

TEST(RpcServer, ServesManyConnectionsAtOnce) {
  RpcTestServer server;
  std::vector<std::future<std::string>> replies;
  // Sixty-four threads each open a connection at the same time, and every one must receive the
  // whole page reply.
  for (int i = 0; i < 64; ++i)
    replies.push_back(std::async(std::launch::async, [&] { return round_trip(server.port(), "GET / HTTP/1.1\r\nHost: " + server.host() + "\r\n\r\n"); }));
  for (auto& reply : replies) EXPECT_EQ(reply.get(), page_reply);
}

}  // namespace
}  // namespace sorvel
