// Exact compact texts of the record replies and of the variable previews,
// the bootstrap snapshot against the model's list writers, and the framing
// the reply writers put around them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "model/blank_rows.hpp"
#include "model/json_write.hpp"
#include "routes/replies.hpp"
#include "storage/loader.hpp"

namespace sorvel {
namespace {

namespace asio = boost::asio;

// Checks the exact compact JSON text each reply writer produces: variable previews with masking
// and cutting, preview, install and stream-poll replies, and the bootstrap snapshot built from
// application data and data paths. The bootstrap cases compare against hand-written text for a
// fixture, and against the model's own list writers for seeded demo data. The last case runs each
// write_* coroutine on a loopback socket pair and checks that the bytes on the wire are the head
// from format_response_head followed by the same compact text. The helpers parse fixed UUIDs,
// serialize a request compactly and repeat a string.
Uuid uuid(const char* text) { return *parse_uuid(text); }

// Serializes a request with the same compact writer the replies use, so the bootstrap expectations
// can embed each request's text instead of spelling it out.
std::string compact_request(const ApiRequest& r) {
  std::string out;
  CompactJsonWriter w(out);
  write_api_request(r, w);
  return out;
}

// Concatenates n copies of piece; an n of zero or less gives an empty string.
std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(VarPreviewText, MaskAndCut) {
  const std::string e = "\xC3\xA9";              // é, two bytes
  const std::string smile = "\xF0\x9F\x98\x80";  // one scalar, four bytes
  // The ellipsis appended after a cut preview, three bytes in UTF-8.
  const std::string dots = "\u2026";
  struct Case {
    std::string value;
    bool secret;
    std::string preview;
  };
  // Secret values always preview as eight bullets, whatever their length, even when empty. Plain
  // values keep at most 40 Unicode scalar values, not bytes: 40 two-byte é (80 bytes) stay whole
  // and a 41st cuts to 40 plus the ellipsis; 39 ASCII letters plus one four-byte emoji make
  // exactly 40 and stay whole. A byte that is not valid UTF-8, like 0xFF, becomes U+FFFD (EF BF
  // BD).
  const Case cases[] = {
      {"abc", true, "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"},
      {"", true, "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"},
      {std::string(100, 'x'), true, "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"},
      {"", false, ""},
      {std::string(40, 'a'), false, std::string(40, 'a')},
      {std::string(41, 'a'), false, std::string(40, 'a') + dots},
      {std::string(39, 'a') + "bc", false, std::string(39, 'a') + "b" + dots},
      {repeat(e, 40), false, repeat(e, 40)},
      {repeat(e, 41), false, repeat(e, 40) + dots},
      {repeat(smile, 45), false, repeat(smile, 40) + dots},
      {std::string(39, 'a') + smile, false, std::string(39, 'a') + smile},
      {std::string(39, 'a') + smile + "z", false, std::string(39, 'a') + smile + dots},
      {"ok\xFF", false, "ok\xEF\xBF\xBD"},
  };
  // Streaming the value on failure shows which case broke.
  for (const auto& c : cases) EXPECT_EQ(var_preview_text(c.value, c.secret), c.preview) << c.value;
}

TEST(VarPreviews, JsonArray) {
  struct Case {
    std::vector<VarPreview> previews;
    std::string json;
  };
  const Case cases[] = {
      {{}, "[]"},
      {{make_var_preview("token", "abc", true), make_var_preview("id", "42", false)},
       "[{\"variable\":\"token\",\"value_preview\":\"\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\",\"secret\":true},"
       "{\"variable\":\"id\",\"value_preview\":\"42\",\"secret\":false}]"},
      {{make_var_preview("q\"\\", "line\nnext\x01", false)},
       R"([{"variable":"q\"\\","value_preview":"line\nnext\u0001","secret":false}])"},
  };
  // Compared as compact text, so member order and escaping must match byte for byte.
  for (const auto& c : cases) EXPECT_EQ(json_to_compact_text(var_previews_to_json(c.previews)), c.json);
}

TEST(PreviewReply, CompactText) {
  struct Case {
    PreviewReply reply;
    std::string json;
  };
  // A missing resolved URL is written as null, not omitted, and the unresolved names keep the
  // order given; the é in the URL passes through unescaped while the tab in a name becomes \t.
  const Case cases[] = {
      {{std::nullopt, {"host", "token"}}, R"({"resolved_url":null,"unresolved_vars":["host","token"]})"},
      {{"https://api.test/a?q=1", {}}, R"({"resolved_url":"https://api.test/a?q=1","unresolved_vars":[]})"},
      {{"https://x/\"\u00e9", {"a\tb"}}, "{\"resolved_url\":\"https://x/\\\"\u00e9\",\"unresolved_vars\":[\"a\\tb\"]}"},
  };
  for (const auto& c : cases) EXPECT_EQ(preview_reply_json(c.reply), c.json);
}

TEST(PreviewReply, FromRequestAndEnvironment) {
  // One enabled, non-secret variable named host; the cases with with_env false pass a null
  // environment instead.
  Environment env;
  env.variables = {EnvVar{true, "host", "api.test", false}};
  struct Case {
    std::string url;
    bool with_env;
    PreviewReply expected;
  };
  const Case cases[] = {
      {"", true, {std::nullopt, {}}},
      {"", false, {std::nullopt, {}}},
      {"{{host}}/a", true, {"https://api.test/a", {}}},
      {"http://{{host}}/{{missing}}", true, {"http://api.test/%7B%7Bmissing%7D%7D", {"missing"}}},
      {"http://[/{{x}}", true, {std::nullopt, {"x"}}},
  };
  // A fresh request per case, with only its URL set.
  for (const auto& c : cases) {
    ApiRequest r = new_api_request();
    r.url = c.url;
    EXPECT_EQ(make_preview_reply(r, c.with_env ? &env : nullptr), c.expected) << c.url;
  }
}

// A WebSocket request previews the address its session connects to, never an
// https form of it.
TEST(PreviewReply, WebSocketShowsTheConnectedAddress) {
  Environment env;
  env.variables = {EnvVar{true, "host", "api.test", false}, EnvVar{true, "room", "a", false}};
  struct Case {
    std::string url;
    std::optional<std::string> expected;
  };
  // ws and wss schemes are kept and an https scheme becomes wss; with no scheme, localhost gets ws
  // and the other host gets wss. Whitespace alone gives no URL at all.
  const Case cases[] = {
      {"ws://127.0.0.1:18082/chat", "ws://127.0.0.1:18082/chat?room=a"},
      {"wss://{{host}}/chat", "wss://api.test/chat?room=a"},
      {"{{host}}/chat", "wss://api.test/chat?room=a"},
      {"localhost:8080/chat", "ws://localhost:8080/chat?room=a"},
      {"https://{{host}}/chat", "wss://api.test/chat?room=a"},
      {"  ", std::nullopt},
  };
  for (const auto& c : cases) {
    ApiRequest r = new_api_request();
    r.method = HttpMethod::Ws;
    r.url = c.url;
    // The enabled room parameter is appended as ?room=a after substitution; the row with an empty
    // key adds nothing to the query.
    r.params = {KeyValue{true, "room", "{{room}}", ""}, KeyValue{true, "", "", ""}};
    EXPECT_EQ(make_preview_reply(r, &env).resolved_url, c.expected) << c.url;
  }
}

TEST(InstallReply, CompactText) {
  struct Case {
    InstallResult result;
    std::string json;
  };
  // Both modes write installer_path last, as null when absent; neither the & nor the ellipsis is
  // escaped in the compact text.
  const Case cases[] = {
      {{true, "relaunching", "Updated to Sorvel v0.6.0. Restarting\u2026", std::nullopt},
       "{\"ok\":true,\"mode\":\"relaunching\",\"message\":\"Updated to Sorvel v0.6.0. Restarting\u2026\","
       "\"installer_path\":null}"},
      {{true, "opened_installer",
        "Downloaded & verified Sorvel v0.6.0. Drag Sorvel to Applications to finish updating.",
        "/home/u/Downloads/Sorvel-0.6.0-arm64.dmg"},
       R"({"ok":true,"mode":"opened_installer","message":"Downloaded & verified Sorvel v0.6.0. Drag Sorvel to )"
       R"(Applications to finish updating.","installer_path":"/home/u/Downloads/Sorvel-0.6.0-arm64.dmg"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(install_reply_json(c.result), c.json);
}

TEST(StreamPollReply, CompactText) {
  StreamPollReply live;
  live.exists = true;
  live.kind = "sse";
  live.connected = true;
  live.status_label = "Connected (200)";
  // 2^64 + 5 = 18446744073709551621, so the writer must print the 128-bit value in full rather
  // than narrow it to 64 bits.
  live.elapsed_ms = (static_cast<unsigned __int128>(1) << 64) + 5;  // wider than 64 bits
  live.total_frames = 2;
  live.merged_text = "Hel\"lo";
  // Frame fields in order: seq, direction, event_type, timestamp, elapsed_ms, size_bytes and data,
  // as the expected text shows.
  live.new_frames = {{1, "sys", "open", "09:05:01.007", 0, 0, ""},
                     {2, "in", "message", "09:05:01.250", 243, 9, "{\"a\":\"\n\"}"}};
  struct Case {
    StreamPollReply reply;
    std::string json;
  };
  // A default reply still writes every member, with status_label Idle and an empty new_frames
  // array.
  const Case cases[] = {
      {StreamPollReply{},
       R"({"exists":false,"kind":"","connected":false,"status_label":"Idle","elapsed_ms":0,"total_frames":0,)"
       R"("merged_text":"","new_frames":[]})"},
      {live,
       R"x({"exists":true,"kind":"sse","connected":true,"status_label":"Connected (200)",)x"
       R"("elapsed_ms":18446744073709551621,"total_frames":2,"merged_text":"Hel\"lo","new_frames":[)"
       R"({"seq":1,"direction":"sys","event_type":"open","timestamp":"09:05:01.007","elapsed_ms":0,"size_bytes":0,"data":""},)"
       R"({"seq":2,"direction":"in","event_type":"message","timestamp":"09:05:01.250","elapsed_ms":243,"size_bytes":9,)"
       R"("data":"{\"a\":\"\n\"}"}]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(stream_poll_reply_json(c.reply), c.json);
}

// A small data set in its editing form, with fixed ids and times.
AppData fixture_data() {
  AppData data;
  ApiRequest r;
  r.id = uuid("11111111-1111-4111-8111-111111111111");
  r.name = "Get \"one\"";
  r.url = "{{base}}/one";
  // Gives every row list of the request its trailing blank row, the editing form the snapshot must
  // keep.
  append_blank_rows(r);

  Collection plain;
  plain.id = uuid("22222222-2222-4222-8222-222222222222");
  plain.name = "Plain";
  plain.requests = {r};
  // The file stem does not appear anywhere in the expected snapshot text.
  plain.file_stem = "plain-stem";
  Collection described;
  described.id = uuid("33333333-3333-4333-8333-333333333333");
  described.name = "Described";
  // A description of a single space is written; the plain collection, with no description and no
  // folders, has neither key in its text.
  described.description = " ";
  described.folders = {{"a", "b"}};
  data.collections = {plain, described};

  Environment env;
  env.id = uuid("44444444-4444-4444-8444-444444444444");
  env.name = "Dev";
  // append_blank_variable adds the third, empty, enabled row seen in the expected variables.
  env.variables = {EnvVar{true, "base", "http://h", false}, EnvVar{false, "tok", "s", true}};
  append_blank_variable(env);
  data.environments = {env};

  HistoryEntry ok;
  ok.id = uuid("55555555-5555-4555-8555-555555555555");
  // Seconds, nanoseconds and a UTC offset in seconds: 250000000 ns prints as .250 and 3600 s as
  // +01:00 in the timestamp.
  ok.timestamp = LocalDateTime{1700000000, 250000000, 3600};
  ok.request = r;
  ok.status = 200;
  ok.duration_ms = 12;
  ok.size_bytes = 345;
  // A copy of the successful entry with status, duration and size cleared, which the snapshot
  // writes as nulls.
  HistoryEntry failed = ok;
  failed.id = uuid("66666666-6666-4666-8666-666666666666");
  failed.status.reset();
  failed.duration_ms.reset();
  failed.size_bytes.reset();
  data.history = {ok, failed};

  data.prefs.active_env_id = env.id;
  // The first tab has no collection and is dirty; the second belongs to the plain collection.
  // collection_id is written as null or as that collection's id.
  data.prefs.open_tabs = {SavedWorkspaceTab{r, std::nullopt, true, "headers", "raw"},
                          SavedWorkspaceTab{r, plain.id, false, "params", "body"}};
  data.prefs.active_tab_idx = 1;
  return data;
}

TEST(BootstrapReply, FixtureText) {
  AppData data = fixture_data();
  // The 0xFF byte in the directory name shows up in storage_dir as U+FFFD.
  DataPaths paths = data_paths_for("/data/sorvel \xFF");
  const std::string req = compact_request(data.collections[0].requests[0]);
  const std::string expected =
      R"({"app_version":"0.5.0","collections":[)"
      R"({"id":"22222222-2222-4222-8222-222222222222","name":"Plain","requests":[)" + req + "]},"
      R"({"id":"33333333-3333-4333-8333-333333333333","name":"Described","description":" ","folders":[["a","b"]],"requests":[]}],)"
      R"("environments":[{"id":"44444444-4444-4444-8444-444444444444","name":"Dev","variables":[)"
      R"({"enabled":true,"key":"base","value":"http://h","secret":false},)"
      R"({"enabled":false,"key":"tok","value":"s","secret":true},)"
      R"({"enabled":true,"key":"","value":"","secret":false}]}],)"
      R"("history":[{"id":"55555555-5555-4555-8555-555555555555","timestamp":"2023-11-14T23:13:20.250+01:00","request":)" +
      req + R"(,"status":200,"duration_ms":12,"size_bytes":345},)"
      R"({"id":"66666666-6666-4666-8666-666666666666","timestamp":"2023-11-14T23:13:20.250+01:00","request":)" + req +
      R"(,"status":null,"duration_ms":null,"size_bytes":null}],)"
      R"("active_env_id":"44444444-4444-4444-8444-444444444444",)"
      R"("open_tabs":[{"request":)" + req + R"(,"collection_id":null,"dirty":true,"req_sub_tab":"headers","resp_sub_tab":"raw"},)"
      R"({"request":)" + req + R"(,"collection_id":"22222222-2222-4222-8222-222222222222","dirty":false,)"
      R"("req_sub_tab":"params","resp_sub_tab":"body"}],)"
      R"("active_tab_idx":1,"storage_dir":"/data/sorvel )" "\xEF\xBF\xBD" R"(","update_host":"updates.example.test:8443"})";
  // make_bootstrap_snapshot leaves update_host empty, as EmptyData shows, so it is set here before
  // writing.
  BootstrapSnapshot snapshot = make_bootstrap_snapshot(data, paths);
  snapshot.update_host = "updates.example.test:8443";
  EXPECT_EQ(bootstrap_reply_json(snapshot), expected);
  // Requests keep their editing form: every row list ends with a blank row.
  EXPECT_NE(req.find(R"("params":[{"enabled":true,"key":"","value":""}])"), std::string::npos) << req;
  // The request's name keeps its quotes escaped inside the embedded request text.
  EXPECT_NE(req.find("\"name\":\"Get \\\"one\\\"\""), std::string::npos) << req;
}

TEST(BootstrapReply, EmptyData) {
  // With no data, active_env_id is null, active_tab_idx is 0 and there is no load_notes key.
  const std::string expected =
      R"({"app_version":"0.5.0","collections":[],"environments":[],"history":[],"active_env_id":null,)"
      R"("open_tabs":[],"active_tab_idx":0,"storage_dir":"/tmp/s","update_host":""})";
  EXPECT_EQ(bootstrap_reply_json(make_bootstrap_snapshot(AppData{}, data_paths_for("/tmp/s"))), expected);
}

// Data files start-up could not load are named last, and only when there are some.
TEST(BootstrapReply, LoadNotesComeLast) {
  AppData data;
  // The 0xFF byte in each note is replaced by U+FFFD in the reply.
  data.load_notes = {"/d/collections/a.json could not be read (x); it is not loaded and is left as it is",
                     "/d/\xFF.json could not be read (y); it is kept as /d/\xFF.json.damaged-1"};
  const std::string expected =
      R"({"app_version":"0.5.0","collections":[],"environments":[],"history":[],"active_env_id":null,)"
      R"("open_tabs":[],"active_tab_idx":0,"storage_dir":"/tmp/s","update_host":"","load_notes":[)"
      R"("/d/collections/a.json could not be read (x); it is not loaded and is left as it is",)"
      R"("/d/)" "\xEF\xBF\xBD" R"(.json could not be read (y); it is kept as /d/)" "\xEF\xBF\xBD" R"(.json.damaged-1"]})";
  EXPECT_EQ(bootstrap_reply_json(make_bootstrap_snapshot(data, data_paths_for("/tmp/s"))), expected);
}

// With the demo data, the snapshot's members are the model's list forms.
TEST(BootstrapReply, DemoDataMatchesListWriters) {
  // mkdtemp replaces the trailing XXXXXX in place, so it is handed the string's own buffer to
  // edit.
  std::string dir = (std::filesystem::temp_directory_path() / "sorvel-rpc-replies-XXXXXX").native();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  DataPaths paths = data_paths_for(dir);
  create_data_folders(paths);
  AppData data;
  seed_demo_data(paths, data);
  // Gives the history a complete and a failed entry, whatever the seed put there.
  data.history = fixture_data().history;
  ASSERT_FALSE(data.collections.empty());

  const std::string text = bootstrap_reply_json(make_bootstrap_snapshot(data, paths));
  // Built from the model's own writers, so the snapshot must embed exactly their compact text; the
  // storage directory goes through the JSON library so its escaping matches.
  const std::string expected =
      "{\"app_version\":\"0.5.0\",\"collections\":" + json_to_compact_text(collections_to_json(data.collections)) +
      ",\"environments\":" + json_to_compact_text(environments_to_json(data.environments)) +
      ",\"history\":" + json_to_compact_text(history_to_json(data.history)) + ",\"active_env_id\":\"" +
      to_string(*data.prefs.active_env_id) + "\",\"open_tabs\":[],\"active_tab_idx\":0,\"storage_dir\":" +
      json_to_compact_text(nlohmann::ordered_json(dir)) + ",\"update_host\":\"\"}";
  EXPECT_EQ(text, expected);
  // Removal errors go into ec, so cleanup cannot throw.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// The whole HTTP reply a writer puts on a connection.
std::string reply_on_wire(const std::function<asio::awaitable<void>(RpcStream&)>& writer) {
  asio::io_context io;
  // Port 0 lets the system pick a free loopback port; the client connects before accept, which the
  // listen backlog allows.
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  asio::ip::tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  asio::ip::tcp::socket server = acceptor.accept();
  // The writer gets the server socket; io.run returns once the coroutine has finished writing.
  asio::co_spawn(io, writer(server), asio::detached);
  io.run();
  // Closing the send side gives the client an end of stream, so the read below stops after the
  // whole reply.
  server.shutdown(asio::ip::tcp::socket::shutdown_send);
  std::string out;
  boost::system::error_code ec;
  // Reads until end of stream; the end-of-file error lands in ec while out holds everything
  // written.
  asio::read(client, asio::dynamic_buffer(out), ec);
  return out;
}

TEST(ReplyWriters, FrameTheCompactText) {
  const PreviewReply preview{std::nullopt, {"a"}};
  const InstallResult install{true, "relaunching", "m", std::nullopt};
  const StreamPollReply poll{};
  const BootstrapSnapshot boot = make_bootstrap_snapshot(AppData{}, data_paths_for("/d"));
  // Written with status 400 to show that the status goes only into the head and the body stays the
  // compact reply text.
  const PreviewReply unresolved{"http://a/", {"x", "y"}};
  struct Case {
    std::function<asio::awaitable<void>(RpcStream&)> writer;
    std::uint16_t status;
    std::string body;
  };
  const Case cases[] = {
      {[&](RpcStream& s) { return write_preview_reply(s, 200, preview); }, 200, preview_reply_json(preview)},
      {[&](RpcStream& s) { return write_preview_reply(s, 400, unresolved); }, 400,
       R"({"resolved_url":"http://a/","unresolved_vars":["x","y"]})"},
      {[&](RpcStream& s) { return write_install_reply(s, 200, install); }, 200, install_reply_json(install)},
      {[&](RpcStream& s) { return write_stream_poll_reply(s, 404, poll); }, 404, stream_poll_reply_json(poll)},
      {[&](RpcStream& s) { return write_bootstrap_reply(s, 200, boot); }, 200, bootstrap_reply_json(boot)},
  };
  for (const auto& c : cases) {
    // Every writer frames with the JSON content type and a Content-Length equal to the body's byte
    // count.
    const std::string head = format_response_head(c.status, "application/json; charset=utf-8", c.body.size());
    EXPECT_EQ(reply_on_wire(c.writer), head + c.body);
  }
}

}  // namespace
}  // namespace sorvel
