// The stream routes on a real loopback server: start, poll, send and stop of
// WebSocket and SSE sessions against local servers.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "realtime/ws_test_server.hpp"
#include "server/memory_return.hpp"
#include "send_test_server.hpp"
#include "support/local_http_server.hpp"

namespace sorvel {
namespace {

using test::Json;
using test::keys_of;

// Each test gets a fresh backend whose active environment "Local" holds the variables ws and who,
// which the tests use as URL and header templates. Sessions are started through start() so that
// the destructor can stop each of them while the backend is still alive.
class StreamRoutesTest : public ::testing::Test {
 protected:
  // The variable ws begins empty because the WebSocket server's address only exists once the
  // member ws is built; the constructor fills it in. The value from-env of who is what later
  // checks expect to see substituted into a query string and a header.
  static AppData data_with_env() {
    AppData data;
    Environment env = new_environment_named("Local");
    // The constructor writes variables[0], so ws must stay the first entry.
    env.variables = {EnvVar{true, "ws", "", false}, EnvVar{true, "who", "from-env", false}};
    data.prefs.active_env_id = env.id;
    data.environments.push_back(std::move(env));
    return data;
  }

  // Members are built before this body runs, so ws.url() and the backend's state are usable here.
  StreamRoutesTest() {
    // The WebSocket server's address goes into the active environment.
    state().with_data([&](AppData& d) { d.environments[0].variables[0].value = ws.url("/echo"); });
    // Every session started against /events gets one event whose JSON carries "response":"Hi", and
    // the tests expect merged_text "Hi" from it.
    http.on("/events", [](const test::SeenRequest&) {
      test::ScriptedReply reply;
      reply.headers = {{"Content-Type", "text/event-stream"}};
      reply.body = "data: {\"response\":\"Hi\"}\n\n";
      return reply;
    });
  }
  // Stops every recorded id, including ids whose start failed, ids already stopped and ids
  // recorded twice. The stop route answers ok for unknown ids, so these repeats are harmless.
  ~StreamRoutesTest() override {
    for (const auto& id : started_) post("/rpc/stream/stop", Json{{"session_id", id}});
  }

  AppState& state() { return server.state(); }
  test::SendReply post(std::string_view path, const Json& body) { return server.post_json(path, body); }

  // The id is recorded before the request goes out, so a failed or refused start is still stopped
  // at teardown.
  test::SendReply start(const std::string& id, const std::string& kind, const ApiRequest& request) {
    started_.push_back(id);
    return post("/rpc/stream/start", Json{{"session_id", id}, {"kind", kind}, {"request", api_request_to_json_value(request)}});
  }
  // The reply lists in new_frames only the frames whose seq is greater than after. With 4 frames,
  // after 2 returns seqs 3 and 4, and the default 0 returns all of them. EXPECT rather than ASSERT
  // lets the body still be returned and checked.
  Json poll(const std::string& id, std::uint64_t after = 0) {
    auto reply = post("/rpc/stream/poll", Json{{"session_id", id}, {"after_seq", after}});
    EXPECT_EQ(reply.status, 200);
    return reply.json();
  }
  // Polls from seq 0 every 5 ms until done() holds or 10 seconds have passed. The last reply is
  // returned either way, so a session that never gets there fails the caller's checks instead of
  // hanging the test.
  Json wait_poll(const std::string& id, const std::function<bool(const Json&)>& done) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      Json reply = poll(id);
      if (done(reply) || std::chrono::steady_clock::now() > limit) return reply;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Because wait_poll always polls from 0, new_frames holds every frame so far, and n is a total
  // count.
  Json wait_frames(const std::string& id, std::size_t n) {
    return wait_poll(id, [n](const Json& r) { return r["new_frames"].size() >= n; });
  }

  test::WsTestServer ws;  // the local servers outlive the backend
  test::LocalHttpServer http;
  test::SendTempFolder folder;
  test::SendTestServer server{folder.path(), data_with_env()};
  std::vector<std::string> started_;
};

// The request keeps every default of new_api_request and replaces only the method and URL.
ApiRequest request_for(HttpMethod method, std::string url) {
  ApiRequest r = new_api_request();
  r.method = method;
  r.url = std::move(url);
  return r;
}

TEST_F(StreamRoutesTest, WebSocketStartPollSendStop) {
  // Both placeholders are resolved from the active environment; the open frame checked below shows
  // the resolved address with who=from-env.
  auto started = start("w", "ws", request_for(HttpMethod::Ws, "{{ws}}?who={{who}}"));
  EXPECT_EQ(started.status, 200);
  EXPECT_EQ(started.body, R"({"ok":true})");
  Json reply = wait_frames("w", 1);
  // keys_of keeps the reply's key order, so this checks both the set of keys and their order.
  EXPECT_EQ(keys_of(reply), (std::vector<std::string>{"exists", "kind", "connected", "status_label", "elapsed_ms",
                                                      "total_frames", "merged_text", "new_frames"}));
  EXPECT_EQ(reply["exists"], true);
  EXPECT_EQ(reply["kind"], "ws");
  EXPECT_EQ(reply["connected"], true);
  EXPECT_EQ(reply["status_label"], "Connected (101 Switching Protocols)");
  ASSERT_EQ(reply["new_frames"].size(), 1u);
  const Json& open = reply["new_frames"][0];
  EXPECT_EQ(keys_of(open), (std::vector<std::string>{"seq", "direction", "event_type", "timestamp", "elapsed_ms",
                                                     "size_bytes", "data"}));
  // Sequence numbers start at 1, so after_seq 0 returns everything.
  EXPECT_EQ(open["seq"], 1);
  EXPECT_EQ(open["data"], "Connected to " + ws.url("/echo") + "?who=from-env (101 Switching Protocols)");

  // The message has 5 characters but 6 bytes in UTF-8, because é takes two bytes. The size_bytes
  // check below therefore shows that sizes count bytes.
  EXPECT_EQ(post("/rpc/stream/send", Json{{"session_id", "w"}, {"message", "héllo"}}).body, R"({"ok":true})");
  // The three frames are the open frame, the outgoing message and the echo that comes back as a
  // text frame.
  reply = wait_frames("w", 3);
  ASSERT_EQ(reply["new_frames"].size(), 3u);
  EXPECT_EQ(reply["new_frames"][1]["direction"], "out");
  EXPECT_EQ(reply["new_frames"][1]["size_bytes"], 6);
  EXPECT_EQ(reply["new_frames"][2]["event_type"], "text");
  EXPECT_EQ(reply["new_frames"][2]["data"], "héllo");
  // After seq 2 only the echo (seq 3) is new.
  EXPECT_EQ(poll("w", 2)["new_frames"].size(), 1u);

  // The stop adds a fourth frame, so polling after 3 returns just the disconnect frame.
  EXPECT_EQ(post("/rpc/stream/stop", Json{{"session_id", "w"}}).body, R"({"ok":true})");
  reply = poll("w", 3);
  EXPECT_EQ(reply["connected"], false);
  EXPECT_EQ(reply["status_label"], "Disconnected");
  ASSERT_EQ(reply["new_frames"].size(), 1u);
  EXPECT_EQ(reply["new_frames"][0]["data"], "Disconnected by client");
  // A stopped session still exists, so a send is refused as disconnected rather than as not
  // active.
  EXPECT_EQ(post("/rpc/stream/send", Json{{"session_id", "w"}, {"message", "x"}}).body,
            R"({"ok":false,"error":"WebSocket is disconnected."})");
}

// Stopping a session, or the page seeing that one ended, gives memory back
// to the system as a finished send does, not only after the next send.
TEST_F(StreamRoutesTest, StopAndEndReturnMemory) {
  // This variable can change how the allocator returns memory, so the counter checks below would
  // not hold when it is set.
  if (std::getenv("GLIBC_TUNABLES")) GTEST_SKIP() << "glibc's own allocator settings stand";
  ASSERT_EQ(start("w1", "ws", request_for(HttpMethod::Ws, "{{ws}}")).json()["ok"], true);
  wait_frames("w1", 1);
  // memory_returns_requested is a running counter that other activity may also raise, so only the
  // increase across one action is checked.
  std::uint64_t before = memory_returns_requested();
  EXPECT_EQ(post("/rpc/stream/stop", Json{{"session_id", "w1"}}).json(), Json::parse(R"({"ok":true})"));
  EXPECT_GT(memory_returns_requested(), before) << "after a stop";

  // An SSE session whose server ends the stream: the poll that shows the end.
  ASSERT_EQ(start("s1", "sse", request_for(HttpMethod::Sse, http.url("/events"))).json()["ok"], true);
  // The baseline is taken after the start, so the increase must come while the polls observe the
  // stream's end.
  before = memory_returns_requested();
  Json ended = wait_poll("s1", [](const Json& r) { return r["connected"] == false; });
  ASSERT_EQ(ended["connected"], false);
  EXPECT_GT(memory_returns_requested(), before) << "after the end was polled";
}

TEST_F(StreamRoutesTest, KindOtherThanWsStartsSse) {
  // Kind matching is exact and case-sensitive. "WS", an arbitrary word and the empty string all
  // fall back to SSE, just like "sse".
  const std::string kinds[] = {"sse", "WS", "anything", ""};
  int n = 0;
  for (const auto& kind : kinds) {
    // Each kind gets its own id (k0 to k3), so one session never replaces another.
    std::string id = "k" + std::to_string(n++);
    EXPECT_EQ(start(id, kind, request_for(HttpMethod::Sse, http.url("/events"))).body, R"({"ok":true})") << kind;
    Json reply = wait_poll(id, [](const Json& r) { return r["connected"] == false; });
    EXPECT_EQ(reply["kind"], "sse") << kind;
    EXPECT_EQ(reply["status_label"], "Stream Completed") << kind;
    EXPECT_EQ(reply["merged_text"], "Hi") << kind;
  }
  // k0 exists as an SSE session, so a send is answered with the disconnected error, not the
  // not-active one.
  EXPECT_EQ(post("/rpc/stream/send", Json{{"session_id", "k0"}, {"message", "x"}}).body,
            R"({"ok":false,"error":"WebSocket is disconnected."})");
}

TEST_F(StreamRoutesTest, StartFailuresAndUnreadableBodies) {
  ASSERT_EQ(start("w", "ws", request_for(HttpMethod::Ws, "{{ws}}")).body, R"({"ok":true})");
  wait_frames("w", 1);

  // Without "kind" nothing happens: the live session keeps running.
  auto bad = post("/rpc/stream/start", Json{{"session_id", "w"}, {"request", api_request_to_json_value(request_for(HttpMethod::Ws, ""))}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, R"({"error":"Invalid JSON"})");
  EXPECT_EQ(poll("w")["connected"], true);

  // A blank URL fails, after the old session of the id was stopped.
  auto blank = start("w", "ws", request_for(HttpMethod::Ws, "   "));
  EXPECT_EQ(blank.status, 200);
  EXPECT_EQ(blank.body, R"({"ok":false,"error":"WebSocket URL is empty."})");
  // The stopped session's record stays under the id, still of kind ws, now Disconnected.
  Json reply = poll("w");
  EXPECT_EQ(reply["status_label"], "Disconnected");
  EXPECT_EQ(reply["kind"], "ws");

  // No session under a fresh id after a failed start.
  EXPECT_EQ(start("fresh", "sse", request_for(HttpMethod::Sse, "")).body,
            R"({"ok":false,"error":"URL trống — vui lòng nhập địa chỉ API."})");
  // A start that fails on a new id leaves no record behind.
  EXPECT_EQ(poll("fresh")["exists"], false);
  // Only the prefix is checked: rfind with position 0 returns 0 only when the message starts with
  // it, so the parser's detail after the prefix is free.
  EXPECT_EQ(start("fresh", "ws", request_for(HttpMethod::Ws, "ws://exa mple/")).json()["error"].get<std::string>().rfind(
                "Invalid WebSocket URL: ", 0),
            0u);

  // Bodies are sent as raw text through server.post, so malformed JSON and wrongly typed fields
  // reach the routes unchanged.
  struct Case {
    std::string path;
    std::string body;
    int status;
    std::string reply;
  };
  // A negative, string-typed or missing after_seq, and a send without a message, all give 400.
  // stop and stop-all ignore unreadable bodies and unknown ids, and a poll on an unknown id
  // returns an Idle placeholder with exists false.
  const Case cases[] = {
      {"/rpc/stream/poll", R"({"session_id":"w","after_seq":-1})", 400, R"({"error":"Invalid JSON"})"},
      {"/rpc/stream/poll", R"({"session_id":"w","after_seq":"1"})", 400, R"({"error":"Invalid JSON"})"},
      {"/rpc/stream/poll", R"({"session_id":"w"})", 400, R"({"error":"Invalid JSON"})"},
      {"/rpc/stream/send", R"({"session_id":"w"})", 400, R"({"error":"Invalid JSON"})"},
      {"/rpc/stream/send", R"({"session_id":"none","message":"m"})", 200,
       R"({"ok":false,"error":"WebSocket session not active."})"},
      {"/rpc/stream/stop", "not json", 200, R"({"ok":true})"},
      {"/rpc/stream/stop", R"({"session_id":"never"})", 200, R"({"ok":true})"},
      {"/rpc/stream/stop-all", "not json", 200, R"({"ok":true})"},
      {"/rpc/stream/poll", R"({"session_id":"never","after_seq":0})", 200,
       R"({"exists":false,"kind":"","connected":false,"status_label":"Idle","elapsed_ms":0,"total_frames":0,"merged_text":"","new_frames":[]})"},
  };
  for (const Case& c : cases) {
    auto got = server.post(c.path, c.body);
    EXPECT_EQ(got.status, c.status) << c.path << " " << c.body;
    EXPECT_EQ(got.body, c.reply) << c.path << " " << c.body;
  }
}

// A page that starts stops every session a page before it left running, of
// both kinds; a session that had ended keeps its own end.
TEST_F(StreamRoutesTest, StopAllEndsEveryLiveSession) {
  // Two sessions of different kinds are live at once, so stop-all must end both kinds.
  ASSERT_EQ(start("w", "ws", request_for(HttpMethod::Ws, "{{ws}}")).json()["ok"], true);
  ASSERT_EQ(start("ended", "sse", request_for(HttpMethod::Sse, http.url("/events"))).json()["ok"], true);
  wait_frames("w", 1);
  // The SSE session is left to end on its own before stop-all, so the check below can show that
  // stop-all leaves an ended session's status alone.
  ASSERT_EQ(wait_poll("ended", [](const Json& r) { return r["connected"] == false; })["connected"], false);
  const std::string ended_status = poll("ended")["status_label"];

  EXPECT_EQ(post("/rpc/stream/stop-all", Json::object()).body, R"({"ok":true})");
  // w had only its open frame (seq 1), so after 1 the single new frame is the disconnect that
  // stop-all added.
  Json w = poll("w", 1);
  EXPECT_EQ(w["connected"], false);
  EXPECT_EQ(w["status_label"], "Disconnected");
  ASSERT_EQ(w["new_frames"].size(), 1u);
  EXPECT_EQ(w["new_frames"][0]["data"], "Disconnected by client");
  EXPECT_EQ(poll("ended")["status_label"], ended_status);
  EXPECT_EQ(post("/rpc/stream/send", Json{{"session_id", "w"}, {"message", "x"}}).body,
            R"({"ok":false,"error":"WebSocket is disconnected."})");
  // With nothing left to stop it answers the same.
  EXPECT_EQ(post("/rpc/stream/stop-all", Json::object()).body, R"({"ok":true})");
}

// A messages stream as an Anthropic-style API sends it: named events, one
// JSON object per data line, pings and a final message_stop.
TEST_F(StreamRoutesTest, AnthropicStyleStreamEndToEnd) {
  const std::string body =
      "event: message_start\n"
      "data: {\"type\":\"message_start\",\"message\":{\"id\":\"msg_1\",\"role\":\"assistant\",\"content\":[]}}\n\n"
      "event: content_block_start\n"
      "data: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\n\n"
      "event: ping\n"
      "data: {\"type\": \"ping\"}\n\n"
      "event: content_block_delta\n"
      "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"Xin \"}}\n\n"
      "event: content_block_delta\n"
      "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"chào ✓\"}}\n\n"
      "event: content_block_stop\n"
      "data: {\"type\":\"content_block_stop\",\"index\":0}\n\n"
      "event: message_delta\n"
      "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"},\"usage\":{\"output_tokens\":4}}\n\n"
      "event: message_stop\n"
      "data: {\"type\":\"message_stop\"}\n\n";
  // The body is captured by value, so the handler holds its own copy of the stream text.
  http.on("/v1/messages", [body](const test::SeenRequest&) {
    test::ScriptedReply reply;
    reply.headers = {{"Content-Type", "text/event-stream"}};
    reply.body = body;
    // With chunked replies and a small chunk size, event boundaries and multibyte characters are
    // split across chunks, so the client must reassemble them.
    reply.chunked = true;
    reply.chunk_size = 37;  // events cut anywhere, a character included
    return reply;
  });
  ApiRequest r = request_for(HttpMethod::Sse, http.url("/v1/messages"));
  // The header value is also a template; the server later sees from-env in it.
  r.headers = {{true, "x-api-key", "{{who}}", ""}, {true, "anthropic-version", "2023-06-01", ""}};
  // A JSON body type makes the backend send Content-Type application/json, checked below.
  r.body.body_type = BodyType::Json;
  r.body.raw = R"({"model":"m","stream":true,"max_tokens":64,"messages":[{"role":"user","content":"Hi"}]})";
  ASSERT_EQ(start("a", "sse", r).body, R"({"ok":true})");
  Json reply = wait_poll("a", [](const Json& j) { return j["connected"] == false; });
  EXPECT_EQ(reply["status_label"], "Stream Completed");
  // The merged text joins the text_delta pieces in order: "Xin " followed by "chào ✓". The other
  // events add nothing to it.
  EXPECT_EQ(reply["merged_text"], "Xin chào ✓");
  std::vector<std::string> types;
  // Polling from 0 gives every frame. Each SSE event becomes a frame named after its event line,
  // pings included, between an open frame and a close frame.
  for (const Json& f : reply["new_frames"]) types.push_back(f["event_type"].get<std::string>());
  EXPECT_EQ(types, (std::vector<std::string>{"open", "message_start", "content_block_start", "ping",
                                             "content_block_delta", "content_block_delta", "content_block_stop",
                                             "message_delta", "message_stop", "close"}));
  EXPECT_EQ(reply["new_frames"][0]["data"], "Connected to " + http.url("/v1/messages") + " (200 OK)");
  // The handler serves only this route here, so the last recorded request is the stream's.
  auto seen = http.requests().back();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.header("x-api-key"), "from-env");
  // Accept was not among r.headers, so the backend adds it for SSE sessions.
  EXPECT_EQ(seen.header("Accept"), "text/event-stream");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  EXPECT_EQ(seen.body, r.body.raw);
}

TEST_F(StreamRoutesTest, UnreachableServerStillStarts) {
  // A port with nothing listening makes both connection attempts fail after the start has already
  // answered.
  std::string url = "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/x";
  // Start only launches the session and replies ok; the connection error shows up later in the
  // polled status.
  EXPECT_EQ(start("s", "sse", request_for(HttpMethod::Sse, url)).body, R"({"ok":true})");
  EXPECT_EQ(start("w", "ws", request_for(HttpMethod::Ws, url)).body, R"({"ok":true})");
  Json sse = wait_poll("s", [](const Json& r) { return r["connected"] == false; });
  // An SSE failure reports "Error: " followed by details, while a WebSocket failure uses the fixed
  // label checked below.
  EXPECT_EQ(sse["status_label"].get<std::string>().rfind("Error: ", 0), 0u);
  Json wsr = wait_poll("w", [](const Json& r) { return r["connected"] == false; });
  EXPECT_EQ(wsr["status_label"], "Connection Failed");
}

}  // namespace
}  // namespace sorvel
