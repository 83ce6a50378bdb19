// The send, cancel, preview and compare routes end to end: a real server on
// loopback, a real engine, and scripted upstream servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <fcntl.h>
#include <sys/stat.h>
#include <functional>
#include <future>

#include "http_client/transfer.hpp"
#include "model/blank_rows.hpp"
#include "model/history_entry.hpp"
#include "routes/send_task.hpp"
#include "send_test_server.hpp"
#include "support/local_http_server.hpp"
#include "support/run_awaitable.hpp"

namespace sorvel {
namespace {

namespace asio = boost::asio;
using test::Json;
using test::LocalHttpServer;
using test::ScriptedReply;
using test::SeenRequest;
using test::SendTempFolder;
using test::SendTestServer;

// Drives the send, cancel, preview and compare-envs routes over HTTP against a SendTestServer on
// loopback, with LocalHttpServer instances scripting the upstream answers. Each case posts JSON,
// then checks the reply's keys and values, what the upstream saw, the data in memory and the files
// written under a temporary folder. Replies held with hold_head until their gate is released keep
// a send in flight long enough for a cancel. The refresh cases use an upstream whose /data accepts
// only the token /login hands out. kOkKeys and kFailedKeys are the members, in order, of a
// successful and of a failed send reply.
const std::vector<std::string> kOkKeys{"ok",           "response",       "history",      "environments",
                                       "active_env_id", "extracted_vars", "refreshed_via"};
const std::vector<std::string> kFailedKeys{"ok", "error", "history"};

std::vector<std::string> paths_seen(const LocalHttpServer& upstream) {
  // Paths in the order the upstream received them, showing which calls a send made and in what
  // sequence.
  std::vector<std::string> paths;
  for (const SeenRequest& r : upstream.requests()) paths.push_back(r.path);
  return paths;
}

// (name, status or null) of each history entry, newest first.
std::vector<std::pair<std::string, Json>> history_rows(const Json& history) {
  std::vector<std::pair<std::string, Json>> rows;
  // The status stays JSON, so a failed send's null compares as it is.
  for (const Json& entry : history) rows.emplace_back(entry["request"]["name"].get<std::string>(), entry["status"]);
  return rows;
}

Environment env_with(std::string name, std::vector<EnvVar> vars) {
  // new_environment gives a fresh id; the blank row is appended after the given variables, so the
  // environment is in its editing form.
  Environment e = new_environment(name);
  e.variables = std::move(vars);
  append_blank_variable(e);
  return e;
}

AppData data_with(std::vector<Collection> collections, std::vector<Environment> environments,
                  std::optional<Uuid> active) {
  AppData data;
  data.collections = std::move(collections);
  data.environments = std::move(environments);
  // A null active id leaves the data with no active environment.
  data.prefs.active_env_id = active;
  return data;
}

// ---- Send: the plain paths ---------------------------------------------------

TEST(SendRoute, OkReplyKeysResponseAndHistory) {
  SendTempFolder folder;
  LocalHttpServer upstream;
  upstream.on("/kb", [](const SeenRequest&) { return ScriptedReply::json(R"({"hello":"world"})"); });
  SendTestServer server(folder.path());

  ApiRequest request = test::request_named("Hello", HttpMethod::Get, upstream.url("/kb"));
  // send_body pairs the call id with the request; the call id is what a cancel names.
  auto reply = server.post_json("/rpc/send", test::send_body("c1", request));
  ASSERT_EQ(reply.status, 200);
  Json out = reply.json();
  EXPECT_EQ(test::keys_of(out), kOkKeys);
  EXPECT_EQ(out["ok"], true);
  EXPECT_EQ(out["response"]["status"], 200);
  EXPECT_EQ(out["response"]["body_raw"], R"({"hello":"world"})");
  EXPECT_EQ(out["response"]["is_json"], true);
  // With no environments and no extractors, the reply still carries these members, empty or null.
  EXPECT_EQ(out["environments"], Json::array());
  EXPECT_EQ(out["active_env_id"], nullptr);
  EXPECT_EQ(out["extracted_vars"], Json::array());
  EXPECT_EQ(out["refreshed_via"], nullptr);

  ASSERT_EQ(out["history"].size(), 1u);
  const Json& entry = out["history"][0];
  EXPECT_EQ(test::keys_of(entry),
            (std::vector<std::string>{"id", "timestamp", "request", "status", "duration_ms", "size_bytes"}));
  EXPECT_EQ(entry["status"], 200);
  // {"hello":"world"} is 17 bytes.
  EXPECT_EQ(entry["size_bytes"], 17);
  // The duration depends on timing, so only its type is checked.
  EXPECT_TRUE(entry["duration_ms"].is_number_unsigned());
  EXPECT_EQ(entry["request"]["id"], to_string(request.id));

  // Saved at once, the request without its blank rows; memory keeps them.
  Json file = Json::parse(test::read_file_text(server.paths().history_file));
  ASSERT_EQ(file.size(), 1u);
  EXPECT_EQ(file[0]["id"], entry["id"]);
  // The file's params list is empty while the reply's holds its one blank row.
  EXPECT_EQ(file[0]["request"]["params"], Json::array());
  EXPECT_EQ(entry["request"]["params"].size(), 1u);
  // A finished send no longer holds a registration for its call id.
  EXPECT_EQ(server.in_flight_count(), 0u);
}

// The pretty body shows the digits the server sent: no rounding of big
// integers, no lost or added zeros, exponents as written.
TEST(SendRoute, PrettyBodyKeepsNumbersAsSent) {
  SendTempFolder folder;
  LocalHttpServer upstream;
  // The nested object repeats id: the pretty body keeps only the last value, 18446744073709551616,
  // one past the largest 64-bit unsigned integer.
  const std::string sent =
      R"({"id":123456789012345678901234567890,"price":1.10,"n":2E+3,"one":1.0,"tiny":1e-7,"big":{"id":123456789012345678901234567890,"id":18446744073709551616}})";
  upstream.on("/n", [&](const SeenRequest&) { return ScriptedReply::json(sent); });
  SendTestServer server(folder.path());

  auto reply = server.post_json("/rpc/send", test::send_body("c1", test::request_named("N", HttpMethod::Get, upstream.url("/n"))));
  ASSERT_EQ(reply.status, 200);
  Json out = reply.json();
  EXPECT_EQ(out["response"]["is_json"], true);
  // Two-space indent, a space after each colon, and each number written with exactly the digits
  // received.
  EXPECT_EQ(out["response"]["body_pretty"],
            "{\n  \"id\": 123456789012345678901234567890,\n  \"price\": 1.10,\n  \"n\": 2E+3,\n  \"one\": 1.0,\n"
            "  \"tiny\": 1e-7,\n  \"big\": {\n    \"id\": 18446744073709551616\n  }\n}");
}

// A body of several megabytes goes out whole, in chunks escaped onto the
// connection one after the other, and the text reads back as sent. An
// HTTP/1.0 client cannot read chunks: its reply carries its length.
TEST(SendRoute, BigBodyReadsBackAsSent) {
  SendTempFolder folder;
  LocalHttpServer upstream;
  std::string sent = "[";
  // Appends objects until the text reaches 3 MiB (3 << 20 bytes); each holds escapes, a raw é and
  // a raw € so that escaping on the way out is exercised.
  for (int i = 0; sent.size() < (3u << 20); ++i)
    sent += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) +
            R"(,"name":"caf\u00e9 \"q\" \\ é €","tab":"\t"})";
  sent += "]";
  upstream.on("/big", [&](const SeenRequest&) { return ScriptedReply::json(sent); });
  SendTestServer server(folder.path());

  struct Case {
    const char* version;
    bool chunked;
  } cases[] = {{"HTTP/1.1", true}, {"HTTP/1.0", false}};
  for (const auto& c : cases) {
    ApiRequest request = test::request_named("Big", HttpMethod::Get, upstream.url("/big"));
    // The third argument sets the HTTP version of the call to the server.
    auto reply = server.post_json("/rpc/send", test::send_body("c1", request), c.version);
    ASSERT_EQ(reply.status, 200) << c.version;
    EXPECT_EQ(reply.head.find("Transfer-Encoding") != std::string::npos, c.chunked) << c.version;
    if (!c.chunked) {
      EXPECT_NE(reply.head.find("\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\n"), std::string::npos)
          << c.version;
    }
    Json out = reply.json();
    EXPECT_EQ(test::keys_of(out), kOkKeys) << c.version;
    EXPECT_EQ(out["response"]["body_raw"], sent) << c.version;
    // A body this large gets no pretty form, yet is still reported as JSON.
    EXPECT_EQ(out["response"]["body_pretty"], "") << c.version;
    EXPECT_EQ(out["response"]["is_json"], true) << c.version;
    EXPECT_EQ(out["response"]["size_bytes"], sent.size()) << c.version;
    ASSERT_GE(out["history"].size(), 1u) << c.version;
    // The newest history entry comes first and records the response's full size.
    EXPECT_EQ(out["history"][0]["size_bytes"], sent.size()) << c.version;
  }
}

// A large body is checked for being JSON while the reply writes it; the answer
// still reaches the reply, and a body typed as bytes that is JSON is not cut.
TEST(SendRoute, LargeBodiesAreCheckedWhileTheyAreWritten) {
  SendTempFolder folder;
  LocalHttpServer upstream;
  std::string json = "[";
  // About 2 MiB of JSON, above the 1 MiB threshold, so it goes in chunks.
  for (int i = 0; json.size() < (2u << 20); ++i) json += (i ? "," : "") + std::string(R"({"k":"v\n"})");
  json += "]\n";
  // An opening bracket and 400 KiB of x: it starts like JSON but is not, and it stays under 1 MiB,
  // so it goes with a length.
  const std::string not_json = "[" + std::string(400u << 10, 'x');
  struct Case {
    const char* name;
    const std::string& body;
    const char* content_type;
    bool is_json;
  };
  const Case cases[] = {
      {"JSON typed as JSON", json, "application/json", true},
      {"JSON typed as text", json, "text/plain", true},
      {"JSON typed as bytes", json, "application/octet-stream", true},
      {"a bracket, then no JSON", not_json, "application/json", false},
  };
  // Each case gets its own upstream path from its index in the array: /case0 to /case3.
  const auto path = [&](const Case& c) { return "/case" + std::to_string(&c - cases); };
  for (const Case& c : cases) {
    upstream.on(path(c), [&c](const SeenRequest&) {
      // Each reply carries its case's content type, so JSON detection is checked whatever the
      // declared type.
      ScriptedReply r = ScriptedReply::text(c.body);
      r.headers = {{"Content-Type", c.content_type}};
      return r;
    });
  }
  SendTestServer server(folder.path());
  for (const Case& c : cases) {
    auto reply =
        server.post_json("/rpc/send", test::send_body("c1", test::request_named("Big", HttpMethod::Get, upstream.url(path(c)))));
    ASSERT_EQ(reply.status, 200) << c.name;
    // A body from 1 MiB up goes in chunks; a smaller one with its length.
    const std::string framing = c.body.size() >= (1u << 20) ? "\r\nTransfer-Encoding: chunked\r\n"
                                                            : "\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\n";
    EXPECT_NE(reply.head.find(framing), std::string::npos) << c.name;
    Json out = reply.json();
    EXPECT_EQ(out["response"]["is_json"], c.is_json) << c.name;
    // Even the body that is not JSON comes back whole; the check only decides is_json.
    EXPECT_EQ(out["response"]["body_raw"], c.body) << c.name;
  }
}

// A body the page shows as binary reaches it cut to 1 MiB with its true size
// (a body of NUL bytes would grow six-fold when escaped); text goes whole.
TEST(SendRoute, BinaryBodiesReachThePageCut) {
  SendTempFolder folder;
  LocalHttpServer upstream;
  // 3 MiB each: one served as octet-stream bytes, the other with ScriptedReply::text's own
  // headers.
  const std::string nuls(3u << 20, '\0'), text(3u << 20, 't');
  upstream.on("/nuls", [&](const SeenRequest&) {
    ScriptedReply r = ScriptedReply::text(nuls);
    r.headers = {{"Content-Type", "application/octet-stream"}};
    return r;
  });
  upstream.on("/text", [&](const SeenRequest&) { return ScriptedReply::text(text); });
  SendTestServer server(folder.path());

  auto reply = server.post_json("/rpc/send", test::send_body("c1", test::request_named("Bytes", HttpMethod::Get,
                                                                                        upstream.url("/nuls"))));
  ASSERT_EQ(reply.status, 200);
  EXPECT_LT(reply.body.size(), 7u << 20) << "the reply holds the first MiB, escaped";
  Json out = reply.json();
  EXPECT_EQ(out["response"]["body_raw"], std::string(1u << 20, '\0'));
  EXPECT_EQ(out["response"]["size_bytes"], nuls.size());
  // 3 × 2^20 bytes divided by 2^20 gives 3.00, so MB here counts units of 1,048,576 bytes.
  EXPECT_EQ(out["response"]["human_size"], "3.00 MB");
  EXPECT_EQ(out["response"]["content_type"], "application/octet-stream");
  EXPECT_EQ(out["history"][0]["size_bytes"], nuls.size());

  reply = server.post_json("/rpc/send", test::send_body("c2", test::request_named("Text", HttpMethod::Get,
                                                                                  upstream.url("/text"))));
  // The text body, also 3 MiB, is not cut.
  EXPECT_EQ(reply.json()["response"]["body_raw"], text);

  // A compare cuts each side the same way.
  Json compare = Json::object();
  // Only a request: with no environment ids, both sides run without an environment.
  compare["request"] = api_request_to_json_value(test::request_named("Bytes", HttpMethod::Get, upstream.url("/nuls")));
  Json sides = server.post_json("/rpc/compare-envs", compare).json();
  for (const char* side : {"left", "right"}) {
    EXPECT_EQ(sides[side]["response"]["body_raw"], std::string(1u << 20, '\0')) << side;
    EXPECT_EQ(sides[side]["response"]["size_bytes"], nuls.size()) << side;
  }
}

// An 8 MB upload goes out whole, but its history entry keeps only the start
// of the body: history.json and the replies of the sends after it stay small,
// and the entry says how big the body was. A request saved in a collection
// keeps its whole body.
TEST(SendRoute, BigRequestBodyIsKeptCutInTheHistory) {
  SendTempFolder folder;
  LocalHttpServer upstream;
  std::size_t received = 0;
  upstream.on("/up", [&](const SeenRequest& seen) {
    received = seen.body.size();
    return ScriptedReply::json(R"({"stored":true})");
  });
  upstream.on("/kb", [](const SeenRequest&) { return ScriptedReply::json(R"({"hello":"world"})"); });
  SendTestServer server(folder.path());

  ApiRequest upload = test::request_named("Upload", HttpMethod::Post, upstream.url("/up"));
  upload.body.body_type = BodyType::RawText;
  upload.body.raw = std::string(8u << 20, 'u');
  const std::size_t sent = upload.body.raw.size();
  auto reply = server.post_json("/rpc/send", test::send_body("up", upload));
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(received, sent);
  // Twice the per-entry text limit: this reply, the later replies and the file must all stay below
  // it although the upload was 8 MiB.
  const std::size_t small = 2 * kHistoryEntryTextLimit;
  EXPECT_LT(reply.body.size(), small);
  Json out = reply.json();
  ASSERT_EQ(out["ok"], true);
  const Json& entry = out["history"][0];
  // cut_body_bytes appears only on an entry whose text was cut, and holds the original body size.
  EXPECT_EQ(test::keys_of(entry), (std::vector<std::string>{"id", "timestamp", "request", "status", "duration_ms",
                                                             "size_bytes", "cut_body_bytes"}));
  EXPECT_EQ(entry["cut_body_bytes"], sent);
  const std::string kept = entry["request"]["body"]["raw"].get<std::string>();
  // The kept start is exactly the limit in bytes, all of it taken from the body.
  EXPECT_EQ(kept.size(), kHistoryEntryTextLimit);
  EXPECT_EQ(kept.find_first_not_of('u'), std::string::npos);

  for (int i = 0; i < 3; ++i) {
    auto next = server.post_json("/rpc/send", test::send_body("kb", test::request_named("Kb", HttpMethod::Get, upstream.url("/kb"))));
    ASSERT_EQ(next.status, 200);
    EXPECT_LT(next.body.size(), small);
  }
  EXPECT_LT(std::filesystem::file_size(server.paths().history_file), small);
  Json file = Json::parse(test::read_file_text(server.paths().history_file));
  // Newest first: file[3] is the upload, file[0] the last small send.
  ASSERT_EQ(file.size(), 4u);
  EXPECT_EQ(file[3]["cut_body_bytes"], sent);
  EXPECT_FALSE(file[0].contains("cut_body_bytes"));

  Json save = Json::object();
  // A null collection id with a new collection name saves into a new collection.
  save["collection_id"] = nullptr;
  save["new_collection_name"] = "Uploads";
  save["request"] = api_request_to_json_value(upload);
  auto saved = server.post_json("/rpc/collection/save-request", save);
  ASSERT_EQ(saved.status, 200);
  const std::vector<Collection> collections = server.data().collections;
  ASSERT_EQ(collections.size(), 1u);
  // The collection keeps the full 8 MiB body, unlike the history entry.
  EXPECT_EQ(collections[0].requests.at(0).body.raw.size(), sent);
}

// Sends `small` after big sends: the reply and history.json hold no more
// than the history's total of texts and the entries' other fields (under
// 1 KB each). The reply's history.
Json small_send_history(SendTestServer& server, const ApiRequest& small) {
  auto reply = server.post_json("/rpc/send", test::send_body("small", small));
  EXPECT_EQ(reply.status, 200);
  Json out = reply.json();
  EXPECT_EQ(out["ok"], true);
  // Allows 1024 bytes per entry for its fields other than the kept texts.
  const std::size_t others = out["history"].size() * 1024;
  EXPECT_LT(reply.body.size(), kHistoryTextsTotal + others);
  // The file is given twice that margin per entry.
  EXPECT_LT(std::filesystem::file_size(server.paths().history_file), kHistoryTextsTotal + 2 * others);
  return out["history"];
}

// Ten sends of 1 MB bodies leave the history at most its total of body
// text: a small send after them answers with a reply of about that size,
// and the older entries keep their figures and the size of the body cut.
TEST(SendRoute, HistoryBodiesAreBoundedTogether) {
  SendTempFolder folder;
  LocalHttpServer upstream;
  upstream.on("/up", [](const SeenRequest&) { return ScriptedReply::json(R"({"stored":true})"); });
  upstream.on("/kb", [](const SeenRequest&) { return ScriptedReply::json(R"({"hello":"world"})"); });
  SendTestServer server(folder.path());

  constexpr int kBig = 10;
  // Ten uploads of 1,000,000 bytes, each answered by the 15-byte {"stored":true}.
  const std::size_t big = 1'000'000;
  for (int i = 0; i < kBig; ++i) {
    ApiRequest upload = test::request_named("Upload " + std::to_string(i), HttpMethod::Post, upstream.url("/up"));
    upload.body.body_type = BodyType::RawText;
    upload.body.raw = std::string(big, 'u');
    ASSERT_EQ(server.post_json("/rpc/send", test::send_body("up", upload)).status, 200);
  }
  ApiRequest small = test::request_named("Kb", HttpMethod::Post, upstream.url("/kb"));
  small.body.body_type = BodyType::RawText;
  small.body.raw = std::string(1000, 's');
  const Json history = small_send_history(server, small);
  ASSERT_EQ(history.size(), std::size_t{kBig + 1});
  // The small send is newest and keeps its 1000-byte body whole.
  EXPECT_EQ(history[0]["request"]["body"]["raw"], small.body.raw);
  EXPECT_FALSE(history[0].contains("cut_body_bytes"));
  std::size_t kept_total = 0;
  for (std::size_t i = 1; i < history.size(); ++i) {
    const Json& entry = history[i];
    // Entry i is upload 10 − i: entry 1 is Upload 9, entry 10 is Upload 0.
    EXPECT_EQ(entry["request"]["name"], "Upload " + std::to_string(kBig - i)) << i;
    EXPECT_EQ(entry["status"], 200) << i;
    EXPECT_EQ(entry["size_bytes"], 15) << i;
    EXPECT_EQ(entry["cut_body_bytes"], big) << i;
    kept_total += entry["request"]["body"]["raw"].get<std::string>().size();
  }
  // Together with the small send's 1000 bytes, the kept bodies add up to exactly
  // kHistoryTextsTotal, and the oldest upload keeps an empty body.
  EXPECT_EQ(kept_total + small.body.raw.size(), kHistoryTextsTotal);
  EXPECT_EQ(history[kBig]["request"]["body"]["raw"], "");
}

// Form values (url-encoded and multipart text rows), header values and
// parameter values count toward the history's total as body text does: a
// small send after sends of 1 MB in each answers with a small history.
TEST(SendRoute, HistoryBoundCountsFormHeaderAndParameterValues) {
  SendTempFolder folder;
  LocalHttpServer upstream;
  upstream.on("/up", [](const SeenRequest&) { return ScriptedReply::json(R"({"stored":true})"); });
  upstream.on("/kb", [](const SeenRequest&) { return ScriptedReply::json(R"({"hello":"world"})"); });
  SendTestServer server(folder.path());

  // One value of 1,000,000 bytes, put in a different place by each kind.
  const std::string big(1'000'000, 'v');
  const std::vector<std::pair<std::string, std::function<void(ApiRequest&)>>> kinds = {
      {"multipart",
       [&](ApiRequest& r) {
         r.body.body_type = BodyType::Multipart;
         r.body.multipart = {FormField{true, "note", big, false}};
       }},
      {"url-encoded",
       [&](ApiRequest& r) {
         r.body.body_type = BodyType::FormUrlEncoded;
         r.body.url_encoded = {KeyValue{true, "note", big, ""}};
       }},
      {"header", [&](ApiRequest& r) { r.headers = {KeyValue{true, "X-Big", big, ""}}; }},
      {"parameter", [&](ApiRequest& r) { r.params = {KeyValue{true, "q", big, ""}}; }},
  };
  constexpr int kRounds = 2;
  // Two rounds of the four kinds: eight big sends.
  for (int round = 0; round < kRounds; ++round) {
    for (const auto& [name, fill] : kinds) {
      ApiRequest upload = test::request_named(name, HttpMethod::Post, upstream.url("/up"));
      fill(upload);
      auto sent = server.post_json("/rpc/send", test::send_body("up", upload));
      ASSERT_EQ(sent.status, 200) << name;
      ASSERT_EQ(sent.json()["ok"], true) << name << ": " << sent.json()["error"];
    }
  }
  const std::size_t big_sends = kRounds * kinds.size();
  ASSERT_EQ(upstream.requests().size(), big_sends);
  // Request 2 is the header kind of the first round: the upstream received the full header
  // although history cuts it.
  EXPECT_EQ(upstream.requests()[2].header("x-big"), big) << "the header went out whole";

  ApiRequest small = test::request_named("Kb", HttpMethod::Get, upstream.url("/kb"));
  small.headers = {KeyValue{true, "X-Small", "1", ""}};
  const Json history = small_send_history(server, small);
  ASSERT_EQ(history.size(), big_sends + 1);
  // The small send's one-byte header value is kept whole.
  EXPECT_EQ(history[0]["request"]["headers"][0]["value"], "1");
  EXPECT_FALSE(history[0].contains("cut_body_bytes"));
  for (std::size_t i = 1; i < history.size(); ++i) {
    const Json& entry = history[i];
    // Newest first: entry i comes from kinds[(8 − i) % 4], so entry 1 is the second round's
    // parameter send and entry 8 the first round's multipart send.
    EXPECT_EQ(entry["request"]["name"], kinds[(big_sends - i) % kinds.size()].first) << i;
    EXPECT_EQ(entry["status"], 200) << i;
    // Even when the cut text is a header or parameter value, cut_body_bytes gives its original
    // size.
    EXPECT_EQ(entry["cut_body_bytes"], big.size()) << i;
  }
  const Json& params = history[1]["request"]["params"][0];
  EXPECT_EQ(params["key"], "q");
  // The newest big entry keeps its parameter value up to the total less the small send's one byte.
  EXPECT_EQ(params["value"].get<std::string>().size(), kHistoryTextsTotal - 1);
  // The oldest entry's multipart value is emptied while its key is kept.
  EXPECT_EQ(history[big_sends]["request"]["body"]["multipart"][0]["value"], "");
  EXPECT_EQ(history[big_sends]["request"]["body"]["multipart"][0]["key"], "note");
}

struct FailedSendCase {
  std::string name;
  std::string url;
  std::string error_prefix;
};

TEST(SendRoute, FailedSendsKeepAHistoryEntryWithoutStatus) {
  // closed_port gives a port with no listener, so the connection is refused.
  const std::string refused = "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/x";
  // Errors are matched by their start; the first and third are the backend's own messages for an
  // empty URL and for a URL that does not parse.
  const std::vector<FailedSendCase> cases{
      {"empty url", "   ", "URL trống — vui lòng nhập địa chỉ API."},
      {"refused connection", refused, "Connection failed: "},
      {"url that does not parse", "http://exa mple.com/", "URL không hợp lệ (http://exa mple.com/): "},
  };
  for (const FailedSendCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder and server per case, so each starts with an empty history.
    SendTempFolder folder;
    SendTestServer server(folder.path());
    auto reply =
        server.post_json("/rpc/send", test::send_body("f", test::request_named("Broken", HttpMethod::Get, c.url)));
    // A failed send still answers HTTP 200; the failure is in ok and error.
    ASSERT_EQ(reply.status, 200);
    Json out = reply.json();
    EXPECT_EQ(test::keys_of(out), kFailedKeys);
    EXPECT_EQ(out["ok"], false);
    // rfind from position 0 checks that the error starts with the prefix.
    EXPECT_EQ(out["error"].get<std::string>().rfind(c.error_prefix, 0), 0u) << out["error"];
    ASSERT_EQ(out["history"].size(), 1u);
    EXPECT_EQ(out["history"][0]["request"]["name"], "Broken");
    EXPECT_EQ(out["history"][0]["status"], nullptr);
    EXPECT_EQ(out["history"][0]["duration_ms"], nullptr);
    EXPECT_EQ(out["history"][0]["size_bytes"], nullptr);
    EXPECT_EQ(server.data().history.size(), 1u);
  }
}

struct BadBodyCase {
  std::string route;
  std::string body;
  int status;
  Json reply;
};

TEST(SendRoute, UnreadableBodies) {
  const Json invalid = Json::parse(R"({"error":"Invalid JSON"})");
  const Json ok = Json::parse(R"({"ok":true})");
  // Send needs a string call id and a request, preview an object, compare a request; failing any
  // of these gives 400 with Invalid JSON. Cancel answers ok to anything, an empty body and an
  // unknown call id included.
  const std::vector<BadBodyCase> cases{
      {"/rpc/send", "", 400, invalid},
      {"/rpc/send", "{", 400, invalid},
      {"/rpc/send", R"({"call_id":"x"})", 400, invalid},
      {"/rpc/send", R"({"call_id":5,"request":{}})", 400, invalid},
      {"/rpc/preview", "[]", 400, invalid},
      {"/rpc/preview", "not json", 400, invalid},
      {"/rpc/compare-envs", R"({"env_a_id":null})", 400, invalid},
      {"/rpc/compare-envs", "{}", 400, invalid},
      {"/rpc/cancel", "", 200, ok},
      {"/rpc/cancel", "{", 200, ok},
      {"/rpc/cancel", R"({"call_id":"nobody-sends-this"})", 200, ok},
  };
  SendTempFolder folder;
  SendTestServer server(folder.path());
  for (const BadBodyCase& c : cases) {
    SCOPED_TRACE(c.route + " " + c.body);
    auto reply = server.post(c.route, c.body);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.json(), c.reply);
  }
  // No rejected body may add history or create the history file.
  EXPECT_TRUE(server.data().history.empty());
  EXPECT_FALSE(std::filesystem::exists(server.paths().history_file));
}

// A compare body whose environment id is not a UUID does not read.
TEST(SendRoute, CompareWithAnIdThatIsNoUuidIsInvalid) {
  SendTempFolder folder;
  SendTestServer server(folder.path());
  Json body = Json::object();
  // The request itself is valid, so only the id makes the body unreadable.
  body["request"] = api_request_to_json_value(test::request_named("R", HttpMethod::Get, "http://127.0.0.1:1/"));
  body["env_a_id"] = "not-a-uuid";
  auto reply = server.post_json("/rpc/compare-envs", body);
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.json(), Json::parse(R"({"error":"Invalid JSON"})"));
}

// ---- Cancel ------------------------------------------------------------------

TEST(SendCancel, CancelDuringAHeldReplyClosesTheUpstreamConnection) {
  SendTempFolder folder;
  LocalHttpServer upstream;
  // The gate keeps the upstream from sending the response head until it is released.
  auto gate = upstream.gate();
  upstream.on("/slow", [&](const SeenRequest&) {
    ScriptedReply r = ScriptedReply::text("late");
    r.hold_head = gate;
    return r;
  });
  upstream.on("/fast", [](const SeenRequest&) { return ScriptedReply::text("now"); });
  SendTestServer server(folder.path());

  // The send runs on another thread because post_json returns only once the reply has arrived.
  auto pending = std::async(std::launch::async, [&] {
    return server.post_json("/rpc/send", test::send_body("call-1", test::request_named("Slow", HttpMethod::Get,
                                                                                  upstream.url("/slow"))));
  });
  // Once the upstream has the request, the send is mid-transfer with one open connection.
  ASSERT_TRUE(upstream.wait_for_requests(1));
  EXPECT_EQ(test::established_connections_to(upstream.port()), 1);
  EXPECT_TRUE(server.in_flight("call-1"));

  auto cancel = server.post_json("/rpc/cancel", Json::parse(R"({"call_id":"call-1"})"));
  EXPECT_EQ(cancel.status, 200);
  EXPECT_EQ(cancel.json(), Json::parse(R"({"ok":true})"));

  auto reply = pending.get();
  EXPECT_EQ(reply.status, 200);
  // A cancelled send answers with exactly these three members: no history and no response.
  EXPECT_EQ(reply.body, R"({"ok":false,"cancelled":true,"error":"Request cancelled"})");
  EXPECT_TRUE(server.data().history.empty());
  EXPECT_FALSE(std::filesystem::exists(server.paths().history_file));
  EXPECT_EQ(server.in_flight_count(), 0u);

  // The transfer's connection was closed on our side, not kept for reuse.
  EXPECT_TRUE(test::eventually([&] { return test::established_connections_to(upstream.port()) == 0; }));
  // Releasing the gate lets the upstream finish; the next send must open a second connection,
  // since the first was closed.
  gate->release();
  auto next = server.post_json("/rpc/send", test::send_body("call-2", test::request_named("Fast", HttpMethod::Get,
                                                                                     upstream.url("/fast"))));
  EXPECT_EQ(next.json()["response"]["body_raw"], "now");
  // Two connections in all: the cancelled one and a new one for the fast send.
  EXPECT_EQ(upstream.connection_count(), 2u);
}

TEST(SendCancel, CancelAsSoonAsTheSendIsRegistered) {
  SendTempFolder folder;
  LocalHttpServer upstream;
  auto gate = upstream.gate();
  upstream.on("/held", [&](const SeenRequest&) {
    ScriptedReply r = ScriptedReply::text("late");
    r.hold_head = gate;
    return r;
  });
  SendTestServer server(folder.path());
  // On another thread; the cancel must stop it before the upstream is ever waited for.
  auto pending = std::async(std::launch::async, [&] {
    return server.post_json("/rpc/send",
                       test::send_body("quick", test::request_named("Held", HttpMethod::Get, upstream.url("/held"))));
  });
  // No wait for the upstream: the cancel goes out the moment the call id is known.
  ASSERT_TRUE(test::eventually([&] { return server.in_flight("quick"); }));
  server.post_json("/rpc/cancel", Json::parse(R"({"call_id":"quick"})"));
  // The cancel reaches the send even if its transfer has barely begun.
  EXPECT_EQ(pending.get().body, R"({"ok":false,"cancelled":true,"error":"Request cancelled"})");
  EXPECT_TRUE(server.data().history.empty());
  gate->release();
}

// A cancel requested before the task has run a single step stops it there:
// nothing reaches the upstream.
TEST(SendCancel, CancelBeforeTheTaskStartsIsNotLost) {
  SendTempFolder folder;
  LocalHttpServer upstream;
  upstream.on("/never", [](const SeenRequest&) { return ScriptedReply::text("x"); });
  SendTestServer server(folder.path());
  ApiRequest request = test::request_named("Never", HttpMethod::Get, upstream.url("/never"));
  // The state the server's handlers share, so the task runs against the same data and engine.
  auto state = server.shared_state();
  auto end = test::run_awaitable([&]() -> asio::awaitable<SendResult> {
    // The cancel handle lives on a strand of the coroutine's executor; request is called before
    // the task is spawned.
    auto cancel = std::make_shared<SendCancel>(asio::make_strand(co_await asio::this_coro::executor));
    cancel->request();
    co_return co_await spawn_send_task(std::make_shared<const ApiRequest>(request), state, cancel);
  }());
  // The result is an error flagged cancelled, and the upstream never saw a request.
  ASSERT_FALSE(end.has_value());
  EXPECT_TRUE(end.error().cancelled);
  EXPECT_EQ(upstream.request_count(), 0u);

  // A request after the task is done changes nothing.
  auto finished = test::run_awaitable([&]() -> asio::awaitable<SendResult> {
    auto cancel = std::make_shared<SendCancel>(asio::make_strand(co_await asio::this_coro::executor));
    auto result = co_await spawn_send_task(std::make_shared<const ApiRequest>(request), state, cancel);
    // Called once the result is in hand: it must leave the finished result as it is.
    cancel->request();
    co_return result;
  }());
  ASSERT_TRUE(finished.has_value());
  EXPECT_EQ(finished->response.body_raw, "x");
}

// Sends whose attachment is a FIFO without a writer, cancelled or not, leave
// the pool for blocking work to others: the dialog after them still answers.
TEST(SendCancel, FifoAttachmentsLeaveThePoolToOtherWork) {
  SendTempFolder folder;
  SendTestServer server(folder.path());
  // mkfifo makes a named pipe; with no writer, opening it for reading blocks.
  const std::string fifo = (folder.path() / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The upstream port is closed, so a send that got past the attachment would fail to connect.
  ApiRequest request = test::request_named("Upload", HttpMethod::Post, "http://127.0.0.1:" +
                                                                          std::to_string(test::closed_port()) + "/up");
  request.body.body_type = BodyType::Multipart;
  // One enabled file row whose path is the FIFO.
  request.body.multipart = {{true, "f", fifo, true}};
  std::vector<std::future<test::SendReply>> sends;
  // Eight concurrent sends, each with its own call id.
  for (int i = 0; i < 8; ++i)
    sends.push_back(std::async(std::launch::async, [&server, &request, i] {
      return server.post_json("/rpc/send", test::send_body("fifo-" + std::to_string(i), request));
    }));
  for (int i = 0; i < 8; ++i) {
    const Json cancel = Json{{"call_id", "fifo-" + std::to_string(i)}};
    // Repeats the cancel until that send has answered, whichever of the refusal or the cancel ends
    // it.
    test::eventually([&] {
      server.post_json("/rpc/cancel", cancel);
      return sends[i].wait_for(std::chrono::milliseconds(5)) == std::future_status::ready;
    });
  }

  test::RawClient client(server.port());
  // A raw pick-file request with the token header and an empty body; it needs the same blocking
  // pool that the FIFO opens may hold.
  client.send("POST /rpc/pick-file HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
              "\r\nX-Zembralion-Token: " + std::string(test::test_token) + "\r\nContent-Length: 0\r\n\r\n");
  const std::optional<std::string> picked = client.read_all(std::chrono::seconds(5));
  EXPECT_TRUE(picked.has_value()) << "the pool is still held by the FIFO opens";
  if (picked) {
    // The reply names no file.
    EXPECT_EQ(test::split_reply(*picked).body, R"({"path":null})");
  }
  for (auto& send : sends) {
    ASSERT_EQ(send.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const Json error = send.get().json()["error"];  // the refusal, or the cancel when it came first
    EXPECT_TRUE(error == "HTTP error: attachment `" + fifo + "` is not a regular file (a FIFO)" ||
                error == "Request cancelled")
        << error;
  }
  // Lets opens that still wait for a writer finish, so that the pool can stop.
  for (int i = 0; i < 20 && !picked; ++i) {
    // On Linux, opening a FIFO with O_RDWR does not wait for a peer, and it lets opens still
    // blocked on it return; this runs only when the pick timed out.
    int fd = ::open(fifo.c_str(), O_RDWR);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::close(fd);
  }
}

// Two sends under one call id: the stored handle is the later one's; the
// earlier send finishing does not unregister it.
TEST(SendCancel, TwoSendsUnderOneCallIdStayCancellable) {
  SendTempFolder folder;
  LocalHttpServer upstream;
  // Each send is held by its own gate, so the first can finish while the second is still in
  // flight.
  auto first_gate = upstream.gate();
  auto second_gate = upstream.gate();
  upstream.on("/first", [&](const SeenRequest&) {
    ScriptedReply r = ScriptedReply::text("first");
    r.hold_head = first_gate;
    return r;
  });
  upstream.on("/second", [&](const SeenRequest&) {
    ScriptedReply r = ScriptedReply::text("second");
    r.hold_head = second_gate;
    return r;
  });
  SendTestServer server(folder.path());
  auto first = std::async(std::launch::async, [&] {
    return server.post_json("/rpc/send", test::send_body("same", test::request_named("First", HttpMethod::Get,
                                                                                upstream.url("/first"))));
  });
  // The second send starts only after the first reached the upstream, so its registration replaces
  // the first's under the same id.
  ASSERT_TRUE(upstream.wait_for_requests(1));
  auto second = std::async(std::launch::async, [&] {
    return server.post_json("/rpc/send", test::send_body("same", test::request_named("Second", HttpMethod::Get,
                                                                                upstream.url("/second"))));
  });
  ASSERT_TRUE(upstream.wait_for_requests(2));

  first_gate->release();
  Json first_out = first.get().json();
  EXPECT_EQ(first_out["ok"], true);
  EXPECT_EQ(first_out["response"]["body_raw"], "first");
  EXPECT_TRUE(server.in_flight("same"));  // still the second send's

  // The cancel reaches the second send, so the first send's finish left that registration in
  // place.
  server.post_json("/rpc/cancel", Json::parse(R"({"call_id":"same"})"));
  EXPECT_EQ(second.get().body, R"({"ok":false,"cancelled":true,"error":"Request cancelled"})");
  EXPECT_EQ(server.in_flight_count(), 0u);
  // Only the completed first send is in history.
  ASSERT_EQ(server.data().history.size(), 1u);
  EXPECT_EQ(server.data().history[0].request.name, "First");
  second_gate->release();
}

// ---- Refresh requests -------------------------------------------------------

// An upstream with "/login" (answers `login_status` with the token "fresh")
// and "/data" (200 {"id":7} for "Bearer fresh", else 401 unless `always_401`).
struct AuthUpstream {
  // Handlers capture the arguments by value, so they stay valid after the constructor returns;
  // login_extra is spliced into the login answer's object after the token.
  explicit AuthUpstream(int login_status = 200, bool always_401 = false, std::string login_extra = "") {
    server.on("/login", [=](const SeenRequest&) {
      return ScriptedReply::json(R"({"token":"fresh")" + login_extra + "}", login_status);
    });
    server.on("/data", [=](const SeenRequest& r) {
      if (!always_401 && r.header("authorization") == "Bearer fresh") return ScriptedReply::json(R"({"id":7})");
      return ScriptedReply::json(R"({"error":"unauthorized"})", 401);
    });
  }
  LocalHttpServer server;
};

struct RefreshSetup {
  Collection collection;
  ApiRequest login;
  ApiRequest data;
  Environment env;
};

// The login request extracts token and base from its answer; the data request sends the token as a
// Bearer header and names login as its refresh on 401. Only login is stored in the collection,
// while the data request is sent directly.
RefreshSetup refresh_setup(const std::string& login_url, const std::string& data_url, std::string token_value,
                           std::vector<EnvVar> more_vars = {}) {
  RefreshSetup s;
  s.login = test::request_named("Login", HttpMethod::Post, login_url);
  s.login.extractors = {test::extractor(ExtractorSource::Body, "$.token", "token"),
                        test::extractor(ExtractorSource::Body, "$.base", "base")};
  s.data = test::request_named("Data", HttpMethod::Get, data_url);
  s.data.headers = {KeyValue{true, "Authorization", "Bearer {{token}}", ""}};
  s.data.extractors = {test::extractor(ExtractorSource::Body, "$.id", "user_id")};
  s.data.on_401_refresh_request_id = s.login.id;
  s.collection = new_collection("Auth");
  s.collection.requests = {s.login};
  // token comes first, then any extra variables; env_with appends the blank row.
  std::vector<EnvVar> vars{EnvVar{true, "token", std::move(token_value), false}};
  vars.insert(vars.end(), more_vars.begin(), more_vars.end());
  s.env = env_with("Dev", std::move(vars));
  return s;
}

const EnvVar* find_var(const Environment& env, std::string_view key) {
  // Matches the key exactly as stored, spaces included; the first match wins, and null means
  // absent.
  for (const EnvVar& v : env.variables)
    if (v.key == key) return &v;
  return nullptr;
}

TEST(SendRefresh, PreemptiveRefreshWhenAPlaceholderIsBlank) {
  struct Case {
    std::string name;
    bool always_401;
    int status;
    std::vector<std::string> upstream_paths;
    Json extracted;
  };
  // A token of only spaces brings the refresh before the request. If data still answers 401, that
  // refresh already ran in this send and the 401 stands; the login answer has no base, so only
  // token is extracted.
  const std::vector<Case> cases{
      {"refresh first, then the request", false, 200, {"/login", "/data"},
       Json::parse(R"([{"variable":"token","value_preview":"fresh","secret":false},
                       {"variable":"user_id","value_preview":"7","secret":false}])")},
      // A refresh already ran in this send: a 401 now stands.
      {"a 401 afterwards triggers no second refresh", true, 401, {"/login", "/data"},
       Json::parse(R"([{"variable":"token","value_preview":"fresh","secret":false}])")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendTempFolder folder;
    // always_401 makes /data refuse even the fresh token.
    AuthUpstream upstream(200, c.always_401);
    // The token's value is two spaces.
    RefreshSetup s = refresh_setup(upstream.server.url("/login"), upstream.server.url("/data"), "  ");
    SendTestServer server(folder.path(), data_with({s.collection}, {s.env}, s.env.id));

    Json out = server.post_json("/rpc/send", test::send_body("r", s.data)).json();
    EXPECT_EQ(test::keys_of(out), kOkKeys);
    EXPECT_EQ(paths_seen(upstream.server), c.upstream_paths);
    EXPECT_EQ(upstream.server.requests().back().header("authorization"), "Bearer fresh");
    EXPECT_EQ(out["response"]["status"], c.status);
    // refreshed_via names the refresh by its method and request name.
    EXPECT_EQ(out["refreshed_via"], "POST Login");
    EXPECT_EQ(out["extracted_vars"], c.extracted);
    // Newest first: the data request, then the login that ran before it.
    EXPECT_EQ(history_rows(out["history"]),
              (std::vector<std::pair<std::string, Json>>{{"Data", c.status}, {"Login", 200}}));
    EXPECT_EQ(out["active_env_id"], to_string(s.env.id));
    // The refreshed token is saved into the active environment.
    Environment saved = server.data().environments.at(0);
    ASSERT_NE(find_var(saved, "token"), nullptr);
    EXPECT_EQ(find_var(saved, "token")->value, "fresh");
  }
}

TEST(SendRefresh, NoPreemptiveRefresh) {
  struct Case {
    std::string name;
    std::function<void(RefreshSetup&)> shape;
    std::vector<std::string> upstream_paths;
    Json refreshed_via;
  };
  const std::vector<Case> cases{
      // Resolved placeholders: the request goes first; its 401 brings the refresh.
      {"all placeholders resolve", [](RefreshSetup&) {}, {"/data", "/login", "/data"}, "POST Login"},
      {"unresolved only in a form row",
       [](RefreshSetup& s) {
         s.data.headers.clear();
         s.data.body.body_type = BodyType::FormUrlEncoded;
         // The missing placeholder sits only in form rows, which bring no refresh before the
         // request; with the header gone, /data answers 401 to both tries.
         s.data.body.url_encoded = {KeyValue{true, "k", "{{missing}}", ""}};
         s.data.body.multipart = {FormField{true, "m", "{{missing}}", false}};
       },
       {"/data", "/login", "/data"}, "POST Login"},
      {"a refresh id naming the request itself",
       [](RefreshSetup& s) {
         // A refresh naming the request itself is not run, even with an empty token.
         s.data.on_401_refresh_request_id = s.data.id;
         s.env.variables[0].value = "";
       },
       {"/data"}, nullptr},
      {"a refresh id naming nothing",
       [](RefreshSetup& s) {
         // An id matching no request is not run either.
         s.data.on_401_refresh_request_id = new_uuid_v4();
         s.env.variables[0].value = "";
       },
       {"/data"}, nullptr},
      {"no refresh id", [](RefreshSetup& s) { s.data.on_401_refresh_request_id.reset(); }, {"/data"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendTempFolder folder;
    AuthUpstream upstream;
    // A stale, non-blank token: data goes first, and its 401 brings the refresh unless the case
    // removes it.
    RefreshSetup s = refresh_setup(upstream.server.url("/login"), upstream.server.url("/data"), "stale");
    c.shape(s);
    SendTestServer server(folder.path(), data_with({s.collection}, {s.env}, s.env.id));
    Json out = server.post_json("/rpc/send", test::send_body("n", s.data)).json();
    EXPECT_EQ(out["ok"], true);
    EXPECT_EQ(paths_seen(upstream.server), c.upstream_paths);
    EXPECT_EQ(out["refreshed_via"], c.refreshed_via);
  }
}

TEST(SendRefresh, RefreshAfterA401) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(test::closed_port());
  struct Case {
    std::string name;
    int login_status;
    std::string login_extra;  // more JSON members of the login answer
    bool login_refused;
    bool request_url_from_env;  // "{{base}}/data"
    // expected
    bool ok;
    Json status;  // of the reply's response (ok) or null
    std::vector<std::string> upstream_paths;
    Json refreshed_via;
    std::vector<std::pair<std::string, Json>> history;
  };
  // A 3xx login answer still counts as a refresh; a 500 or a refused login leaves the first 401
  // standing and adds no Login entry. In the last case login returns a base on a closed port, so
  // the repeat to {{base}}/data cannot connect and the send fails, with Data recorded without a
  // status.
  const std::vector<Case> cases{
      {"refresh succeeds and the repeat answers", 200, "", false, false, true, 200, {"/data", "/login", "/data"},
       "POST Login", {{"Data", 200}, {"Login", 200}}},
      {"refresh answers 3xx, which counts", 302, "", false, false, true, 200, {"/data", "/login", "/data"},
       "POST Login", {{"Data", 200}, {"Login", 302}}},
      {"refresh answers 500: the 401 stands", 500, "", false, false, true, 401, {"/data", "/login"}, nullptr,
       {{"Data", 401}}},
      {"refresh cannot connect: the 401 stands", 200, "", true, false, true, 401, {"/data"}, nullptr,
       {{"Data", 401}}},
      {"the repeat fails to connect", 200, R"(,"base":")" + refused + "\"", false, true, false, nullptr,
       {"/data", "/login"}, nullptr, {{"Data", nullptr}, {"Login", 200}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendTempFolder folder;
    AuthUpstream upstream(c.login_status, false, c.login_extra);
    // login_refused points the login at a closed port.
    std::string login_url = c.login_refused ? refused + "/login" : upstream.server.url("/login");
    std::string data_url = c.request_url_from_env ? "{{base}}/data" : upstream.server.url("/data");
    // base starts as the upstream's origin, so {{base}}/data reaches /data on the first try.
    RefreshSetup s =
        refresh_setup(login_url, data_url, "stale", {EnvVar{true, "base", upstream.server.origin(), false}});
    SendTestServer server(folder.path(), data_with({s.collection}, {s.env}, s.env.id));

    Json out = server.post_json("/rpc/send", test::send_body("a", s.data)).json();
    EXPECT_EQ(out["ok"], c.ok);
    EXPECT_EQ(paths_seen(upstream.server), c.upstream_paths);
    EXPECT_EQ(history_rows(out["history"]), c.history);
    if (c.ok) {
      EXPECT_EQ(test::keys_of(out), kOkKeys);
      EXPECT_EQ(out["response"]["status"], c.status);
      EXPECT_EQ(out["refreshed_via"], c.refreshed_via);
    } else {
      EXPECT_EQ(test::keys_of(out), kFailedKeys);
      // A failed repeat reports the connection error, not the earlier 401.
      EXPECT_EQ(out["error"].get<std::string>().rfind("Connection failed: ", 0), 0u) << out["error"];
    }
  }
}

// A cancel after the refresh answered: the refresh keeps its history entry
// and its variables, and a write of it that failed is still reported.
TEST(SendRefresh, CancelAfterTheRefreshKeepsItsEffects) {
  struct Case {
    std::string name;
    bool break_history;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases{
      {"files written", false, {"ok", "cancelled", "error"}},
      {"history file cannot be written", true, {"ok", "cancelled", "error", "unwritten", "save_error"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendTempFolder folder;
    AuthUpstream upstream;
    auto gate = upstream.server.gate();
    upstream.server.on("/held", [&](const SeenRequest&) {
      ScriptedReply r = ScriptedReply::text("late");
      r.hold_head = gate;
      return r;
    });
    // An empty token makes login run first; the request then hangs on /held.
    RefreshSetup s = refresh_setup(upstream.server.url("/login"), upstream.server.url("/held"), "");
    SendTestServer server(folder.path(), data_with({s.collection}, {s.env}, s.env.id));
    // A folder at the history file's path makes each write of that file fail.
    if (c.break_history) std::filesystem::create_directories(server.paths().history_file / "blocker");

    auto pending =
        std::async(std::launch::async, [&] { return server.post_json("/rpc/send", test::send_body("k", s.data)); });
    ASSERT_TRUE(upstream.server.wait_for_requests(2));  // the refresh, then the held request
    server.post_json("/rpc/cancel", Json::parse(R"({"call_id":"k"})"));
    Json out = pending.get().json();
    // When the history write failed, the cancelled reply also carries unwritten and save_error.
    EXPECT_EQ(test::keys_of(out), c.keys);
    EXPECT_EQ(out["cancelled"], true);

    AppData data = server.data();
    ASSERT_EQ(data.history.size(), 1u);
    // The login's entry and its extracted token survive the cancel.
    EXPECT_EQ(data.history[0].request.name, "Login");
    ASSERT_NE(find_var(data.environments.at(0), "token"), nullptr);
    EXPECT_EQ(find_var(data.environments.at(0), "token")->value, "fresh");
    gate->release();
  }
}

// ---- Extractors --------------------------------------------------------------

TEST(SendExtractors, WithoutEnvironmentsALocalOneIsMadeActive) {
  SendTempFolder folder;
  LocalHttpServer upstream;
  // 41 characters, one more than a preview keeps; 40 fits exactly.
  const std::string long_value(41, 'L');
  const std::string exact_value(40, 'E');
  const std::string wide_value = std::string(39, 'w') + "éé";  // 41 scalar values, 43 bytes
  upstream.on("/user", [&](const SeenRequest&) {
    ScriptedReply r = ScriptedReply::json(R"({"id":"u-1","long":")" + long_value + R"(","exact":")" + exact_value +
                                          R"(","wide":")" + wide_value + R"("})");
    r.headers.emplace_back("X-Token", "s3cr3t");
    return r;
  });
  SendTestServer server(folder.path());

  ApiRequest request = test::request_named("User", HttpMethod::Get, upstream.url("/user"));
  // The variable name "  long_v " is trimmed; the header extractor names the header in lower case
  // and is secret; the status extractor has no path.
  request.extractors = {
      test::extractor(ExtractorSource::Body, "$.id", "user_id"),
      test::extractor(ExtractorSource::Body, "$.long", "  long_v "),
      test::extractor(ExtractorSource::Body, "$.exact", "exact_v"),
      test::extractor(ExtractorSource::Body, "$.wide", "wide_v"),
      test::extractor(ExtractorSource::Header, "x-token", "token", true),
      test::extractor(ExtractorSource::Status, "", "code"),
  };
  Json out = server.post_json("/rpc/send", test::send_body("e", request)).json();
  ASSERT_EQ(out["ok"], true);

  struct Row {
    std::string variable, preview;
    bool secret;
  };
  // Previews cut at 40 scalar values: 41 L gives 40 L and …, and 39 w plus éé gives 39 w, é and …;
  // the secret token shows eight bullets.
  const std::vector<Row> expected{
      {"user_id", "u-1", false},
      {"long_v", std::string(40, 'L') + "…", false},
      {"exact_v", exact_value, false},
      {"wide_v", std::string(39, 'w') + "é…", false},
      {"token", "••••••••", true},
      {"code", "200", false},
  };
  ASSERT_EQ(out["extracted_vars"].size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].variable);
    const Json& row = out["extracted_vars"][i];
    EXPECT_EQ(test::keys_of(row), (std::vector<std::string>{"variable", "value_preview", "secret"}));
    EXPECT_EQ(row["variable"], expected[i].variable);
    EXPECT_EQ(row["value_preview"], expected[i].preview);
    EXPECT_EQ(row["secret"], expected[i].secret);
  }

  AppData data = server.data();
  ASSERT_EQ(data.environments.size(), 1u);
  const Environment& local = data.environments[0];
  // With no environment, extracted values go into a new one named Local, which becomes active.
  EXPECT_EQ(local.name, "Local");
  EXPECT_EQ(data.prefs.active_env_id, local.id);
  EXPECT_EQ(out["active_env_id"], to_string(local.id));
  ASSERT_EQ(out["environments"].size(), 1u);
  EXPECT_EQ(out["environments"][0]["name"], "Local");
  ASSERT_NE(find_var(local, "long_v"), nullptr);
  EXPECT_EQ(find_var(local, "long_v")->value, long_value);  // the whole value, only the preview is cut
  ASSERT_NE(find_var(local, "token"), nullptr);
  EXPECT_EQ(find_var(local, "token")->value, "s3cr3t");
  EXPECT_TRUE(find_var(local, "token")->secret);
  // The new environment ends with its blank row.
  EXPECT_TRUE(is_blank_row(local.variables.back()));

  // Both files written: the workspace with the new active id, the environment.
  Json workspace = Json::parse(test::read_file_text(server.paths().workspace_file));
  EXPECT_EQ(workspace["active_env_id"], to_string(local.id));
  // Exactly one environment file is written.
  EXPECT_EQ(test::json_file_count(server.paths().environments_dir), 1u);
}

TEST(SendExtractors, SecretFlagsOfExistingVariables) {
  SendTempFolder folder;
  LocalHttpServer upstream;
  upstream.on("/v", [](const SeenRequest&) { return ScriptedReply::json(R"({"a":"plain","b":"hidden"})"); });
  // "a" is secret already and receives a plain value; "b" is plain and receives a secret one.
  Environment env = env_with("Vars", {EnvVar{false, " a ", "old", true}, EnvVar{true, "b", "old", false}});
  // The key " a " has spaces and the variable is disabled.
  SendTestServer server(folder.path(), data_with({}, {env}, env.id));
  ApiRequest request = test::request_named("V", HttpMethod::Get, upstream.url("/v"));
  request.extractors = {test::extractor(ExtractorSource::Body, "$.a", "a"),
                        test::extractor(ExtractorSource::Body, "$.b", "b", true)};
  Json out = server.post_json("/rpc/send", test::send_body("s", request)).json();
  // Each preview row takes its secret flag from the extractor.
  EXPECT_EQ(out["extracted_vars"], Json::parse(R"([{"variable":"a","value_preview":"plain","secret":false},
                                                   {"variable":"b","value_preview":"••••••••","secret":true}])"));
  Environment saved = server.data().environments.at(0);
  // Two updated variables plus the blank row: the extractor's a matched the stored " a " instead
  // of adding a new variable.
  ASSERT_EQ(saved.variables.size(), 3u);
  // The update enables a, keeps its key and keeps secret true although its extractor was not
  // secret; b becomes secret.
  EXPECT_EQ(saved.variables[0], (EnvVar{true, " a ", "plain", true}));
  EXPECT_EQ(saved.variables[1], (EnvVar{true, "b", "hidden", true}));
}

// ---- Failed data-file writes ------------------------------------------------

TEST(SendSaveErrors, AFailedWriteIsReportedNextToTheResult) {
  struct Case {
    std::string name;
    bool break_history;
    bool break_environments;
    bool send_fails;
    bool big_reply = false;  // replied in chunks, the history written beside the body
  };
  const std::vector<Case> cases{
      {"history file cannot be written", true, false, false},
      {"environment file cannot be written", false, true, false},
      {"history of a failed send cannot be written", true, false, true},
      {"history of a big reply cannot be written", true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendTempFolder folder;
    LocalHttpServer upstream;
    // 2 MiB of padding in the big case, so the reply goes chunked with the history written beside
    // the body.
    const std::string body = R"({"a":"1","pad":")" + std::string(c.big_reply ? 2u << 20 : 0, 'p') + R"("})";
    upstream.on("/v", [&body](const SeenRequest&) { return ScriptedReply::json(body); });
    Environment env = env_with("E", {});
    // An active environment, so the extracted a must be written to its file.
    SendTestServer server(folder.path(), data_with({}, {env}, env.id));
    // A folder where the file should go, or a file where the folder should be.
    if (c.break_history) std::filesystem::create_directories(server.paths().history_file / "blocker");
    if (c.break_environments) {
      std::filesystem::remove_all(server.paths().environments_dir);
      // A plain file where the environments folder should be makes writing an environment fail.
      std::ofstream(server.paths().environments_dir) << "not a folder";
    }
    std::string url = c.send_fails ? "http://127.0.0.1:" + std::to_string(test::closed_port()) : upstream.url("/v");
    ApiRequest request = test::request_named("V", HttpMethod::Get, url);
    request.extractors = {test::extractor(ExtractorSource::Body, "$.a", "a")};

    const auto reply = server.post_json("/rpc/send", test::send_body("w", request));
    EXPECT_EQ(reply.head.find("Transfer-Encoding: chunked") != std::string::npos, c.big_reply);
    Json out = reply.json();
    // Both failure members come after the usual ones.
    std::vector<std::string> keys = c.send_fails ? kFailedKeys : kOkKeys;
    keys.push_back("unwritten");
    keys.push_back("save_error");
    EXPECT_EQ(test::keys_of(out), keys);
    EXPECT_EQ(out["unwritten"]["count"], 1);  // the backend holds it to write again
    EXPECT_EQ(out["ok"], !c.send_fails);
    EXPECT_FALSE(out["save_error"].get<std::string>().empty());
    EXPECT_EQ(out["history"].size(), 1u);  // kept in memory all the same
  }
}

// ---- Preview -------------------------------------------------------------------

TEST(Preview, ResolvedUrlAndUnresolvedNames) {
  struct Case {
    std::string name;
    bool with_env;
    std::function<void(ApiRequest&)> shape;
    Json reply;
  };
  const std::vector<Case> cases{
      {"blank value counts as resolved", true, [](ApiRequest& r) { r.url = "{{base}}/x?q={{blank}}"; },
       Json::parse(R"({"resolved_url":"http://127.0.0.1:9/x?q=","unresolved_vars":[]})")},
      {"empty url without placeholders", true, [](ApiRequest& r) { r.url = ""; },
       Json::parse(R"({"resolved_url":null,"unresolved_vars":[]})")},
      {"disabled and unknown names, sorted", true,
       [](ApiRequest& r) {
         r.url = "{{base}}/y";
         r.headers = {KeyValue{true, "X-A", "{{zeta}}", ""}, KeyValue{true, "X-B", "{{off}}", ""}};
         r.body.body_type = BodyType::Json;
         r.body.raw = R"({"k":"{{zeta}}"})";
       },
       Json::parse(R"({"resolved_url":"http://127.0.0.1:9/y","unresolved_vars":["off","zeta"]})")},
      {"params are appended", true,
       [](ApiRequest& r) {
         r.url = "{{base}}/p";
         r.params = {KeyValue{true, "a", "{{blank}}", ""}, KeyValue{false, "skip", "1", ""}};
       },
       Json::parse(R"({"resolved_url":"http://127.0.0.1:9/p?a=","unresolved_vars":[]})")},
      {"no active environment", false, [](ApiRequest& r) { r.url = "{{base}}/x"; },
       Json::parse(R"({"resolved_url":"https://{{base}}/x","unresolved_vars":["base"]})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SendTempFolder folder;
    // base is enabled, blank is enabled but empty, off is disabled: the disabled one counts as
    // unresolved, the empty one resolves to nothing.
    Environment env = env_with("P", {EnvVar{true, "base", "http://127.0.0.1:9", false},
                                     EnvVar{true, "blank", "", false}, EnvVar{false, "off", "1", false}});
    SendTestServer server(folder.path(), data_with({}, {env}, c.with_env ? std::optional<Uuid>(env.id) : std::nullopt));
    ApiRequest request = test::request_named("P", HttpMethod::Get, "");
    c.shape(request);
    Json body = Json::object();
    body["request"] = api_request_to_json_value(request);
    auto reply = server.post_json("/rpc/preview", body);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json(), c.reply);
    // A preview records nothing.
    EXPECT_TRUE(server.data().history.empty());
  }
}

// ---- Compare -------------------------------------------------------------------

TEST(CompareEnvs, BothSidesSideBySide) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(test::closed_port());
  LocalHttpServer upstream;
  // Echoes the request target, so each side's body shows the query it was sent with.
  upstream.on("/cmp", [](const SeenRequest& r) { return ScriptedReply::json(R"({"q":")" + r.target + "\"}"); });
  Environment a = env_with("Alpha", {EnvVar{true, "base", upstream.origin(), false}, EnvVar{true, "tag", "a", false}});
  // Beta's base is a closed port, so a side using it fails to connect.
  Environment b = env_with("Beta", {EnvVar{true, "base", refused, false}, EnvVar{true, "tag", "b", false}});
  Environment c = env_with("Gamma", {EnvVar{true, "base", upstream.origin(), false}, EnvVar{true, "tag", "c", false}});
  const Uuid unknown = new_uuid_v4();

  struct Case {
    std::string name;
    std::string url;
    std::optional<Uuid> a_id, b_id;
    std::string left_name, right_name;
    Json left_body, right_body;  // body_raw, or null for a failed side
  };
  // An id naming nothing falls back to No Environment and leaves {{tag}} in the URL; a null or
  // absent id also means no environment, even though Alpha is active.
  const std::vector<Case> cases{
      {"no environments", upstream.url("/cmp"), std::nullopt, std::nullopt, "No Environment", "No Environment",
       R"({"q":"/cmp"})", R"({"q":"/cmp"})"},
      {"two environments", "{{base}}/cmp?t={{tag}}", a.id, c.id, "Alpha", "Gamma", R"({"q":"/cmp?t=a"})",
       R"({"q":"/cmp?t=c"})"},
      {"an id that names nothing", upstream.url("/cmp?t={{tag}}"), unknown, a.id, "No Environment", "Alpha",
       R"({"q":"/cmp?t={{tag}}"})", R"({"q":"/cmp?t=a"})"},
      {"one side fails", "{{base}}/cmp", a.id, b.id, "Alpha", "Beta", R"({"q":"/cmp"})", nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SendTempFolder folder;
    SendTestServer server(folder.path(), data_with({}, {a, b, c}, a.id));
    ApiRequest request = test::request_named("Cmp", HttpMethod::Get, k.url);
    // An extractor that compare must not apply; the check at the end shows q was never written.
    request.extractors = {test::extractor(ExtractorSource::Body, "$.q", "q")};
    Json body = Json::object();
    body["request"] = api_request_to_json_value(request);
    body["env_a_id"] = k.a_id ? Json(to_string(*k.a_id)) : Json(nullptr);
    if (k.b_id) body["env_b_id"] = to_string(*k.b_id);  // absent key: no environment

    auto reply = server.post_json("/rpc/compare-envs", body);
    ASSERT_EQ(reply.status, 200);
    Json out = reply.json();
    EXPECT_EQ(test::keys_of(out), (std::vector<std::string>{"ok", "left", "right"}));
    EXPECT_EQ(out["ok"], true);
    const std::vector<std::pair<const Json*, std::pair<std::string, Json>>> sides{
        {&out["left"], {k.left_name, k.left_body}}, {&out["right"], {k.right_name, k.right_body}}};
    for (const auto& [side, want] : sides) {
      EXPECT_EQ((*side)["name"], want.first);
      if (want.second.is_null()) {
        // A failed side has ok false, its name, and the connection error in place of a response.
        EXPECT_EQ(test::keys_of(*side), (std::vector<std::string>{"ok", "name", "error"}));
        EXPECT_EQ((*side)["ok"], false);
        EXPECT_EQ((*side)["error"].get<std::string>().rfind("Connection failed: ", 0), 0u);
      } else {
        EXPECT_EQ(test::keys_of(*side), (std::vector<std::string>{"ok", "name", "response"}));
        EXPECT_EQ((*side)["ok"], true);
        EXPECT_EQ((*side)["response"]["body_raw"], want.second);
      }
    }
    // Nothing recorded, nothing extracted.
    AppData data = server.data();
    EXPECT_TRUE(data.history.empty());
    // The environments equal the ones given: no extracted variable was added.
    EXPECT_EQ(data.environments, (std::vector<Environment>{a, b, c}));
    EXPECT_FALSE(std::filesystem::exists(server.paths().history_file));
  }
}

}  // namespace
}  // namespace sorvel
