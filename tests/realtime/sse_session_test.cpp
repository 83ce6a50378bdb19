/*
 * Tests the extraction of AI text from stream payloads, the SseParser's splitting of bytes into
 * lines and events with its size bounds, and whole SSE sessions. Sessions are started with
 * start_sse_session on a RealtimeRuntime and checked only through polled replies: frames as
 * "direction/event_type/data" lines, status labels and merged text. LocalHttpServer serves
 * scripted bodies, and SseFloodServer serves streams that never end, stall or are cut. The fixture
 * builds the engine without machine proxies and shuts the runtime down before the engine.
 */
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <thread>

#include "http_client/curl_proxy.hpp"
#include "http_client/engine.hpp"
#include "realtime/sse_session.hpp"
#include "realtime_fixture.hpp"
#include "sse_flood_server.hpp"
#include "support/local_http_server.hpp"

namespace sorvel {
namespace {

using test::frame_lines;
using test::LocalHttpServer;
using test::ScriptedReply;
using test::SeenRequest;

// The cases show the order of lookup. A string choices[0].delta.content wins even when empty. A
// null or missing one falls through to delta.text, then to candidates[0].content.parts[0].text,
// then to response. Only a string value counts, and the top level must be a JSON object.
TEST(AiStreamText, Extraction) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"[DONE]", std::nullopt},
      {"not json", std::nullopt},
      {"[1,2]", std::nullopt},
      {"\"text\"", std::nullopt},
      {R"({"choices":[{"delta":{"content":"Hi"}}]})", "Hi"},
      {R"({"choices":[{"delta":{"content":""}}],"delta":{"text":"no"}})", ""},
      {R"({"choices":[{"delta":{"content":null}}],"delta":{"text":"yes"}})", "yes"},
      {R"({"choices":[],"delta":{"text":"d"}})", "d"},
      {R"({"choices":[1],"response":"r"})", "r"},
      {R"({"delta":{"text":"t"}})", "t"},
      {R"({"delta":"t"})", std::nullopt},
      {R"({"candidates":[{"content":{"parts":[{"text":"g"}]}}]})", "g"},
      {R"({"candidates":[{"content":{"parts":[]}}],"response":"r2"})", "r2"},
      {R"({"response":"ollama"})", "ollama"},
      {R"({"response":5})", std::nullopt},
      {R"({"other":"x"})", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(extract_ai_stream_text(c.text), c.expected) << c.text;
}

// One input is 200000 unclosed arrays; the other is a balanced 100000-deep array as the response
// value, which is not a string. Neither may yield text.
TEST(AiStreamText, DeepNestingFromThePeerIsJustNoText) {
  const std::string deep_arrays(200000, '[');
  const std::string deep_object = "{\"response\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_EQ(extract_ai_stream_text(deep_arrays), std::nullopt);
  EXPECT_EQ(extract_ai_stream_text(deep_object), std::nullopt);
}

// Renders each item as "event name=data" or "line name=data" (bare lines carry the name "chunk"),
// then whatever finish() still holds as "end name=data", so a whole case compares as one vector.
std::vector<std::string> parse_all(std::vector<std::string> pieces) {
  SseParser parser;
  std::vector<std::string> out;
  auto add = [&](const SseItem& item) { out.push_back((item.is_event ? "event " : "line ") + item.name + "=" + item.data); };
  for (const auto& piece : pieces)
    for (const auto& item : parser.feed(piece)) add(item);
  if (auto last = parser.finish()) out.push_back("end " + last->name + "=" + last->data);
  return out;
}

TEST(SseParser, LinesAndEvents) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* name;
    Lines pieces;
    Lines expected;
  };
  // In "CR then LF in the next piece", a CR ending one piece and an LF starting the next make one
  // line end. Otherwise the lone LF would be a blank line and would split the event in two.
  const Case cases[] = {
      {"data with and without space", {"data: hello\n\ndata:hello\n\n"}, {"event message=hello", "event message=hello"}},
      {"only one space removed", {"data:  two\n\n"}, {"event message= two"}},
      {"multi-line data", {"data: a\ndata: b\n\n"}, {"event message=a\nb"}},
      {"named event then default", {"event: update\ndata: x\n\ndata: y\n\n"}, {"event update=x", "event message=y"}},
      {"name kept without data", {"event: ping\n\ndata: z\n\n"}, {"event ping=z"}},
      {"name trimmed, may be empty", {"event:  up \ndata: 1\n\nevent:\ndata: 2\n\n"}, {"event up=1", "event =2"}},
      {"comments, id and retry ignored", {": hi\nid: 7\nretry: 100\ndata: q\n\n"}, {"event message=q"}},
      {"bare lines are chunks", {"{\"response\":\"a\"}\n{\"response\":\"b\"}\n"},
       {"line chunk={\"response\":\"a\"}", "line chunk={\"response\":\"b\"}"}},
      {"case-sensitive fields", {"Data: x\nevent :y\n"}, {"line chunk=Data: x", "line chunk=event :y"}},
      {"CRLF lines", {"data: a\r\n\r\n"}, {"event message=a"}},
      {"CR alone ends a line", {"data: a\r\rdata: b\r"}, {"event message=a", "end message=b"}},
      {"CR then LF in the next piece is one line end", {"data: a\r", "\ndata: b\r", "\n\r", "\n"},
       {"event message=a\nb"}},
      {"CR at a piece end then CR", {"data: a\r", "\rdata: b\n\n"}, {"event message=a", "event message=b"}},
      {"mixed line ends", {"data: a\ndata: b\r\ndata: c\r\r\n"}, {"event message=a\nb\nc"}},
      {"CR-only chunks", {"{\"response\":\"x\"}\r{\"response\":\"y\"}\r"},
       {"line chunk={\"response\":\"x\"}", "line chunk={\"response\":\"y\"}"}},
      {"pieces split anywhere", {"da", "ta: sp", "lit\n", "\n"}, {"event message=split"}},
      {"pending data at the end", {"data: tail\n"}, {"end message=tail"}},
      {"unfinished last line dropped", {"data: a\n\nno newline"}, {"event message=a"}},
      {"blank line without data", {"\n\n\n"}, {}},
      // "é" is C3 A9: a piece boundary inside it must not turn it into U+FFFD.
      {"UTF-8 split across pieces", {"data: caf\xC3", "\xA9\n\n"}, {"event message=caf\xC3\xA9"}},
      {"invalid bytes replaced per line", {"data: a\xFF\n\n"}, {"event message=a\xEF\xBF\xBD"}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_all(c.pieces), c.expected) << c.name;
}

// Overflow is checked after every feed. A pending line of exactly max_line_bytes is allowed, and
// one more byte, with or without its line end, is not.
TEST(SseParser, PendingLineOrEventIsBounded) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    SseParser::Overflow expected;
  };
  const std::string bound(SseParser::max_line_bytes, 'x');
  const Case cases[] = {
      {"unfinished line at the bound", {bound}, SseParser::Overflow::None},
      {"unfinished line past the bound", {bound, "x"}, SseParser::Overflow::Line},
      {"whole line at the bound", {bound + "\n"}, SseParser::Overflow::None},
      {"whole line past the bound in one piece", {bound + "x\n\n"}, SseParser::Overflow::Line},
      {"whole line past the bound ending in CR", {"a\n" + bound + "x\r"}, SseParser::Overflow::Line},
  };
  for (const Case& c : cases) {
    SseParser parser;
    for (const auto& piece : c.pieces) parser.feed(piece);
    EXPECT_EQ(parser.overflow(), c.expected) << c.name;
  }
  // The valid event after the long line in the same piece is not delivered either, and later feeds
  // return nothing at all.
  SseParser after;
  after.feed(bound + "x\ndata: later\n\n");
  EXPECT_TRUE(after.feed("data: more\n\n").empty());  // nothing more once over the bound

  SseParser event_parser;
  // Sixteen data lines of 1 MiB stay within the event bound, the seventeenth passes it.
  const std::string data_line = "data: " + std::string((1u << 20) - 6, 'y') + "\n";
  // Each line holds 1 MiB - 6 data bytes. Sixteen of them give 16 MiB - 96 of data plus 15 joining
  // line feeds, which is under 16 MiB. A seventeenth brings the data to 17 MiB - 102.
  for (int i = 0; i < 16; ++i) event_parser.feed(data_line);
  EXPECT_EQ(event_parser.overflow(), SseParser::Overflow::None);
  event_parser.feed(data_line);
  EXPECT_EQ(event_parser.overflow(), SseParser::Overflow::Event);
  // A finished event releases what it held.
  SseParser finished;
  for (int i = 0; i < 16; ++i) finished.feed(data_line);
  // The blank line completes the event as one item and resets the event's count. Sixteen more
  // lines then start from zero and stay under the bound.
  EXPECT_EQ(finished.feed("\n").size(), 1u);
  finished.feed(data_line);
  EXPECT_EQ(finished.overflow(), SseParser::Overflow::None);
}

// The event bound is on its data: the values of its data lines, without
// their field names and the line feeds that join them. 16 MiB of data
// passes however its lines cut it and in whatever pieces it comes.
TEST(SseParser, EventBoundCountsDataBytesOnly) {
  constexpr std::size_t M = 1u << 20;
  const std::size_t bound = SseParser::max_event_data_bytes;
  static_assert(SseParser::max_event_data_bytes == 16 * M);
  struct Case {
    const char* name;
    std::vector<std::size_t> lines;  // data bytes of each data line
    const char* field;               // "data: " or "data:"
    SseParser::Overflow expected;
  };
  // Worked: 8 MiB - 1 plus 8 MiB + 1 is exactly 16 MiB of data and passes, while 8 MiB plus 8 MiB
  // + 1 is one byte over and gives Event. A single line of 16 MiB + 1 reports Line instead.
  const Case cases[] = {
      {"two lines of 8 MiB - 1 and 8 MiB + 1", {8 * M - 1, 8 * M + 1}, "data: ", SseParser::Overflow::None},
      {"one line of 16 MiB", {bound}, "data: ", SseParser::Overflow::None},
      {"one line of 16 MiB without the space", {bound}, "data:", SseParser::Overflow::None},
      {"two lines of 8 MiB and 8 MiB + 1", {8 * M, 8 * M + 1}, "data: ", SseParser::Overflow::Event},
      {"one line of 16 MiB + 1", {bound + 1}, "data: ", SseParser::Overflow::Line},
  };
  for (const Case& c : cases) {
    std::string body;
    // The trailing "after" event shows that a passing case goes on parsing: it must give exactly
    // two items.
    for (std::size_t n : c.lines) body += c.field + std::string(n, 'd') + "\n";
    body += "\ndata: after\n\n";
    // Whole, and in pieces of 64 KiB - 1 (as a stream brings it: lines
    // unfinished between pieces).
    for (std::size_t piece : {body.size(), std::size_t{64 * 1024 - 1}}) {
      SseParser parser;
      std::vector<SseItem> items;
      // With pieces of 64 KiB - 1, line ends fall inside pieces, so the bound must hold across
      // unfinished lines as well as whole input.
      for (std::size_t at = 0; at < body.size(); at += piece)
        for (SseItem& item : parser.feed(std::string_view(body).substr(at, piece))) items.push_back(std::move(item));
      EXPECT_EQ(parser.overflow(), c.expected) << c.name << " in pieces of " << piece;
      // An overflowing case delivers nothing, not even the later "after" event.
      if (c.expected != SseParser::Overflow::None) {
        EXPECT_TRUE(items.empty()) << c.name;
        continue;
      }
      ASSERT_EQ(items.size(), 2u) << c.name << " in pieces of " << piece;
      std::size_t data = 0;
      for (std::size_t n : c.lines) data += n;
      // Joined data is the sum of the lines plus one line feed between each pair. The first case
      // gives 16 MiB + 1 bytes, which still passes because the bound counts only data.
      EXPECT_EQ(items[0].data.size(), data + c.lines.size() - 1) << c.name << ": joined with line feeds";
      EXPECT_EQ(items[0].data.find_first_not_of("d\n"), std::string::npos) << c.name;
      EXPECT_EQ(items[1].data, "after") << c.name;
    }
  }
}

// Empty data lines add no data, but a line feed each to the event's joined
// data: past the frame log's bound the stream ends as for a big event.
TEST(SseParser, EmptyDataLinesAreBoundedToo) {
#ifdef __SANITIZE_ADDRESS__
  // 32 million lines take a minute there; the rule is the same in the release build.
  GTEST_SKIP() << "too slow under the sanitizers";
#endif
  // Each "data:\n" adds no data but one joining line feed. N such lines join to N - 1 bytes, so
  // the overflow can only come once N passes max_joined_data_bytes + 1. The loop condition also
  // ends the test if it never does.
  std::string piece;
  for (int i = 0; i < 100'000; ++i) piece += "data:\n";
  SseParser parser;
  std::size_t lines = 0;
  while (lines <= SseParser::max_joined_data_bytes + 1 && parser.overflow() == SseParser::Overflow::None) {
    // No blank line ever ends the event, so no item may come out while it grows.
    EXPECT_TRUE(parser.feed(piece).empty());
    lines += 100'000;
  }
  EXPECT_EQ(parser.overflow(), SseParser::Overflow::Event);
  EXPECT_GT(lines, SseParser::max_joined_data_bytes + 1);
}

class SseSessionTest : public ::testing::Test {
 protected:
  SseSessionTest() {
    EngineOptions options;
    options.proxies = ProxySettings{};  // never the proxies of the machine running the tests
    engine = std::make_unique<Engine>(options);
  }
  ~SseSessionTest() override {
    rt.reset();  // sessions stop before the engine goes
    engine.reset();
  }

  // ASSERT_TRUE returns only from this helper on failure; the calling test goes on.
  void start(const std::string& id, const ApiRequest& request) {
    auto started = start_sse_session(rt->registry(), rt->executor(), id, request, *engine, nullptr);
    ASSERT_TRUE(started) << started.error();
  }

  LocalHttpServer server;
  std::unique_ptr<Engine> engine;
  // Declared last and reset first in the destructor. Tests that own a local server call rt.reset()
  // themselves, so the runtime's ended-tasks check runs while that server still exists.
  std::unique_ptr<test::RealtimeRuntime> rt = std::make_unique<test::RealtimeRuntime>();
};

// Only the method and URL are set; every other request field keeps its default.
ApiRequest sse_request(std::string url) {
  ApiRequest r;
  r.method = HttpMethod::Sse;
  r.url = std::move(url);
  return r;
}

ScriptedReply event_stream(std::string body, int status = 200) {
  ScriptedReply reply;
  reply.status = status;
  reply.headers = {{"Content-Type", "text/event-stream"}};
  reply.body = std::move(body);
  return reply;
}

// The comment, retry and id lines make no frames. The bare JSON line is a "chunk" frame, and the
// last data line, without a blank line, still becomes a frame at the stream's end. Merged text is
// "Hel" + "lo" + " world". "line one" is not JSON, and text after [DONE] is not merged, though
// [DONE] and what follows are still logged.
TEST_F(SseSessionTest, EventsFramesAndMergedText) {
  server.on("/s", [](const SeenRequest&) {
    return event_stream(
        ": comment\n"
        "retry: 1000\n"
        "id: 1\n"
        "data: {\"choices\":[{\"delta\":{\"content\":\"Hel\"}}]}\n\n"
        "event: update\n"
        "data: {\"delta\":{\"text\":\"lo\"}}\n\n"
        "data: line one\n"
        "data: line two\n\n"
        "{\"response\":\" world\"}\n"
        "data: [DONE]\n\n"
        "data: {\"response\":\"never merged\"}\n");
  });
  start("s", sse_request(server.url("/s")));
  auto reply = rt->wait_ended("s");
  EXPECT_EQ(reply.kind, "sse");
  EXPECT_EQ(reply.status_label, "Stream Completed");
  EXPECT_EQ(frame_lines(reply),
            (std::vector<std::string>{
                "sys/open/Connected to " + server.url("/s") + " (200 OK)",
                "in/message/{\"choices\":[{\"delta\":{\"content\":\"Hel\"}}]}",
                "in/update/{\"delta\":{\"text\":\"lo\"}}",
                "in/message/line one\nline two",
                "in/chunk/{\"response\":\" world\"}",
                "in/message/[DONE]",
                "in/message/{\"response\":\"never merged\"}",
                "sys/close/Server closed SSE stream",
            }));
  EXPECT_EQ(reply.merged_text, "Hello world");
  // Sending fails once the session has ended, with the message checked here.
  auto sent = send_stream_message(rt->registry(), "s", "x");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "WebSocket is disconnected.");
}

TEST_F(SseSessionTest, MethodHeadersAndBody) {
  server.on("/m", [](const SeenRequest&) { return event_stream("data: ok\n\n"); });
  struct Case {
    BodyType type;
    std::vector<KeyValue> headers;
    std::string method;
    std::string content_type;
    std::string body;
  };
  // No body gives GET and any body gives POST. A user content-type header, in any case, replaces
  // the default. Form values are encoded, so "1 2" becomes "1+2" and "x&y" becomes "x%26y".
  // Multipart is sent as POST with no Content-Type and no body.
  const Case cases[] = {
      {BodyType::None, {}, "GET", "", ""},
      {BodyType::Json, {}, "POST", "application/json", "{\"q\":1}"},
      {BodyType::Json, {{true, "content-type", "application/x-custom", ""}}, "POST", "application/x-custom", "{\"q\":1}"},
      {BodyType::RawText, {}, "POST", "text/plain; charset=utf-8", "{\"q\":1}"},
      {BodyType::FormUrlEncoded, {}, "POST", "application/x-www-form-urlencoded", "a=1+2&b=x%26y"},
      {BodyType::Multipart, {}, "POST", "", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    ApiRequest r = sse_request(server.url("/m"));
    r.headers = c.headers;
    // Every case also carries a user header and bearer auth, which must reach the server whatever
    // the body type.
    r.headers.push_back({true, "X-Row", "v", ""});
    r.auth = AuthBearer{"tok"};
    r.body.body_type = c.type;
    // All body kinds are filled in each case, so the result shows that body_type alone picks what
    // is sent.
    r.body.raw = "{\"q\":1}";
    r.body.url_encoded = {{true, "a", "1 2", ""}, {true, "b", "x&y", ""}};
    r.body.multipart = {{true, "f", "v", false}};
    // A fresh id per case, because the ended sessions stay in the registry.
    std::string id = "m" + std::to_string(n++);
    start(id, r);
    EXPECT_EQ(rt->wait_ended(id).status_label, "Stream Completed");
    auto seen = server.requests().back();
    // n has already been incremented, so the printed case number is one-based.
    EXPECT_EQ(seen.method, c.method) << n;
    EXPECT_EQ(seen.header("Accept"), "text/event-stream") << n;
    EXPECT_EQ(seen.header("Cache-Control"), "no-cache") << n;
    EXPECT_EQ(seen.header("X-Row"), "v") << n;
    EXPECT_EQ(seen.header("Authorization"), "Bearer tok") << n;
    EXPECT_EQ(seen.header("Content-Type"), c.content_type) << n;
    EXPECT_EQ(seen.body, c.body) << n;
  }
}

// A 404 with a plain text body is not an error: the session connects and each body line becomes a
// chunk frame.
TEST_F(SseSessionTest, ErrorStatusIsStillAStream) {
  server.on("/missing", [](const SeenRequest&) { return ScriptedReply::text("not\nhere\n", 404); });
  start("s", sse_request(server.url("/missing")));
  auto reply = rt->wait_ended("s");
  EXPECT_EQ(frame_lines(reply), (std::vector<std::string>{
                                    "sys/open/Connected to " + server.url("/missing") + " (404 Not Found)",
                                    "in/chunk/not",
                                    "in/chunk/here",
                                    "sys/close/Server closed SSE stream",
                                }));
}

// 299 has no standard reason phrase, so the open frame shows "<unknown status code>".
TEST_F(SseSessionTest, StatusWithoutStandardPhrase) {
  server.on("/odd", [](const SeenRequest&) { return event_stream("data: x\n\n", 299); });
  start("s", sse_request(server.url("/odd")));
  auto reply = rt->wait_ended("s");
  ASSERT_FALSE(reply.new_frames.empty());
  EXPECT_EQ(frame_lines(reply)[0], "sys/open/Connected to " + server.url("/odd") + " (299 <unknown status code>)");
}

TEST_F(SseSessionTest, LinesEndingInCrAlone) {
  server.on("/cr", [](const SeenRequest&) {
    return event_stream("event: update\rdata: {\"response\":\"A\"}\r\r{\"response\":\"B\"}\rdata: end\r\r");
  });
  start("s", sse_request(server.url("/cr")));
  auto reply = rt->wait_ended("s");
  EXPECT_EQ(frame_lines(reply), (std::vector<std::string>{
                                    "sys/open/Connected to " + server.url("/cr") + " (200 OK)",
                                    "in/update/{\"response\":\"A\"}",
                                    "in/chunk/{\"response\":\"B\"}",
                                    "in/message/end",
                                    "sys/close/Server closed SSE stream",
                                }));
  // "A" comes from the update event and "B" from the bare chunk line; both feed merged text.
  EXPECT_EQ(reply.merged_text, "AB");
}

// /big sends a 3 MiB event and a small one, then keeps the stream open. The three frames are open,
// big and small, and the session must still be connected.
TEST_F(SseSessionTest, BigEventIsAFrameAndTheStreamGoesOn) {
  test::SseFloodServer big;
  start("s", sse_request(big.url("/big")));
  auto reply = rt->wait_frames("s", 3);
  EXPECT_TRUE(reply.connected);
  EXPECT_EQ(reply.status_label, "Streaming (200 OK)");
  ASSERT_EQ(reply.new_frames.size(), 3u);
  EXPECT_EQ(reply.new_frames[1].data, std::string(3u << 20, 'b'));
  EXPECT_EQ(frame_lines(reply)[2], "in/message/small");
  stop_stream_session(rt->registry(), "s");
  // The server's handler ends only once the client has gone away, so this shows the stop really
  // closed the connection.
  EXPECT_TRUE(big.wait_ended(1));
  rt.reset();
}

// Each body sends one good event, then a line one byte past max_line_bytes as a data line, a bare
// line or an unfinished line. All three end with the same three frames: open, first and the error.
TEST_F(SseSessionTest, LineOverItsLimitEndsTheSession) {
  const std::string big(SseParser::max_line_bytes + 1, 'z');
  struct Case {
    const char* name;
    std::string body;
  };
  const Case cases[] = {
      {"data line past the bound", "data: first\n\ndata: " + big + "\n\n"},
      {"bare line past the bound", "data: first\n\n" + big + "\n"},
      {"line past the bound without its end", "data: first\n\n" + big},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The path also serves as the session id, keeping each case's session apart.
    std::string path = "/big" + std::to_string(n++);
    server.on(path, [body = c.body](const SeenRequest&) { return event_stream(body); });
    start(path, sse_request(server.url(path)));
    // The light wait avoids copying multi-megabyte frames on every poll.
    auto reply = rt->wait_ended_lightly(path);
    EXPECT_EQ(reply.status_label, "Error: SSE line larger than 16 MiB") << c.name;
    ASSERT_EQ(reply.new_frames.size(), 3u) << c.name;
    EXPECT_EQ(frame_lines(reply)[1], "in/message/first") << c.name;
    EXPECT_EQ(frame_lines(reply)[2], "sys/error/SSE stream stopped: a line larger than 16 MiB") << c.name;
  }
}

// An event of 16 MiB of data is a frame, in one data line or two; more than
// 16 MiB of data ends the stream.
TEST_F(SseSessionTest, EventOf16MiBOfDataIsAFrame) {
  constexpr std::size_t M = 1u << 20;
  struct Case {
    const char* name;
    std::string event;
    std::size_t frame_bytes;  // 0: the stream ends at this event
  };
  // frame_bytes counts the joining line feed, so 8 MiB - 1 and 8 MiB + 1 give a frame of 16 MiB +
  // 1.
  const Case cases[] = {
      {"two data lines of 8 MiB - 1 and 8 MiB + 1",
       "data: " + std::string(8 * M - 1, 'a') + "\ndata: " + std::string(8 * M + 1, 'b') + "\n\n", 16 * M + 1},
      {"one data line of 16 MiB", "data: " + std::string(16 * M, 'c') + "\n\n", 16 * M},
      {"two data lines of 8 MiB and 8 MiB + 1",
       "data: " + std::string(8 * M, 'a') + "\ndata: " + std::string(8 * M + 1, 'b') + "\n\n", 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string path = "/e" + std::to_string(n++);
    server.on(path, [body = "data: first\n\n" + c.event + "data: last\n\n"](const SeenRequest&) {
      return event_stream(body);
    });
    start(path, sse_request(server.url(path)));
    auto reply = rt->wait_ended_lightly(path);
    std::vector<std::string> lines = frame_lines(reply);
    // An overflowing event ends the stream there: no "last" frame and no close frame follow the
    // error.
    if (c.frame_bytes == 0) {
      EXPECT_EQ(reply.status_label, "Error: SSE event larger than 16 MiB") << c.name;
      EXPECT_EQ(lines, (std::vector<std::string>{"sys/open/Connected to " + server.url(path) + " (200 OK)",
                                                  "in/message/first",
                                                  "sys/error/SSE stream stopped: an event larger than 16 MiB"}))
          << c.name;
      continue;
    }
    EXPECT_EQ(reply.status_label, "Stream Completed") << c.name;
    // Five frames: open, first, the big event, last and close.
    ASSERT_EQ(reply.new_frames.size(), 5u) << c.name;
    EXPECT_EQ(lines[1], "in/message/first") << c.name;
    EXPECT_EQ(reply.new_frames[2].data.size(), c.frame_bytes) << c.name;
    EXPECT_EQ(lines[3], "in/message/last") << c.name;
    EXPECT_EQ(lines[4], "sys/close/Server closed SSE stream") << c.name;
  }
}

TEST_F(SseSessionTest, MergedTextStopsAtItsLimit) {
  // Ten events of about 900 KiB of AI text each: 8 MiB is reached in the tenth.
  std::string body;
  const std::string text(900'000, 't');
  // Ten times 900000 is 9000000 bytes of text. Nine events give 8100000, under the 8 MiB limit
  // (8388608), so the tenth crosses it and merged text is cut to exactly the limit.
  for (int i = 0; i < 10; ++i) body += "data: {\"response\":\"" + text + "\"}\n\n";
  server.on("/long", [body](const SeenRequest&) { return event_stream(body); });
  start("s", sse_request(server.url("/long")));
  auto reply = rt->wait_ended_lightly("s");
  EXPECT_EQ(reply.status_label, "Stream Completed");
  EXPECT_EQ(reply.merged_text.size(), kMergedTextLimit);
  std::vector<std::string> notices;
  for (const auto& line : frame_lines(reply))
    if (line.starts_with("sys/error/")) notices.push_back(line);
  EXPECT_EQ(notices, std::vector<std::string>{"sys/error/Merged text reached 8 MiB; later text is not added to it."});
  EXPECT_EQ(reply.new_frames.size(), 13u);  // open, ten events, the notice, close
}

// /stall never sends a response head. The test waits for the accept and a little more, so the stop
// comes while the request is in flight. The only frame is then the close frame, with no open
// frame.
TEST_F(SseSessionTest, StopWhileConnecting) {
  test::SseFloodServer flood;
  start("s", sse_request(flood.url("/stall")));
  ASSERT_TRUE(flood.wait_accepted(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop_stream_session(rt->registry(), "s");
  EXPECT_TRUE(flood.wait_ended(1));  // the request was abandoned
  auto reply = rt->poll("s");
  EXPECT_EQ(reply.status_label, "Disconnected");
  EXPECT_EQ(frame_lines(reply), std::vector<std::string>{"sys/close/Disconnected by client"});
  rt.reset();  // its task has ended
}

TEST_F(SseSessionTest, NothingIsLoggedAfterAStopWhileDataKeepsArriving) {
  test::SseFloodServer flood;
  start("s", sse_request(flood.url("/flood")));
  // Fifty frames show the flood is under way before the stop.
  rt->wait_frames("s", 50);
  stop_stream_session(rt->registry(), "s");
  auto stopped = rt->poll("s");
  ASSERT_FALSE(stopped.new_frames.empty());
  EXPECT_EQ(frame_lines(stopped).back(), "sys/close/Disconnected by client");
  EXPECT_TRUE(flood.wait_ended(1));
  // Polling after the last frame's seq asks only for frames logged since the stop. None may
  // appear, though the server kept writing until the connection ended.
  auto later = rt->poll("s", stopped.new_frames.back().seq);
  EXPECT_TRUE(later.new_frames.empty());
  EXPECT_EQ(later.status_label, "Disconnected");
  rt.reset();
}

// /cut sends two events and the data line of a third without its blank line, then resets the
// connection. The pending "2" still becomes a frame, before the read error and the close. The
// status stays "Stream Completed".
TEST_F(SseSessionTest, ReadErrorIsReportedBeforeTheEnd) {
  test::SseFloodServer cut;
  start("s", sse_request(cut.url("/cut")));
  auto reply = rt->wait_ended("s");
  EXPECT_EQ(reply.status_label, "Stream Completed");
  auto lines = frame_lines(reply);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 4),
            (std::vector<std::string>{"in/message/0", "in/message/1", "in/message/2"}));
  EXPECT_TRUE(lines[4].starts_with("sys/error/SSE read error: ")) << lines[4];
  EXPECT_EQ(lines[5], "sys/close/Server closed SSE stream");
  rt.reset();
}

TEST_F(SseSessionTest, ConnectionRefused) {
  boost::asio::io_context io;
  // Binding port 0 picks a free port. Closing the acceptor right away leaves nothing listening
  // there, so the connect is refused.
  boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  auto port = probe.local_endpoint().port();
  probe.close();
  start("s", sse_request("http://127.0.0.1:" + std::to_string(port) + "/x"));
  auto reply = rt->wait_ended("s");
  EXPECT_TRUE(reply.status_label.starts_with("Error: ")) << reply.status_label;
  ASSERT_EQ(reply.new_frames.size(), 1u);
  EXPECT_EQ(reply.new_frames[0].event_type, "error");
  // The label starts with "Error: " (7 characters), and the error frame repeats the rest after its
  // own prefix.
  EXPECT_EQ(reply.new_frames[0].data, "SSE connection failed: " + reply.status_label.substr(7));
}

// A blank URL and a URL with a space are rejected when starting, with no session registered under
// the id.
TEST_F(SseSessionTest, UrlErrorsAreReturned) {
  struct Case {
    std::string url;
    std::string prefix;
  };
  const Case cases[] = {
      {"   ", "URL trống — vui lòng nhập địa chỉ API."},
      {"http://exa mple/", "URL không hợp lệ ("},
  };
  for (const Case& c : cases) {
    auto started = start_sse_session(rt->registry(), rt->executor(), "s", sse_request(c.url), *engine, nullptr);
    ASSERT_FALSE(started) << c.url;
    EXPECT_TRUE(started.error().starts_with(c.prefix)) << started.error();
    EXPECT_FALSE(rt->poll("s").exists);
  }
}

TEST_F(SseSessionTest, SplitCharacterAndSilentStreamThenStop) {
  auto gate = server.gate();
  // The held part ends with the first byte of a two-byte character, so the network chunk boundary
  // falls inside it.
  const std::string first = "data: a\n\nxx\xC3";
  server.on("/slow", [&, gate](const SeenRequest&) {
    ScriptedReply reply = event_stream(first + "\xA9yy\n");
    reply.hold_body = gate;
    reply.hold_body_after = first.size();
    return reply;
  });
  start("s", sse_request(server.url("/slow")));
  // Two frames, open and the "a" event, arrive while the rest of the body is held, so the session
  // is still streaming.
  auto reply = rt->wait_frames("s", 2);
  EXPECT_EQ(reply.status_label, "Streaming (200 OK)");
  EXPECT_TRUE(reply.connected);
  gate->release();
  reply = rt->wait_ended("s");
  // The character cut between two network chunks arrives whole.
  EXPECT_EQ(frame_lines(reply)[2], "in/chunk/xx\xC3\xA9yy");

  // A stream that stays silent stays open until it is stopped.
  auto quiet = server.gate();
  server.on("/quiet", [&](const SeenRequest&) {
    ScriptedReply reply = event_stream("data: first\n\ndata: never\n\n");
    reply.hold_body = quiet;
    // "data: first\n\n" is 13 bytes. Holding after 14 delivers the first event and one byte of the
    // next, and then nothing more.
    reply.hold_body_after = 14;
    return reply;
  });
  start("q", sse_request(server.url("/quiet")));
  reply = rt->wait_frames("q", 2);
  EXPECT_TRUE(reply.connected);
  stop_stream_session(rt->registry(), "q");
  reply = rt->poll("q");
  EXPECT_EQ(reply.status_label, "Disconnected");
  EXPECT_EQ(frame_lines(reply).back(), "sys/close/Disconnected by client");
  // Released only after the stop, so the server's held reply can finish once the session is gone.
  quiet->release();
}

}  // namespace
}  // namespace sorvel
