// The transport: methods and bodies on the wire, decoding, size bound,
// redirects, cancellation, proxies, TLS and streaming.
#include "http_client/engine.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <curl/curl.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "support/local_http_server.hpp"
#include "support/lookup_hook.hpp"
#include "support/run_awaitable.hpp"
#include "support/test_tls.hpp"

namespace sorvel {
namespace {

namespace asio = boost::asio;
using test::Coding;
using test::LocalHttpServer;
using test::ScriptedReply;
using test::SeenRequest;

// Runs an HTTP transfer engine end to end against in-process servers, a local proxy and a listener
// that never answers, and checks both the TransferOutcome and what the server recorded for each
// request. Most tests build an Engine with proxies cleared, push a TransferRequest through
// async_perform via a blocking helper, and compare the results with SeenRequest rows. Cancellation
// tests bind a cancellation slot to the operation and emit a terminal signal once a polled
// condition holds, and streaming tests pull chunks with async_open_stream and async_next. The last
// tests replace curl_multi_wakeup with a version that finds the real one through dlsym(RTLD_NEXT).
// That version can hold the starting thread just after it wakes the engine thread, using one
// static HandOverHold that is armed before each run and released from the completion handler.
EngineOptions direct_options() {
  EngineOptions o;
  o.proxies = ProxySettings{};  // tests never go through a proxy from the environment
  return o;
}

// Takes the request by value, so a test can pass the same TransferRequest again after changing a
// field, as BodyLimitFailsTheRead does with max_body_bytes. run_awaitable drives the coroutine
// until it finishes and returns its outcome.
TransferOutcome perform(Engine& engine, TransferRequest req) {
  return test::run_awaitable(async_perform(engine, std::move(req), asio::use_awaitable));
}

// Only the URL is set. Every other field keeps its TransferRequest default, for example the 256
// MiB max_body_bytes checked in BodyLimitFailsTheRead.
TransferRequest get(std::string url) {
  TransferRequest r;
  r.url = std::move(url);
  return r;
}

// One engine sends exactly one request per case to the same route, so the n-th recorded request
// belongs to the n-th case. A Content-Length goes out for any body, even an empty one (PUT with ""
// sends 0), and for a bodiless POST, but not for GET, DELETE, OPTIONS or HEAD without a body.
TEST(Engine, MethodsAndBodiesOnTheWire) {
  LocalHttpServer server;
  server.on("/echo", [](const SeenRequest&) { return ScriptedReply::text("ok"); });
  Engine engine(direct_options());
  // A nullopt body and an empty string are different cases: only the string puts a Content-Length
  // of 0 on a PUT.
  struct Case {
    std::string method;
    std::optional<std::string> body;
    std::string want_method;
    std::string want_length;  // "" = no Content-Length header
    std::string want_body;
  } cases[] = {
      {"GET", std::nullopt, "GET", "", ""},
      {"GET", "{\"a\":1}", "GET", "7", "{\"a\":1}"},
      {"POST", std::nullopt, "POST", "0", ""},
      {"POST", "x=1", "POST", "3", "x=1"},
      {"PUT", "", "PUT", "0", ""},
      {"PATCH", "p", "PATCH", "1", "p"},
      {"DELETE", std::nullopt, "DELETE", "", ""},
      {"DELETE", "d", "DELETE", "1", "d"},
      {"OPTIONS", std::nullopt, "OPTIONS", "", ""},
      {"HEAD", std::nullopt, "HEAD", "", ""},
      {"HEAD", "h", "HEAD", "1", "h"},
  };
  // Index into server.requests(), which keeps requests in arrival order.
  std::size_t n = 0;
  for (const auto& c : cases) {
    TransferRequest r = get(server.url("/echo"));
    r.method = c.method;
    r.body = c.body;
    auto out = perform(engine, r);
    ASSERT_TRUE(out) << c.method << ": " << out.error().message;
    EXPECT_EQ(out->head.status, 200);
    // A HEAD reply carries no body, so the outcome's body is empty even though the route answers
    // "ok".
    EXPECT_EQ(out->body, c.method == "HEAD" ? "" : "ok") << c.method;
    auto seen = server.requests().at(n++);
    EXPECT_EQ(seen.method, c.want_method);
    EXPECT_EQ(seen.header("content-length"), c.want_length) << c.method;
    EXPECT_EQ(seen.body, c.want_body) << c.method;
    // No default form type or 100-continue under our bodies.
    EXPECT_FALSE(seen.has("content-type")) << c.method;
    EXPECT_FALSE(seen.has("expect")) << c.method;
    EXPECT_EQ(seen.header("accept"), "*/*");
    EXPECT_EQ(seen.header("accept-encoding"), "gzip, deflate, br");
    EXPECT_EQ(seen.header("user-agent"), default_user_agent());
  }
}

// No route is registered, so the server answers 404. The outcome is still a success, because a
// status code is not a transfer failure.
TEST(Engine, HeaderRowsGoOutAsGiven) {
  LocalHttpServer server;
  Engine engine(direct_options());
  TransferRequest r = get(server.url("/h"));
  r.headers = {{"x-trace", "1"}, {"x-trace", "2"}, {"x-empty", ""}, {"user-agent", "mine"},
               {"accept", "text/plain"}, {"x-spaced", "  keep  "}};
  auto out = perform(engine, r);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->head.status, 404);
  auto seen = server.requests().at(0);
  // Repeated names stay separate rows, in the order given.
  EXPECT_EQ(seen.all("x-trace"), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(seen.has("x-empty"));
  EXPECT_EQ(seen.header("x-empty"), "");
  // A caller's user-agent replaces the default instead of adding a second row, and the same holds
  // for accept below.
  EXPECT_EQ(seen.all("user-agent"), std::vector<std::string>{"mine"});
  EXPECT_EQ(seen.all("accept"), std::vector<std::string>{"text/plain"});
  // Only presence is checked for the padded value. Its surrounding spaces are not compared.
  EXPECT_TRUE(seen.has("x-spaced"));
}

// A coding the engine knows is undone and sets body_decoded. A coding it does not know leaves the
// body as it arrived, with body_decoded false, and is not an error.
TEST(Engine, DecodesCodingsAndKeepsUnknownOnes) {
  LocalHttpServer server;
  // 100000 repeated bytes compress to far fewer on the wire, so each case really exercises the
  // decoder.
  const std::string text(100000, 'z');
  struct Case {
    std::string name;
    ScriptedReply reply;
    std::string want_body;
    bool want_decoded;
  };
  // The server applies the coding itself. A chunk size of 777 splits the encoded bytes across many
  // chunks, so the decoder is fed partial input.
  auto coded = [&](Coding c, bool chunked) {
    ScriptedReply r = ScriptedReply::text(text);
    r.coding = c;
    r.chunked = chunked;
    r.chunk_size = 777;
    return r;
  };
  ScriptedReply unknown = ScriptedReply::text("plain words");
  unknown.headers.push_back({"Content-Encoding", "compress"});
  // "deflate" must decode both with and without the zlib wrapper, so this case strips the
  // wrapper's 2-byte header.
  ScriptedReply raw_deflate = ScriptedReply::text(test::deflate_bytes(text).substr(2));  // no zlib wrapper
  raw_deflate.headers.push_back({"Content-Encoding", "deflate"});
  // The header lists codings in the order they were applied, so the engine undoes br first and
  // then gzip.
  ScriptedReply twice = ScriptedReply::text(test::brotli_bytes(test::gzip_bytes(text)));
  twice.headers.push_back({"Content-Encoding", "gzip, br"});
  std::vector<Case> cases = {
      {"gzip", coded(Coding::Gzip, false), text, true},
      {"gzip-chunked", coded(Coding::Gzip, true), text, true},
      {"deflate", coded(Coding::Deflate, true), text, true},
      {"br", coded(Coding::Brotli, true), text, true},
      {"raw-deflate", raw_deflate, text, true},
      {"gzip-then-br", twice, text, true},
      {"unknown", unknown, "plain words", false},
  };
  Engine engine(direct_options());
  for (auto& c : cases) {
    // Each case gets its own path, and the lambda copies its reply so it does not depend on the
    // loop variable.
    server.on("/" + c.name, [reply = c.reply](const SeenRequest&) { return reply; });
    auto out = perform(engine, get(server.url("/" + c.name)));
    ASSERT_TRUE(out) << c.name << ": " << out.error().message;
    EXPECT_EQ(out->body, c.want_body) << c.name;
    EXPECT_EQ(out->body_decoded, c.want_decoded) << c.name;
  }
}

// A body that does not decode under the coding it names is a failed read,
// never the raw bytes passed off as the answer.
TEST(Engine, UndecodableBodiesFailTheRead) {
  // Every case labels the body with a coding it cannot be decoded under. Each must fail as a Read
  // error whose message quotes the header value exactly as sent.
  LocalHttpServer server;
  const std::string text(100000, 'z');
  const std::string gz = test::gzip_bytes(text);
  std::string bad_check = gz;
  // A gzip trailer is a 4-byte CRC-32 followed by a 4-byte length, so size()-8 is the CRC's first
  // byte. The deflate data still inflates, so only the checksum can catch the damage.
  bad_check[bad_check.size() - 8] ^= 0x55;  // the CRC-32 of the trailer
  std::string bad_middle = test::deflate_bytes(std::string(20000, 'y') + text);
  // The damage is 16 bytes at the midpoint of the compressed data, well past its header, so
  // decoding fails partway through a chunked body.
  for (std::size_t i = bad_middle.size() / 2; i < bad_middle.size() / 2 + 16; ++i) bad_middle[i] ^= 0x5a;
  struct Case {
    std::string name;
    std::string body;
    std::string coding;
    bool chunked;
  };
  // In the last case br decodes to "plain", which is then not valid gzip, so the failure comes
  // from the second step. The message still names the whole "gzip, br" value.
  const Case cases[] = {
      {"not gzip at all", "not gzip at all", "gzip", false},
      {"gzip cut short", gz.substr(0, gz.size() / 2), "gzip", false},
      {"gzip cut short, chunked", gz.substr(0, gz.size() / 2), "gzip", true},
      {"gzip with a wrong checksum", bad_check, "gzip", false},
      {"not deflate at all", "not deflate at all", "deflate", false},
      {"deflate damaged in the middle", bad_middle, "deflate", true},
      {"br of another coding", gz, "br", false},
      {"gzip under br", test::brotli_bytes("plain"), "gzip, br", false},
  };
  Engine engine(direct_options());
  for (const auto& c : cases) {
    ScriptedReply reply = ScriptedReply::text(c.body);
    reply.headers.push_back({"Content-Encoding", c.coding});
    reply.chunked = c.chunked;
    reply.chunk_size = 1000;
    // The path uses the case's index in the array, because the names contain spaces and commas.
    server.on("/" + std::to_string(&c - cases), [reply](const SeenRequest&) { return reply; });
    auto out = perform(engine, get(server.url("/" + std::to_string(&c - cases))));
    ASSERT_FALSE(out) << c.name;
    EXPECT_EQ(out.error().kind, TransferError::Kind::Read) << c.name;
    EXPECT_EQ(out.error().message, "could not decode the body sent with Content-Encoding: " + c.coding) << c.name;
  }
}

// The limit applies to the decoded body: gzip of 5000 identical bytes is small on the wire, yet it
// still fails at 4096.
TEST(Engine, BodyLimitFailsTheRead) {
  LocalHttpServer server;
  const std::string big(5000, 'a');
  server.on("/plain", [&](const SeenRequest&) { return ScriptedReply::text(big); });
  server.on("/gzip", [&](const SeenRequest&) {
    ScriptedReply r = ScriptedReply::text(big);
    r.coding = Coding::Gzip;  // small on the wire, large decoded
    return r;
  });
  Engine engine(direct_options());
  for (std::string path : {"/plain", "/gzip"}) {
    TransferRequest r = get(server.url(path));
    r.max_body_bytes = 4096;
    auto out = perform(engine, r);
    ASSERT_FALSE(out) << path;
    EXPECT_EQ(out.error().kind, TransferError::Kind::Read);
    EXPECT_EQ(out.error().message, "response body larger than 4096 bytes");
    // The bound is inclusive: a 5000-byte body passes a limit of exactly 5000.
    r.max_body_bytes = 5000;
    EXPECT_TRUE(perform(engine, r)) << path;
  }
  TransferRequest r;
  EXPECT_EQ(r.max_body_bytes, 256ull * 1024 * 1024);
}

// 301 and 302 turn a POST into a GET without its body, and 303 does this for every method except
// HEAD. A PUT under 301, a PATCH under 302, and anything under 307 or 308 keep their method and
// body. Content-Type goes with the body. On a cross-origin hop, authorization, cookie and every
// name in credential_headers are removed, while other headers survive.
TEST(Engine, RedirectsFollowMethodRulesAndStripCredentialsAcrossOrigins) {
  LocalHttpServer a, b;
  b.on("/final", [](const SeenRequest& r) { return ScriptedReply::text("at b " + r.method); });
  a.on("/final", [](const SeenRequest& r) { return ScriptedReply::text("at a " + r.method); });
  struct Case {
    int status;
    std::string method;
    bool cross;
    std::string want_method;
    bool want_body;
  } cases[] = {
      {301, "POST", false, "GET", false}, {302, "POST", false, "GET", false}, {303, "POST", false, "GET", false},
      {303, "PUT", false, "GET", false},  {303, "HEAD", false, "HEAD", false}, {301, "PUT", false, "PUT", true},
      {302, "PATCH", true, "PATCH", true}, {307, "POST", true, "POST", true},  {308, "PUT", false, "PUT", true},
  };
  Engine engine(direct_options());
  int i = 0;
  for (const auto& c : cases) {
    std::string path = "/r" + std::to_string(i++);
    // A same-origin case uses a relative Location on server a. A cross-origin case points at
    // server b, which runs on another port.
    LocalHttpServer& target = c.cross ? b : a;
    std::string location = c.cross ? b.url("/final") : "/final";
    // c and location are captured by value because the handler outlives this loop iteration.
    a.on(path, [&, c, location](const SeenRequest&) { return ScriptedReply::redirect(c.status, location); });
    TransferRequest r = get(a.url(path));
    r.method = c.method;
    r.body = "payload";
    r.headers = {{"authorization", "Bearer t"}, {"cookie", "s=1"}, {"x-api-key", "k"},
                 {"content-type", "text/plain"}, {"x-other", "o"}};
    // Names an extra header that is stripped across origins in the same way as authorization and
    // cookie.
    r.credential_headers = {"x-api-key"};
    auto out = perform(engine, r);
    ASSERT_TRUE(out) << path << ": " << out.error().message;
    EXPECT_EQ(out->head.status, 200);
    EXPECT_EQ(out->head.final_url, target.url("/final"));
    auto seen = target.requests().back();
    EXPECT_EQ(seen.path, "/final");
    EXPECT_EQ(seen.method, c.want_method) << path;
    EXPECT_EQ(seen.body, c.want_body ? "payload" : "") << path;
    EXPECT_EQ(seen.has("content-type"), c.want_body) << path;
    EXPECT_EQ(seen.has("authorization"), !c.cross) << path;
    EXPECT_EQ(seen.has("cookie"), !c.cross) << path;
    EXPECT_EQ(seen.has("x-api-key"), !c.cross) << path;
    EXPECT_TRUE(seen.has("x-other")) << path;
  }
}

// Hops /hop0 to /hop11 each redirect to the next. The later /hop10 registration is expected to
// replace its redirect, so /hop0 ends after exactly 10 redirects, the most allowed. /loop never
// ends and goes over that count.
TEST(Engine, RedirectLimitsAndSchemes) {
  LocalHttpServer server;
  for (int i = 0; i < 12; ++i)
    server.on("/hop" + std::to_string(i),
              [i](const SeenRequest&) { return ScriptedReply::redirect(302, "/hop" + std::to_string(i + 1)); });
  server.on("/hop10", [](const SeenRequest&) { return ScriptedReply::text("tenth"); });
  // A redirect to a scheme other than http or https fails as a Protocol error and is not followed.
  server.on("/ftp", [](const SeenRequest&) { return ScriptedReply::redirect(302, "ftp://127.0.0.1/x"); });
  server.on("/loop", [](const SeenRequest&) { return ScriptedReply::redirect(302, "/loop"); });
  Engine engine(direct_options());
  auto ten = perform(engine, get(server.url("/hop0")));  // exactly 10 redirects
  ASSERT_TRUE(ten) << ten.error().message;
  EXPECT_EQ(ten->body, "tenth");
  auto loop = perform(engine, get(server.url("/loop")));
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().kind, TransferError::Kind::Protocol);
  EXPECT_EQ(loop.error().message, "too many redirects (more than 10)");
  auto ftp = perform(engine, get(server.url("/ftp")));
  ASSERT_FALSE(ftp);
  EXPECT_EQ(ftp.error().kind, TransferError::Kind::Protocol);
  EXPECT_NE(ftp.error().message.find("not http or https"), std::string::npos);
}

// The kind depends on the phase that failed. A reply held before its head is a Timeout, while a
// body stalled after 10 bytes is a Read failure. A refused port and a name that does not resolve
// are both Connect failures.
TEST(Engine, FailureKindsByPhase) {
  LocalHttpServer server;
  // One gate holds both replies: /slow before its head, and /slowbody after the first 10 body
  // bytes.
  auto gate = server.gate();
  server.on("/slow", [&](const SeenRequest&) {
    ScriptedReply r = ScriptedReply::text("late");
    r.hold_head = gate;
    return r;
  });
  server.on("/slowbody", [&, gate](const SeenRequest&) {
    ScriptedReply r = ScriptedReply::text(std::string(1000, 'b'));
    r.hold_body = gate;
    r.hold_body_after = 10;
    return r;
  });
  Engine engine(direct_options());
  struct Case {
    std::string url;
    int timeout_ms;
    TransferError::Kind want;
  } cases[] = {
      {server.url("/slow"), 300, TransferError::Kind::Timeout},
      {server.url("/slowbody"), 300, TransferError::Kind::Read},
      {"http://127.0.0.1:1/", 0, TransferError::Kind::Connect},  // nothing listens on port 1
      {"http://no-such-host.invalid/", 0, TransferError::Kind::Connect},
  };
  for (const auto& c : cases) {
    TransferRequest r = get(c.url);
    r.timeout = std::chrono::milliseconds(c.timeout_ms);
    auto out = perform(engine, r);
    ASSERT_FALSE(out) << c.url;
    EXPECT_EQ(out.error().kind, c.want) << c.url << ": " << out.error().message;
    EXPECT_FALSE(out.error().message.empty());
  }
  // Lets the replies still waiting on the gate go on.
  gate->release();

  // A proxy that cannot reach the origin refuses the tunnel: the connection
  // was never made.
  test::LocalProxy proxy;
  EngineOptions via_proxy;
  // Both of the first two settings point at the local proxy, so the https URL below asks it for a
  // CONNECT tunnel to port 1.
  via_proxy.proxies = ProxySettings{proxy.url(), proxy.url(), "", ""};
  Engine proxied(via_proxy);
  auto tunnel = perform(proxied, get("https://127.0.0.1:1/"));
  ASSERT_FALSE(tunnel);
  EXPECT_EQ(tunnel.error().kind, TransferError::Kind::Connect) << tunnel.error().message;
}

// curl refuses a request head over its limit and a response header line
// over 100 KiB alike; the failure names the side that was too large, on a
// fresh connection and on one kept from an earlier exchange.
TEST(Engine, HeadersTooLargeSayWhichSide) {
  // Case order matters. The kept-connection case follows a successful small request, so a pooled
  // connection exists, and the final case follows a failed response.
  LocalHttpServer server;
  server.on("/ok", [](const SeenRequest&) { return ScriptedReply::text("ok"); });
  server.on("/cookie", [](const SeenRequest&) {
    ScriptedReply r = ScriptedReply::text("ok");
    r.headers.emplace_back("Set-Cookie", "big=" + std::string(1 << 20, 'c'));
    return r;
  });
  const std::string request_text = "the request's headers are too large to send";
  const std::string response_text = "a response header is too large (over 100 KiB)";
  struct Case {
    const char* name;
    const char* path;
    std::size_t header_row;  // bytes of an x-big request header, 0: none
    std::string method;
    std::string want;  // "" = answered
  } cases[] = {
      {"1 MiB request header, fresh connection", "/ok", 1 << 20, "GET", request_text},
      {"small request", "/ok", 0, "GET", ""},
      {"1 MiB request header, kept connection", "/ok", 1 << 20, "GET", request_text},
      {"1 MiB request header with a body", "/ok", 1 << 20, "POST", request_text},
      {"request header under the limit", "/ok", 200 * 1024, "GET", ""},
      {"1 MiB response header", "/cookie", 0, "GET", response_text},
      {"1 MiB response header to a POST", "/cookie", 0, "POST", response_text},
      {"1 MiB request header after a failed response", "/ok", 1 << 20, "GET", request_text},
  };
  Engine engine(direct_options());
  // Counts the requests the server should have recorded. Ones refused for an oversized request
  // head are never sent, but requests whose response was too large did reach the server.
  std::size_t seen = 0;
  for (const Case& c : cases) {
    TransferRequest r = get(server.url(c.path));
    r.method = c.method;
    // A POST with a 100-byte body shows the request limit still applies when a body follows the
    // head.
    if (c.method == "POST") r.body = std::string(100, 'b');
    // The 200 KiB row passes and the 1 MiB row fails, so the request limit lies between the two.
    if (c.header_row) r.headers = {{"x-big", std::string(c.header_row, 'h')}};
    auto out = perform(engine, r);
    if (c.want.empty()) {
      EXPECT_TRUE(out) << c.name << ": " << out.error().message;
    } else {
      ASSERT_FALSE(out) << c.name;
      EXPECT_EQ(out.error().kind, TransferError::Kind::Protocol) << c.name;
      EXPECT_EQ(out.error().message, c.want) << c.name;
    }
    // A request too large to send never reaches the server.
    if (c.want != request_text) ++seen;
    EXPECT_EQ(server.requests().size(), seen) << c.name;
  }
}

// Two requests to the same server in a row: the second reuses the first's connection.
TEST(Engine, FreshAndReusedConnections) {
  LocalHttpServer server;
  server.on("/t", [](const SeenRequest&) { return ScriptedReply::text("t"); });
  Engine engine(direct_options());
  auto first = perform(engine, get(server.url("/t")));
  auto second = perform(engine, get(server.url("/t")));
  ASSERT_TRUE(first && second);
  // On reuse no lookup or TCP connect happens, so the second request reports zero for both. The
  // first also reports zero lookup time because its host is an IP literal.
  EXPECT_TRUE(first->timings.new_connection);
  EXPECT_FALSE(second->timings.new_connection);
  EXPECT_EQ(second->timings.dns_ms, 0);
  EXPECT_EQ(second->timings.tcp_ms, 0);
  EXPECT_EQ(first->timings.dns_ms, 0);  // an IP address is not looked up
  EXPECT_EQ(first->timings.tls_ms, 0);
  EXPECT_LE(first->timings.start, first->timings.head);
  EXPECT_LE(first->timings.head, first->timings.end);
  // Both requests went over a single connection.
  EXPECT_EQ(server.connection_count(), 1u);
  EXPECT_EQ(first->head.remote_ip, "127.0.0.1");
  EXPECT_EQ(first->head.remote_port, server.port());
  EXPECT_EQ(first->head.http_version, "HTTP/1.1");
  EXPECT_FALSE(first->head.tls);
}

// Cancels the operation once `when` says so, from the waiting coroutine's executor.
asio::awaitable<TransferOutcome> perform_cancelled(Engine& engine, TransferRequest req, std::function<bool()> when) {
  // Runs async_perform with a cancellation slot bound to it. A separate coroutine watches the
  // condition and emits a terminal cancellation when it is met.
  auto ex = co_await asio::this_coro::executor;
  asio::cancellation_signal signal;
  asio::steady_timer poll(ex);
  // Runs detached on the same executor. It checks when every 5 ms and emits only once, after when
  // returns true.
  auto watcher = [&]() -> asio::awaitable<void> {
    while (!when()) {
      poll.expires_after(std::chrono::milliseconds(5));
      co_await poll.async_wait(asio::use_awaitable);
    }
    signal.emit(asio::cancellation_type::terminal);
  };
  asio::co_spawn(ex, watcher(), asio::detached);
  co_return co_await async_perform(engine, std::move(req),
                                   asio::bind_cancellation_slot(signal.slot(), asio::use_awaitable));
}

// Cancels once the server has the request: first while the head is held, then partway through a
// body held after 50000 bytes. The engine must answer Cancelled and must not return either cut
// connection to the pool.
TEST(Engine, CancelResumesAtOnceAndDropsTheConnection) {
  LocalHttpServer server;
  auto gate = server.gate();
  server.on("/head", [&](const SeenRequest&) {
    ScriptedReply r = ScriptedReply::text("x");
    r.hold_head = gate;
    return r;
  });
  server.on("/body", [&, gate](const SeenRequest&) {
    ScriptedReply r = ScriptedReply::text(std::string(200000, 'b'));
    r.hold_body = gate;
    r.hold_body_after = 50000;
    return r;
  });
  server.on("/ok", [](const SeenRequest&) { return ScriptedReply::text("ok"); });
  Engine engine(direct_options());
  for (std::string path : {"/head", "/body"}) {
    // The cancel condition is that the server's request count has grown past this value, so
    // cancellation lands after the request was received.
    std::size_t seen = server.request_count();
    auto out = test::run_awaitable(perform_cancelled(engine, get(server.url(path)), [&] {
      return server.request_count() > seen;
    }));
    ASSERT_FALSE(out) << path;
    EXPECT_EQ(out.error().kind, TransferError::Kind::Cancelled) << path;
  }
  // Both cut connections are gone: the next request opens a third one. The
  // gate stays shut meanwhile, so the held replies cannot complete first, and
  // a request sent on a held connection would time out.
  TransferRequest next = get(server.url("/ok"));
  next.timeout = std::chrono::seconds(5);
  auto ok = perform(engine, next);
  gate->release();
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_TRUE(ok->timings.new_connection);
  // Three connections: the two cut ones plus the fresh one opened for /ok.
  EXPECT_EQ(server.connection_count(), 3u);
}

// A transfer held by the server must not delay another one on the same engine, and cancelling it
// afterwards must still produce its answer.
TEST(Engine, CancelDoesNotStallOtherTransfers) {
  LocalHttpServer server;
  auto gate = server.gate();
  server.on("/held", [&](const SeenRequest&) {
    ScriptedReply r = ScriptedReply::text("x");
    r.hold_head = gate;
    return r;
  });
  server.on("/ok", [](const SeenRequest&) { return ScriptedReply::text("ok"); });
  Engine engine(direct_options());
  auto both = [&]() -> asio::awaitable<std::pair<TransferOutcome, TransferOutcome>> {
    auto ex = co_await asio::this_coro::executor;
    asio::cancellation_signal signal;
    std::optional<TransferOutcome> held;
    // The held transfer is spawned with the signal's slot, and its handler stores the outcome in
    // held.
    asio::co_spawn(ex, async_perform(engine, get(server.url("/held")),
                                     asio::bind_cancellation_slot(signal.slot(), asio::use_awaitable)),
                   [&](std::exception_ptr, TransferOutcome o) { held = std::move(o); });
    // /ok completes while /held is still pending.
    auto ok = co_await async_perform(engine, get(server.url("/ok")), asio::use_awaitable);
    signal.emit(asio::cancellation_type::terminal);
    asio::steady_timer t(ex);
    // Polls every 1 ms until the cancelled transfer's handler has stored its outcome, so both
    // results can be returned together.
    while (!held) {
      t.expires_after(std::chrono::milliseconds(1));
      co_await t.async_wait(asio::use_awaitable);
    }
    co_return std::pair{std::move(ok), std::move(*held)};
  };
  auto [ok, held] = test::run_awaitable(both());
  gate->release();
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->body, "ok");
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().kind, TransferError::Kind::Cancelled);
}

// Accepts TCP connections on 127.0.0.1 and never says a word: a TLS
// handshake with it never ends.
class SilentListener {
 public:
  // sin_port is zero after a{}, so the kernel picks a free port, and getsockname reads it back.
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("silent listener");
    port_ = ntohs(a.sin_port);
    // Accepted sockets are kept open but never read or written, so the peer sees a live connection
    // that never answers.
    thread_ = std::thread([this] {
      for (;;) {
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        std::lock_guard lock(m_);
        accepted_.push_back(c);
      }
    });
  }
  // shutdown makes the blocked accept4 fail, so the thread returns and can be joined before the
  // socket is closed.
  ~SilentListener() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
    for (int c : accepted_) ::close(c);
  }
  std::uint16_t port() const { return port_; }
  // Locked because the accept thread appends to the list concurrently.
  std::size_t accepted() {
    std::lock_guard lock(m_);
    return accepted_.size();
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::mutex m_;
  std::vector<int> accepted_;
};

// Cancelled while the name is looked up and while the connection is being
// made (TLS handshake): the waiter resumes at once, and a lookup that is still
// stuck holds up no other transfer.
TEST(Engine, CancelDuringLookupAndConnect) {
  // Each case cancels in a different phase, then a normal request must still succeed while the
  // cancelled lookup is still blocked.
  LocalHttpServer server;
  server.on("/ok", [](const SeenRequest&) { return ScriptedReply::text("ok"); });
  SilentListener silent;
  // The lookup case counts as reached when one lookup is waiting in HeldLookups. The connect case
  // counts as reached when the silent listener has accepted one TCP connection, so the TLS
  // handshake is under way.
  test::HeldLookups held;
  Engine engine(direct_options());
  struct Case {
    const char* phase;
    std::string url;
    std::function<bool()> reached;
  } cases[] = {
      {"lookup", "http://api.held.test:" + std::to_string(server.port()) + "/ok", [&] { return held.waiting() == 1; }},
      {"connect", "https://127.0.0.1:" + std::to_string(silent.port()) + "/", [&] { return silent.accepted() == 1; }},
  };
  for (const auto& c : cases) {
    auto out = test::run_awaitable(perform_cancelled(engine, get(c.url), c.reached));
    ASSERT_FALSE(out) << c.phase;
    EXPECT_EQ(out.error().kind, TransferError::Kind::Cancelled) << c.phase;
  }
  auto ok = perform(engine, get(server.url("/ok")));
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->body, "ok");
  // Still one waiting lookup, which shows /ok was served while the cancelled lookup stayed stuck.
  EXPECT_EQ(held.waiting(), 1u);  // done while the cancelled lookup was still stuck
  held.release();
  // Only /ok reached the server.
  EXPECT_EQ(server.request_count(), 1u);  // the cancelled lookup never became a request
}

TEST(Engine, HttpsWithTheTestCa) {
  const auto& ca = test::TestCa::shared();
  LocalHttpServer server(&ca);
  server.on("/s", [](const SeenRequest&) { return ScriptedReply::text("secure"); });
  EngineOptions trusted = direct_options();
  // Adds the test CA to the trusted roots. The engine below, built without it, must refuse the
  // same server as a Connect failure.
  trusted.extra_ca_pem = ca.ca_pem;
  Engine engine(trusted);
  auto first = perform(engine, get(server.url("/s")));
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->body, "secure");
  EXPECT_TRUE(first->head.tls);
  // The leaf certificate's size is reported on the fresh connection and again on the reused one
  // below.
  EXPECT_EQ(first->head.cert_der_size, ca.leaf_der_size);
  EXPECT_TRUE(first->timings.new_connection);
  EXPECT_GT(first->timings.tls_ms, 0);
  auto second = perform(engine, get(server.url("/s")));
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->timings.new_connection);
  EXPECT_EQ(second->head.cert_der_size, ca.leaf_der_size);  // reported on a reused connection too

  Engine untrusting(direct_options());  // public roots only: the test CA is unknown
  auto refused = perform(untrusting, get(server.url("/s")));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, TransferError::Kind::Connect);
}

// Sets one environment variable for a scope and afterwards restores its earlier value, or removes
// it if it had none.
class EnvVar {
 public:
  EnvVar(const char* name, const std::string& value) : name_(name) {
    // old_ stays empty when the variable was unset, so the destructor can tell unset apart from an
    // empty value.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~EnvVar() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Kept as a pointer, so the name must outlive the object. Every caller passes a string literal.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Engine, ProxiesFromTheEnvironment) {
  const auto& ca = test::TestCa::shared();
  LocalHttpServer plain, secure(&ca);
  plain.on("/p", [](const SeenRequest&) { return ScriptedReply::text("via proxy"); });
  secure.on("/p", [](const SeenRequest&) { return ScriptedReply::text("tunnelled"); });
  test::LocalProxy proxy;
  // Clears the other proxy variables so that only the ones set below take effect.
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "NO_PROXY", "ALL_PROXY"})
    unsetenv(name);
  {
    // curl alone ignores upper-case HTTP_PROXY; we honour it.
    EnvVar http("HTTP_PROXY", proxy.url());
    EnvVar https("HTTPS_PROXY", proxy.url());
    // Unlike direct_options, proxies are not set here, so the engine reads them from the
    // environment.
    EngineOptions o;
    o.extra_ca_pem = ca.ca_pem;
    Engine engine(o);
    auto a = perform(engine, get(plain.url("/p")));
    ASSERT_TRUE(a) << a.error().message;
    EXPECT_EQ(a->body, "via proxy");
    EXPECT_EQ(a->head.remote_port, proxy.port());
    auto b = perform(engine, get(secure.url("/p")));
    ASSERT_TRUE(b) << b.error().message;
    EXPECT_EQ(b->body, "tunnelled");
    EXPECT_TRUE(b->head.tls);
    auto seen = proxy.seen();
    ASSERT_EQ(seen.size(), 2u);
    // Plain http goes to the proxy as an absolute-form GET. https goes as a CONNECT tunnel to
    // host:port.
    EXPECT_EQ(seen[0], "GET " + plain.url("/p") + " HTTP/1.1");
    EXPECT_EQ(seen[1], "CONNECT 127.0.0.1:" + std::to_string(secure.port()) + " HTTP/1.1");
  }
  {
    EnvVar http("HTTP_PROXY", proxy.url());
    EnvVar no("NO_PROXY", "127.0.0.1");
    Engine engine{EngineOptions{}};
    auto a = perform(engine, get(plain.url("/p")));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->head.remote_port, plain.port());
    EXPECT_EQ(proxy.seen().size(), 2u);
  }
}

TEST(Engine, StreamsChunksAsTheyArrive) {
  LocalHttpServer server;
  auto gate = server.gate();
  server.on("/events", [&, gate](const SeenRequest&) {
    // The 22-byte body splits into two 11-byte chunks, one event each. On the wire the first chunk
    // is "b\r\n" plus 11 bytes plus "\r\n", 16 bytes, which is where the server stops until the
    // gate opens.
    ScriptedReply r;
    r.headers = {{"Content-Type", "text/event-stream"}};
    r.body = "data: one\n\ndata: two\n\n";
    r.chunked = true;
    r.chunk_size = 11;
    r.hold_body = gate;
    r.hold_body_after = 16;  // the first chunk's frame
    return r;
  });
  Engine engine(direct_options());
  auto task = [&]() -> asio::awaitable<std::vector<std::string>> {
    auto stream = co_await async_open_stream(engine, get(server.url("/events")), asio::use_awaitable);
    std::vector<std::string> got;
    if (!stream) co_return got;
    // The first header row is the scripted Content-Type.
    got.push_back((*stream)->head().headers.at(0).second);
    // The outer result fails on error, and an empty inner value marks the end of the stream.
    auto first = co_await (*stream)->async_next(asio::use_awaitable);
    if (first && *first) got.push_back(**first);
    // Opened only after the first chunk has been delivered, so that chunk cannot include any later
    // bytes.
    gate->release();
    std::string rest;
    for (;;) {
      auto c = co_await (*stream)->async_next(asio::use_awaitable);
      if (!c || !*c) break;
      rest += **c;
    }
    got.push_back(rest);
    co_return got;
  };
  auto got = test::run_awaitable(task());
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "text/event-stream");
  EXPECT_EQ(got[1], "data: one\n\n");  // exactly the first chunk: nothing more had been sent
  EXPECT_EQ(got[2], "data: two\n\n");
}

}  // namespace
}  // namespace sorvel

namespace sorvel {
namespace {

// Ten transfers held together, twice: the pool keeps 8 of the first ten
// connections, so the second round has to open exactly two more.
TEST(Engine, KeepsAtMostEightIdleConnectionsPerHost) {
  // The pool keeps 8 of the first round's ten connections, so the second round must open exactly
  // two more.
  LocalHttpServer server;
  // Replaced between rounds. The handler reads it and the releaser releases it under m, so a
  // handler never picks up a gate that is being swapped.
  std::shared_ptr<test::Gate> gate = server.gate();
  std::mutex m;
  server.on("/held", [&](const SeenRequest&) {
    std::lock_guard lock(m);
    ScriptedReply r = ScriptedReply::text("ok");
    r.hold_head = gate;
    return r;
  });
  Engine engine(direct_options());
  // Each round uses its own io_context and ten concurrent transfers. The releaser opens the gate
  // only once all ten requests, on top of the already earlier ones, are at the server, so ten
  // connections are in use at once.
  auto round = [&](std::size_t already) {
    asio::io_context io;
    int ok = 0, done = 0;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
      auto ex = co_await asio::this_coro::executor;
      for (int i = 0; i < 10; ++i)
        asio::co_spawn(ex, async_perform(engine, get(server.url("/held")), asio::use_awaitable),
                       [&](std::exception_ptr, TransferOutcome o) {
                         ++done;
                         if (o) ++ok;
                       });
      co_return;
    }, asio::detached);
    std::thread releaser([&] {
      server.wait_for_requests(already + 10);
      std::lock_guard lock(m);
      gate->release();
    });
    io.run();
    releaser.join();
    EXPECT_EQ(done, 10);
    return ok;
  };
  EXPECT_EQ(round(0), 10);
  // Ten connections after round one, and 10 + 2 = 12 after round two.
  EXPECT_EQ(server.connection_count(), 10u);
  // The previous gate was released, so round two needs a fresh one to hold its replies.
  gate = server.gate();
  EXPECT_EQ(round(10), 10);
  EXPECT_EQ(server.connection_count(), 12u);
}

}  // namespace
}  // namespace sorvel

// The thread that hands a transfer to the engine, held right after it woke
// the engine thread, as if the scheduler had taken it off the CPU there: the
// transfer can end and its waiter resume on another worker meanwhile. When
// armed, the next curl_multi_wakeup of the process waits (at most 5 s) for
// release_hand_over.
namespace sorvel {
namespace {

// One hold and its outcome. armed is a one-shot trigger, holding is true while a wake-up waits,
// and released_while_holding records that the release came during a hold, which shows the race
// actually happened.
struct HandOverHold {
  std::mutex m;
  std::condition_variable cv;
  bool armed = false;
  bool holding = false;
  bool released = false;
  bool released_while_holding = false;
  bool timed_out = false;  // the hold ended without a release
};

// One static instance, shared by the wake-up hook and the tests.
HandOverHold& hand_over() {
  static HandOverHold h;
  return h;
}

// Resets the outcome flags so each round reports only its own hold.
void arm_hand_over() {
  auto& h = hand_over();
  std::lock_guard lock(h.m);
  h.armed = true;
  h.released = h.released_while_holding = h.timed_out = false;
}

// Notes whether a starter was held at the moment of release, then wakes it outside the lock.
void release_hand_over() {
  auto& h = hand_over();
  {
    std::lock_guard lock(h.m);
    h.released = true;
    h.released_while_holding = h.holding;
  }
  h.cv.notify_all();
}

}  // namespace
}  // namespace sorvel

// Defining the symbol in the program means dynamically resolved calls reach this function before
// libcurl's, and RTLD_NEXT finds libcurl's own function. The real wake-up runs first, so the
// engine thread is already woken while the caller is held.
extern "C" CURLMcode curl_multi_wakeup(CURLM* multi) {
  using Real = CURLMcode (*)(CURLM*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "curl_multi_wakeup"));
  CURLMcode rc = real(multi);
  auto& h = sorvel::hand_over();
  std::unique_lock lock(h.m);
  if (h.armed) {
    // Disarmed at once, so only the next wake-up in the process waits.
    h.armed = false;
    h.holding = true;
    // wait_for returns false when 5 s pass without a release, and that is recorded as timed_out.
    h.timed_out = !h.cv.wait_for(lock, std::chrono::seconds(5), [&] { return h.released; });
    h.holding = false;
  }
  return rc;
}

namespace sorvel {
namespace {

// A start queued just before the engine is destroyed still gets its one
// answer; a waiter would otherwise hang for good.
TEST(Engine, StartRacingTheDestructorIsAnswered) {
  // Counts answers and keeps the last error message. Exactly one answer per start is expected.
  struct Recorder final : TransferSink {
    std::atomic<int> done{0};
    std::string message;
    void on_done(TransferOutcome outcome) override {
      if (!outcome) message = outcome.error().message;
      ++done;
    }
  };
  LocalHttpServer server;
  // 200 ms is longer than the engine's lifetime in each round, so the transfer is still running
  // when the destructor runs.
  server.on("/slow", [](const SeenRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return ScriptedReply::text("late");
  });
  // Twenty rounds give the race between the queued start and the destructor many chances to
  // happen.
  for (int round = 0; round < 20; ++round) {
    auto sink = std::make_shared<Recorder>();
    {
      Engine engine(direct_options());
      engine.start(engine.new_id(), get(server.url("/slow")), sink);
    }
    ASSERT_EQ(sink->done.load(), 1) << "round " << round;
    EXPECT_EQ(sink->message, "the HTTP engine stopped");
  }
}

// The waiter resumes on a second worker while the starter is still held
// inside the starting call, and frees the operation as it resumes: the
// starter must touch nothing of it after the hand-over, and must hold no lock
// the engine thread needs to deliver.
TEST(Engine, WaiterResumesElsewhereWhileTheStarterIsHeld) {
  // Each round's completion handler releases the hold. If delivering the answer needed the held
  // starter, the hold would instead time out after 5 s.
  LocalHttpServer server;
  server.on("/ok", [](const SeenRequest&) { return ScriptedReply::text("ok"); });
  Engine engine(direct_options());
  struct Case {
    const char* name;
    std::function<asio::awaitable<bool>()> run;
  } cases[] = {
      {"buffered",
       [&]() -> asio::awaitable<bool> {
         auto out = co_await async_perform(engine, get(server.url("/ok")), asio::use_awaitable);
         co_return out && out->body == "ok";
       }},
      {"streaming",
       [&]() -> asio::awaitable<bool> {
         auto stream = co_await async_open_stream(engine, get(server.url("/ok")), asio::use_awaitable);
         co_return stream && (*stream)->head().status == 200;
       }},
  };
  for (const auto& c : cases) {
    // The engine thread may take the start and answer it before the starter reaches its
    // wake-up (a busy machine can pause the starter in between): then nothing was held and
    // the round is run again. A starter held until its hold timed out is the fault.
    for (int round = 0; round < 20; ++round) {
      // Two threads run each round's io_context, so the waiter can resume on one while the other
      // is held inside the wake-up.
      asio::io_context io;
      std::optional<bool> ok;
      // Armed before spawning, so the wake-up made by this round's start is the one that holds.
      arm_hand_over();
      asio::co_spawn(io, c.run(), [&](std::exception_ptr e, bool good) {
        ok = !e && good;
        release_hand_over();
      });
      std::thread first([&] { io.run(); }), second([&] { io.run(); });
      first.join();
      second.join();
      ASSERT_TRUE(ok) << c.name;
      EXPECT_TRUE(*ok) << c.name;
      ASSERT_FALSE(hand_over().timed_out) << c.name << ": the answer waited for the held starter";
      // Stops once a round really ended while the starter was held.
      if (hand_over().released_while_holding) break;
    }
    EXPECT_TRUE(hand_over().released_while_holding) << c.name;
  }
}

}  // namespace
}  // namespace sorvel
