/*
 * Tests the WebSocket client: how a typed URL gets its scheme, how the URL is built from query
 * rows, environment variables and API-key auth, which handshake headers are sent, and how live
 * sessions behave against the local WsTestServer over plain TCP and TLS. Live tests start a
 * session with start_ws_session, which returns URL errors to the caller; connection outcomes show
 * up later as frames and a status label. Because the session's task runs on other threads, results
 * are read with the fixture's wait helpers, which poll until a condition holds. The server records
 * handshakes, received messages, pongs and counts of accepted and ended connections, so tests can
 * check what crossed the wire and that connections close.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "env/substitute.hpp"
#include "realtime/ws_session.hpp"
#include "realtime_fixture.hpp"
#include "support/test_tls.hpp"
#include "ws_test_server.hpp"

namespace sorvel {
namespace {

using test::frame_lines;

// Builds a WebSocket request that carries only a URL. Tests add params, headers and auth as each
// case needs.
ApiRequest ws_request(std::string url) {
  ApiRequest r;
  r.method = HttpMethod::Ws;
  r.url = std::move(url);
  return r;
}

// Every variable is built with the same flags, so lookups succeed for each name given.
Environment env_with(std::vector<std::pair<std::string, std::string>> vars) {
  Environment env;
  env.name = "Test";
  for (auto& [k, v] : vars) env.variables.push_back(EnvVar{true, k, v, false});
  return env;
}

TEST(WsUrl, SchemeRules) {
  struct Case {
    std::string typed;
    std::string expected;
  };
  const Case cases[] = {
      {"ws://a.example/x", "ws://a.example/x"},
      {"wss://a.example/x", "wss://a.example/x"},
      {"http://a.example/x", "ws://a.example/x"},
      {"https://a.example/x", "wss://a.example/x"},
      {":8080/chat", "ws://localhost:8080/chat"},
      {"server:9000", "wss://server:9000"},
      {"LOCALHOST:9000", "ws://LOCALHOST:9000"},
      {"127.0.0.1:9000/ws", "ws://127.0.0.1:9000/ws"},
      {"0.0.0.0:9000", "ws://0.0.0.0:9000"},
      {"10.0.0.5:9000", "wss://10.0.0.5:9000"},
      {"192.168.1.2", "wss://192.168.1.2"},
      {"[::1]:9000", "wss://[::1]:9000"},
      {"HTTP://a.example", "wss://HTTP://a.example"},
  };
  for (const Case& c : cases) EXPECT_EQ(ws_url_text_with_scheme(c.typed), c.expected) << c.typed;
}

TEST(WsUrl, Build) {
  struct Case {
    std::string url;
    std::vector<KeyValue> params;
    AuthConfig auth;
    std::string expected;  // href, or the error text
    bool ok;
  };
  // Disabled rows and rows with a blank key are skipped. The rest are form-encoded after any
  // existing query, so a space becomes + and & becomes %26. Names and values are substituted from
  // the environment and trimmed, and an API key placed in the query is added the same way.
  const Case cases[] = {
      {"  ", {}, AuthNone{}, "WebSocket URL is empty.", false},
      {"{{missing_blank}}", {}, AuthNone{}, "", true},  // replaced below
      {"localhost:1/s?v=1",
       {{true, "a", "1 2", ""}, {true, "b", "x&y", ""}, {false, "c", "no", ""}, {true, "  ", "blank", ""}},
       AuthNone{},
       "ws://localhost:1/s?v=1&a=1+2&b=x%26y",
       true},
      {"{{host}}/live", {{true, " {{k}} ", "{{v}}", ""}}, AuthNone{}, "ws://127.0.0.1:5/live?kk=vv", true},
      {"ws://h.example/", {}, AuthApiKey{" api ", "{{v}}", AddTo::Query}, "ws://h.example/?api=vv", true},
      {"ws://h.example/", {}, AuthApiKey{"api", "k", AddTo::Header}, "ws://h.example/", true},
      {"ws://exa mple.com/", {}, AuthNone{}, "Invalid WebSocket URL: ", false},
  };
  Environment env = env_with({{"host", "127.0.0.1:5"}, {"k", "kk"}, {"v", "vv"}, {"missing_blank", " "}});
  for (const Case& c : cases) {
    // The variable expands to a single space, so emptiness is checked after substitution and
    // trimming.
    if (c.url == "{{missing_blank}}") {
      auto url = build_ws_url(ws_request(c.url), &env);
      ASSERT_FALSE(url);
      EXPECT_EQ(url.error(), "WebSocket URL is empty.");
      continue;
    }
    ApiRequest r = ws_request(c.url);
    r.params = c.params;
    r.auth = c.auth;
    auto url = build_ws_url(r, &env);
    if (c.ok) {
      ASSERT_TRUE(url) << c.url << ": " << url.error();
      EXPECT_EQ(url->href(), c.expected);
    } else {
      ASSERT_FALSE(url) << c.url;
      // Only the prefix is compared, because the parser's own message follows it.
      EXPECT_TRUE(url.error().starts_with(c.expected)) << url.error();
    }
  }
}

TEST(WsHandshake, Headers) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    std::vector<KeyValue> rows;
    AuthConfig auth;
    Headers expected;
  };
  // Rows are kept in order, including empty values. A row with a non-ASCII value or a name
  // containing a space is dropped. Bearer auth is appended after the rows without replacing an
  // Authorization row, and a blank token adds nothing. Basic auth with both parts empty adds no
  // header, and an API key whose value has a newline is dropped.
  const Case cases[] = {
      {"rows as given", {{true, "X-A", "1", ""}, {true, "X-Empty", "", ""}}, AuthNone{}, {{"X-A", "1"}, {"X-Empty", ""}}},
      {"invalid rows dropped",
       {{true, "X-Bad", "caf\xc3\xa9", ""}, {true, "Bad Name", "v", ""}, {true, "X-Ok", "v", ""}},
       AuthNone{},
       {{"X-Ok", "v"}}},
      {"bearer after rows",
       {{true, "Authorization", "row", ""}},
       AuthBearer{"  tok  "},
       {{"Authorization", "row"}, {"Authorization", "Bearer tok"}}},
      {"blank bearer leaves the row", {{true, "Authorization", "row", ""}}, AuthBearer{" "}, {{"Authorization", "row"}}},
      {"basic", {}, AuthBasic{"u", "p w"}, {{"Authorization", "Basic dTpwIHc="}}},
      {"basic with empty password", {}, AuthBasic{"u", ""}, {{"Authorization", "Basic dTo="}}},
      {"basic empty", {}, AuthBasic{"", ""}, {}},
      {"api key header", {}, AuthApiKey{" X-Key ", "s3", AddTo::Header}, {{"X-Key", "s3"}}},
      {"api key query", {}, AuthApiKey{"X-Key", "s3", AddTo::Query}, {}},
      {"api key bad value", {}, AuthApiKey{"X-Key", "a\nb", AddTo::Header}, {}},
  };
  for (const Case& c : cases) {
    ApiRequest r = ws_request("ws://h/");
    r.headers = c.rows;
    r.auth = c.auth;
    EXPECT_EQ(ws_handshake_headers(r), c.expected) << c.name;
  }
}

class WsSessionTest : public ::testing::Test {
 protected:
  test::WsTestServer server;  // outlives the runtime, whose end stops every session
  test::RealtimeRuntime rt;

  void start(const std::string& id, ApiRequest request) {
    // The null pointer passes no environment. The assertion fails the test if the request is
    // rejected before any connection is made.
    auto started = start_ws_session(rt.registry(), rt.executor(), id, request, nullptr);
    ASSERT_TRUE(started) << started.error();
  }
  StreamPollReply wait_open(const std::string& id) {
    // The first frame is either the open frame or the failure frame, so the caller checks which
    // one it got.
    return rt.wait_for(id, [](const StreamPollReply& r) { return !r.new_frames.empty(); });
  }
};

TEST_F(WsSessionTest, EchoTextAndBinaryFramesAndPing) {
  start("s", ws_request(server.url("/hello")));
  // The /hello route sends a text message, a 3-byte binary message and a ping.
  auto reply = rt.wait_frames("s", 3);
  ASSERT_GE(reply.new_frames.size(), 3u);
  EXPECT_EQ(reply.status_label, "Connected (101 Switching Protocols)");
  EXPECT_EQ(frame_lines(reply)[0], "sys/open/Connected to " + server.url("/hello") + " (101 Switching Protocols)");
  EXPECT_EQ(frame_lines(reply)[1], "in/text/hello");
  EXPECT_EQ(frame_lines(reply)[2], "in/binary/<binary 3 bytes>");
  // Binary payloads are logged as a placeholder, and size_bytes counts that text: "<binary 3
  // bytes>" is 16 characters.
  EXPECT_EQ(reply.new_frames[2].size_bytes, 16u);
  EXPECT_TRUE(server.wait_pongs(1));  // the ping was answered and logged nothing

  ASSERT_TRUE(send_stream_message(rt.registry(), "s", "ping me"));
  reply = rt.wait_frames("s", 5);
  ASSERT_EQ(reply.new_frames.size(), 5u);
  EXPECT_EQ(frame_lines(reply)[3], "out/message/ping me");
  // The out frame is logged when the message is queued, so it comes before the server's echo.
  EXPECT_EQ(frame_lines(reply)[4], "in/text/ping me");
  EXPECT_EQ(server.received(), std::vector<std::string>{"ping me"});
  EXPECT_TRUE(reply.connected);
  EXPECT_EQ(reply.kind, "ws");
}

TEST_F(WsSessionTest, PeerEnds) {
  struct Case {
    std::string path;
    std::string status;
    std::string last_frame;
  };
  // A close frame's reason becomes the frame text, and a bare close reads "Normal closure". A drop
  // with no close frame is a clean end. A reset and a message over 1 MiB are receive errors.
  const Case cases[] = {
      {"/close-code", "Closed", "sys/close/Connection closed: "},
      {"/close-bare", "Closed", "sys/close/Connection closed: Normal closure"},
      {"/close-why", "Closed", "sys/close/Connection closed: bye now"},
      {"/drop", "Closed", "sys/close/Remote peer closed socket"},
      // A reset is a read error, not a clean close.
      {"/reset", "Closed with Error", "sys/error/Receive error: Connection reset by peer"},
      {"/big", "Closed with Error", "sys/error/Receive error: an incoming message is larger than 1 MiB"},
  };
  for (const Case& c : cases) {
    // Each case uses its own id, so earlier sessions stay in the registry and do not affect this
    // one.
    std::string id = "end" + c.path;
    start(id, ws_request(server.url(c.path)));
    auto reply = rt.wait_ended(id);
    EXPECT_FALSE(reply.connected) << c.path;
    EXPECT_EQ(reply.status_label, c.status) << c.path;
    ASSERT_FALSE(reply.new_frames.empty()) << c.path;
    EXPECT_EQ(frame_lines(reply).back(), c.last_frame) << c.path;
    auto sent = send_stream_message(rt.registry(), id, "late");
    ASSERT_FALSE(sent) << c.path;
    // A session that ended by itself still has its sender, so the send fails at the queue. That
    // differs from a stopped session, which reports "disconnected".
    EXPECT_EQ(sent.error(), "Failed to send WebSocket message.") << c.path;
  }
}

TEST_F(WsSessionTest, RefusedHandshake) {
  start("s", ws_request(server.url("/refuse")));
  auto reply = rt.wait_ended("s");
  EXPECT_EQ(reply.status_label, "Connection Failed");
  // A refused upgrade logs one error frame and no open frame.
  ASSERT_EQ(reply.new_frames.size(), 1u);
  EXPECT_EQ(reply.new_frames[0].event_type, "error");
  EXPECT_TRUE(reply.new_frames[0].data.starts_with("WebSocket error: ")) << reply.new_frames[0].data;
  auto sent = send_stream_message(rt.registry(), "s", "late");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "Failed to send WebSocket message.");
}

TEST_F(WsSessionTest, StopWhileConnecting) {
  start("s", ws_request(server.url("/stall")));
  // Waiting for the server to see the handshake makes the stop land while the upgrade is still
  // pending.
  ASSERT_TRUE(test::wait_until([&] { return !server.handshakes().empty(); }));
  stop_stream_session(rt.registry(), "s");
  EXPECT_TRUE(server.wait_ended(1));  // the half-open connection was closed
  // The pause gives the task time to log anything it would add after the stop.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto reply = rt.poll("s");
  EXPECT_EQ(reply.status_label, "Disconnected");
  EXPECT_EQ(frame_lines(reply), std::vector<std::string>{"sys/close/Disconnected by client"});
}

TEST_F(WsSessionTest, MessageQueuedBeforeOpenIsWrittenAfterIt) {
  start("s", ws_request(server.url("/late")));
  ASSERT_TRUE(send_stream_message(rt.registry(), "s", "early"));
  // The message is queued and logged as an out frame right away, while the status still shows the
  // connection in progress.
  EXPECT_EQ(rt.poll("s").status_label, "Connecting WebSocket...");
  auto reply = rt.wait_frames("s", 3);
  EXPECT_EQ(frame_lines(reply), (std::vector<std::string>{"out/message/early",
                                                          "sys/open/Connected to " + server.url("/late") +
                                                              " (101 Switching Protocols)",
                                                          "in/text/early"}));
  EXPECT_EQ(server.received(), std::vector<std::string>{"early"});
}

TEST_F(WsSessionTest, NothingIsLoggedAfterAStopWhileDataKeepsArriving) {
  start("s", ws_request(server.url("/flood")));
  rt.wait_frames("s", 50);
  stop_stream_session(rt.registry(), "s");
  auto stopped = rt.poll("s");
  ASSERT_FALSE(stopped.new_frames.empty());
  EXPECT_EQ(frame_lines(stopped).back(), "sys/close/Disconnected by client");
  EXPECT_TRUE(server.wait_ended(1));
  // Polling after the close frame's seq shows whether anything was logged after the stop.
  auto later = rt.poll("s", stopped.new_frames.back().seq);
  // The message after << is built only when the expectation fails, so front() is called only on a
  // non-empty list.
  EXPECT_TRUE(later.new_frames.empty()) << frame_lines(later).front();
  EXPECT_EQ(later.status_label, "Disconnected");
}

// A reset while a write waits fails the write and the read alike, and the
// loop takes whichever completes first; attempts repeat until the write's
// failure is the one seen (mostly at once, but on a loaded machine under the
// sanitizers the read has won eight times in a row).
TEST_F(WsSessionTest, FailedWriteEndsWithSendError) {
  // Each attempt uses a new id, so the sessions of attempts that saw the read error first do not
  // affect the next one.
  bool send_error_seen = false;
  for (int attempt = 0; attempt < 40 && !send_error_seen; ++attempt) {
    std::string id = "s" + std::to_string(attempt);
    start(id, ws_request(server.url("/sink-reset")));
    ASSERT_TRUE(wait_open(id).connected);
    // The peer reads nothing: this write fills the socket buffers and waits.
    ASSERT_TRUE(send_stream_message(rt.registry(), id, std::string(16u << 20, 'w')));
    // The pause lets the write start and block before the reset.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server.reset_sinks();
    auto reply = rt.wait_ended(id);
    ASSERT_FALSE(reply.connected);
    ASSERT_FALSE(reply.new_frames.empty());
    std::string last = frame_lines(reply).back();
    if (reply.status_label == "Send Error") {
      send_error_seen = true;
      EXPECT_TRUE(last.starts_with("sys/error/Send failed: ")) << last;
    } else {
      // When the read fails first, the session ends either as a clean drop or as a receive error.
      EXPECT_TRUE(last == "sys/close/Remote peer closed socket" || last.starts_with("sys/error/Receive error: "))
          << last;
    }
    auto sent = send_stream_message(rt.registry(), id, "again");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), "Failed to send WebSocket message.");
    // Re-arms the server's sinks so the next attempt has a peer that again reads nothing.
    server.rearm_sinks();
  }
  EXPECT_TRUE(send_error_seen);
}

// Starts, stops, sends and polls race on one id; every start replaces the
// session before it, so one connection at most stays open.
TEST_F(WsSessionTest, ConcurrentStartStopSendAndPollOnOneId) {
  // All threads spin on go so that their calls start together and overlap as much as possible.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  // Each thread copies its body and shares go by reference, then runs the body 40 times once
  // released.
  auto run = [&](auto body) {
    threads.emplace_back([&go, body] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 40; ++i) body(i);
    });
  };
  // Six threads start sessions under one id, while one sends and one polls.
  for (int t = 0; t < 6; ++t)
    run([&](int) { ASSERT_TRUE(start_ws_session(rt.registry(), rt.executor(), "c", ws_request(server.url("/echo")), nullptr)); });
  run([&](int i) { (void)send_stream_message(rt.registry(), "c", "m" + std::to_string(i)); });
  run([&](int) { (void)rt.poll("c"); });
  go = true;
  for (auto& t : threads) t.join();

  // Exactly one session is live, and the upstream connections of the others close.
  auto reply = rt.wait_for("c", [](const StreamPollReply& r) { return r.status_label.starts_with("Connected ("); });
  EXPECT_TRUE(reply.connected);
  // accepted minus ended equals 1 once every replaced session's upstream connection has closed.
  EXPECT_TRUE(test::wait_until([&] { return server.accepted() - server.ended() == 1; }));
  EXPECT_TRUE(rt.poll("c").connected);

  // Stops join the race; after the last stop no connection is left.
  threads.clear();
  // The first threads have all been joined, so go can be reset before the second group is created.
  go = false;
  // Two threads start sessions, one stops and one sends.
  for (int t = 0; t < 2; ++t)
    run([&](int) { ASSERT_TRUE(start_ws_session(rt.registry(), rt.executor(), "c", ws_request(server.url("/echo")), nullptr)); });
  run([&](int) { stop_stream_session(rt.registry(), "c"); });
  run([&](int i) { (void)send_stream_message(rt.registry(), "c", "n" + std::to_string(i)); });
  go = true;
  for (auto& t : threads) t.join();
  // The last stop runs after every thread has joined, so no start can follow it.
  stop_stream_session(rt.registry(), "c");
  EXPECT_EQ(rt.poll("c").status_label, "Disconnected");
  EXPECT_TRUE(test::wait_until([&] { return server.accepted() == server.ended(); }))
      << server.accepted() << " accepted, " << server.ended() << " ended";
}

// Seventy sessions that each received 1 MiB, started and stopped: what is
// over the bound of ended sessions is freed.
TEST_F(WsSessionTest, EndedSessionsAreFreed) {
  // Each session receives 64 messages of 16384 bytes, which is 1 MiB.
  std::vector<std::weak_ptr<StreamSession>> sessions;
  for (int i = 0; i < 70; ++i) {
    std::string id = "b" + std::to_string(i);
    start(id, ws_request(server.url("/burst?n=64&size=16384")));
    // 65 frames is the open frame plus the 64 messages.
    auto reply = rt.wait_frames(id, 65);
    ASSERT_EQ(reply.new_frames.size(), 65u) << id;
    // The registry is reached through its call operator, which hands over the registry. Only a
    // weak pointer is kept, so the test does not keep the session alive.
    rt.registry()([&](StreamSessionRegistry& r) { sessions.push_back(r.sessions.at(id)); });
    stop_stream_session(rt.registry(), id);
  }
  // The tasks of the last stops may still be winding down: they hold their session until they end.
  std::size_t alive = 0, held = 0;
  test::wait_until([&] {
    alive = held = 0;
    for (const auto& w : sessions) {
      if (auto s = w.lock()) {
        ++alive;
        std::lock_guard lock(s->mutex);
        held += s->log_bytes;
      }
    }
    // The wait ends once fewer than 20 sessions survive, or when wait_until gives up; the counts
    // from its last check are tested below.
    return alive < 20;
  });
  EXPECT_LE(held, kEndedSessionsBytes);
  // With 1 MiB each and the bytes bound, at least ten of the newest ended sessions remain listed.
  EXPECT_GE(alive, 10u);  // the newest stay readable
  EXPECT_LT(alive, 20u);
  EXPECT_FALSE(rt.poll("b0").exists);
  EXPECT_TRUE(rt.poll("b69").exists);
}

TEST_F(WsSessionTest, ConnectRefused) {
  boost::asio::io_context io;
  // Binding port 0 gets a free port from the system. Closing the acceptor leaves nothing listening
  // there, so the connect is refused.
  boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  auto port = probe.local_endpoint().port();
  probe.close();
  start("s", ws_request("127.0.0.1:" + std::to_string(port) + "/x"));
  auto reply = rt.wait_ended("s");
  EXPECT_EQ(reply.status_label, "Connection Failed");
  ASSERT_EQ(reply.new_frames.size(), 1u);
  EXPECT_EQ(reply.new_frames[0].direction, "sys");
  EXPECT_EQ(reply.new_frames[0].event_type, "error");
  EXPECT_TRUE(reply.new_frames[0].data.starts_with("WebSocket error: ")) << reply.new_frames[0].data;
}

TEST_F(WsSessionTest, HandshakeCarriesHeadersQueryAndAuth) {
  ApiRequest r = ws_request(server.url("/echo") + "?v=1");
  r.params = {{true, "a", "1 2", ""}};
  r.headers = {{true, "Authorization", "row", ""}, {true, "X-Bad", "caf\xc3\xa9", ""}, {true, "X-Ok", "{{x}}", ""}};
  r.auth = AuthBearer{"tok"};
  Environment env = env_with({{"x", "from-env"}});
  auto started = start_ws_session(rt.registry(), rt.executor(), "s", r, &env);
  ASSERT_TRUE(started);
  auto reply = wait_open("s");
  EXPECT_EQ(reply.status_label, "Connected (101 Switching Protocols)");
  auto seen = server.handshakes();
  ASSERT_EQ(seen.size(), 1u);
  // Query rows are appended after the URL's own query.
  EXPECT_EQ(seen[0].target, "/echo?v=1&a=1+2");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok");
  // Header values are substituted from the environment before the handshake is sent.
  EXPECT_EQ(seen[0].header("X-Ok"), "from-env");
  EXPECT_FALSE(seen[0].has("X-Bad"));
  EXPECT_FALSE(seen[0].has("Sec-WebSocket-Extensions"));  // no per-message compression
}

TEST_F(WsSessionTest, StopAndRestartUnderTheSameId) {
  start("s", ws_request(server.url("/echo")));
  auto reply = wait_open("s");
  ASSERT_TRUE(reply.connected);
  // A start whose URL is blank stops the live session and reports the error.
  auto blank = start_ws_session(rt.registry(), rt.executor(), "s", ws_request("   "), nullptr);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "WebSocket URL is empty.");
  reply = rt.poll("s");
  EXPECT_FALSE(reply.connected);
  EXPECT_EQ(reply.status_label, "Disconnected");
  EXPECT_EQ(frame_lines(reply).back(), "sys/close/Disconnected by client");
  auto sent = send_stream_message(rt.registry(), "s", "x");
  ASSERT_FALSE(sent);
  // The session was stopped, not ended by its task, so the send reports "disconnected".
  EXPECT_EQ(sent.error(), "WebSocket is disconnected.");
  EXPECT_TRUE(server.wait_ended(1));  // the stop closed the connection

  start("s", ws_request(server.url("/echo")));
  reply = wait_open("s");
  ASSERT_FALSE(reply.new_frames.empty());
  // A start after a stop registers a new session, and its numbering begins at 1 again.
  EXPECT_EQ(reply.new_frames[0].seq, 1u);
  EXPECT_EQ(reply.new_frames[0].event_type, "open");
  stop_stream_session(rt.registry(), "s");
  EXPECT_EQ(rt.poll("s").status_label, "Disconnected");
}

TEST_F(WsSessionTest, InvalidUrlStopsTheOldSession) {
  start("s", ws_request(server.url("/echo")));
  wait_open("s");
  // The space in the host makes the URL fail to parse, which stops the running session in the same
  // way as a blank URL.
  auto bad = start_ws_session(rt.registry(), rt.executor(), "s", ws_request("ws://exa mple/"), nullptr);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("Invalid WebSocket URL: ")) << bad.error();
  EXPECT_EQ(rt.poll("s").status_label, "Disconnected");
}

// Builds a TLS server context from the shared test CA's leaf certificate and key. Clients trust it
// only if they are given that CA.
boost::asio::ssl::context server_tls_context() {
  const auto& ca = test::TestCa::shared();
  boost::asio::ssl::context ctx(boost::asio::ssl::context::tls_server);
  ctx.use_certificate_chain(boost::asio::buffer(ca.leaf_cert_pem));
  ctx.use_private_key(boost::asio::buffer(ca.leaf_key_pem), boost::asio::ssl::context::pem);
  return ctx;
}

TEST(WsTls, TrustDecidesTheConnection) {
  struct Case {
    const char* name;
    bool trust_test_ca;
    std::string status;
  };
  // With only the embedded roots, the test leaf certificate does not verify and the connection
  // fails. Adding the test CA through extra_ca_pem lets it connect and echo.
  const Case cases[] = {
      {"embedded roots only", false, "Connection Failed"},
      {"test CA added", true, "Connected (101 Switching Protocols)"},
  };
  auto ctx = server_tls_context();
  for (const Case& c : cases) {
    test::WsTestServer server(&ctx);
    test::RealtimeRuntime rt;
    WsClientOptions options;
    if (c.trust_test_ca) options.extra_ca_pem = test::TestCa::shared().ca_pem;
    auto started = start_ws_session(rt.registry(), rt.executor(), "t", ws_request(server.url("/echo")), nullptr, options);
    ASSERT_TRUE(started);
    auto reply = rt.wait_for("t", [](const StreamPollReply& r) { return !r.new_frames.empty(); });
    EXPECT_EQ(reply.status_label, c.status) << c.name;
    // The failed case has no connection to send on.
    if (!c.trust_test_ca) continue;
    ASSERT_TRUE(send_stream_message(rt.registry(), "t", "secure"));
    // The three frames are the open frame, the out frame and the echo.
    reply = rt.wait_frames("t", 3);
    EXPECT_EQ(frame_lines(reply).back(), "in/text/secure") << c.name;
  }
}

TEST(WsTls, PlainServerFailsTheHandshake) {
  test::WsTestServer server;
  test::RealtimeRuntime rt;
  // Forcing wss against a plain server makes the TLS handshake fail, which shows up as a
  // connection failure with one error frame.
  std::string url = "wss://127.0.0.1:" + std::to_string(server.port()) + "/echo";
  ASSERT_TRUE(start_ws_session(rt.registry(), rt.executor(), "t", ws_request(url), nullptr));
  auto reply = rt.wait_ended("t");
  EXPECT_EQ(reply.status_label, "Connection Failed");
  ASSERT_EQ(reply.new_frames.size(), 1u);
  EXPECT_TRUE(reply.new_frames[0].data.starts_with("WebSocket error: ")) << reply.new_frames[0].data;
}

}  // namespace
}  // namespace sorvel
