// execute_request end to end against local servers: what goes on the wire,
// what comes back, and the failure texts of every phase. Requests are
// resolved as a send resolves them.
#include "http_client/execute.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "env/resolve_request.hpp"
#include "support/local_http_server.hpp"
#include "support/run_awaitable.hpp"
#include "support/scratch_dir.hpp"
#include "support/test_tls.hpp"

namespace sorvel {
namespace {

namespace asio = boost::asio;
using test::LocalHttpServer;
using test::ScriptedReply;
using test::SeenRequest;
using Result = std::expected<ApiResponse, std::string>;

EngineOptions test_options() {
  EngineOptions o;
  o.proxies = ProxySettings{};
  o.extra_ca_pem = test::TestCa::shared().ca_pem;
  return o;
}

// Fixture for tests that run execute_request end to end. Members are built in declaration order,
// so the pool exists before the engine and the server. The engine lives for the whole test, so
// successive runs can share a kept connection.
class Execute : public ::testing::Test {
 protected:
  // Resolves the request the way a send does, filling placeholders from `env` when one is given.
  // It then drives execute_request to completion on the calling thread, handing it the pool's
  // executor for blocking work.
  Result run(const ApiRequest& req, const Environment* env = nullptr) {
    const ResolvedRequest resolved = resolve_request(req, env);
    return test::run_awaitable(execute_request(engine, resolved, pool.get_executor()));
  }
  ApiRequest request(std::string url, HttpMethod method = HttpMethod::Get) {
    ApiRequest r;
    r.url = std::move(url);
    r.method = method;
    return r;
  }

  // A single thread, so FifoAttachmentLeavesThePoolFree can tell whether that one thread is still
  // held after a send.
  asio::thread_pool pool{1};
  // One engine per test: FreshThenReusedTimings and FailureTextsByPhase expect a second run to
  // reuse the first run's connection, with connection_count staying at 1.
  Engine engine{test_options()};
  LocalHttpServer server;
};

// Calls apply_headers_and_auth directly, with no resolving and no traffic. Each case gives rows
// and auth, the header list expected afterwards (names lower-cased, values as given) and the flag
// the call should return. Blank bearer tokens, empty basic credentials, blank API key names and
// query-placed keys add nothing. Basic credentials are encoded untrimmed, while a bearer token is
// trimmed.
TEST(OutgoingHeaders, AuthTable) {
  using H = HeaderList;
  struct Case {
    std::string name;
    std::vector<KeyValue> rows;
    AuthConfig auth;
    H want;
    bool want_ct;
  } cases[] = {
      {"rows in order, never replaced",
       {{true, "X-Trace", "1", ""}, {true, "x-trace", "2", ""}},
       AuthNone{},
       {{"x-trace", "1"}, {"x-trace", "2"}},
       false},
      {"two content types",
       {{true, "Content-Type", "a", ""}, {true, "content-type", "b", ""}},
       AuthNone{},
       {{"content-type", "a"}, {"content-type", "b"}},
       true},
      {"bearer trimmed", {}, AuthBearer{"  tok \n"}, {{"authorization", "Bearer tok"}}, false},
      {"bearer blank", {}, AuthBearer{" \t "}, {}, false},
      {"basic password only", {}, AuthBasic{"", "pw"}, {{"authorization", "Basic OnB3"}}, false},
      {"basic user only", {}, AuthBasic{"user", ""}, {{"authorization", "Basic dXNlcjo="}}, false},
      {"basic empty", {}, AuthBasic{"", ""}, {}, false},
      {"basic untrimmed", {}, AuthBasic{" u ", "p"}, {{"authorization", "Basic IHUgOnA="}}, false},
      {"api key header", {}, AuthApiKey{"  X-Key ", "  v  ", AddTo::Header}, {{"x-key", "  v  "}}, false},
      {"api key blank name", {}, AuthApiKey{"  ", "v", AddTo::Header}, {}, false},
      {"api key in query", {}, AuthApiKey{"k", "v", AddTo::Query}, {}, false},
      // Rows and auth as given: which of them sends Authorization is settled
      // when the request is resolved (SendsOneAuthorization).
      {"row and bearer as given",
       {{true, "Authorization", "Row", ""}},
       AuthBearer{"t"},
       {{"authorization", "Row"}, {"authorization", "Bearer t"}},
       false},
      {"auth named content-type does not count", {}, AuthApiKey{"Content-Type", "x", AddTo::Header},
       {{"content-type", "x"}}, false},
  };
  for (const auto& c : cases) {
    ApiRequest r;
    r.headers = c.rows;
    r.auth = c.auth;
    // Starts with no headers, so after the call out.headers holds only what the rows and auth
    // added.
    OutgoingRequest out{"GET", "http://x/", {}, std::nullopt, {}};
    // The returned flag is true only when a row carried Content-Type. An auth header that happens
    // to be named Content-Type leaves it false, as the last case shows.
    bool ct = apply_headers_and_auth(out, r);
    EXPECT_FALSE(out.error) << c.name;
    EXPECT_EQ(out.headers, c.want) << c.name;
    EXPECT_EQ(ct, c.want_ct) << c.name;
  }
}

// Every case must fail with the exact refusal text. The final connection_count of 0 shows that
// header checks run before any connection is opened. Value errors name the lower-cased header
// without echoing the value. Name errors quote the name as given, with control bytes shown
// escaped, as in \x0D.
TEST_F(Execute, RefusedHeadersFailWithoutTraffic) {
  server.on("/x", [](const SeenRequest&) { return ScriptedReply::text("x"); });
  Environment env;
  // "empty" lets a name resolve to nothing, and "crlf" puts CR LF into a value only after
  // substitution. Both are caught on the resolved text.
  env.variables = {{true, "empty", "", false}, {true, "crlf", "a\r\nInjected: 1", false}};
  struct Case {
    std::string name;
    std::vector<KeyValue> rows;
    AuthConfig auth;
    std::string want;
  } cases[] = {
      {"value with CR LF", {{true, "X-A", "{{crlf}}", ""}}, AuthNone{},
       "HTTP error: invalid HTTP header value for \"x-a\""},
      {"name with a blank", {{true, "Bad Name", "v", ""}}, AuthNone{}, "HTTP error: invalid HTTP header name \"Bad Name\""},
      {"name with a colon", {{true, "a:b", "v", ""}}, AuthNone{}, "HTTP error: invalid HTTP header name \"a:b\""},
      {"name substituted to empty", {{true, "{{empty}}", "v", ""}}, AuthNone{}, "HTTP error: invalid HTTP header name \"\""},
      {"non-ascii value", {{true, "X-N", "caf\xc3\xa9", ""}}, AuthNone{}, "HTTP error: invalid HTTP header value for \"x-n\""},
      {"non-ascii token", {}, AuthBearer{"t\xc3\xa9"}, "HTTP error: invalid HTTP header value for \"authorization\""},
      {"api key name with CR", {}, AuthApiKey{"X\rY", "v", AddTo::Header}, "HTTP error: invalid HTTP header name \"X\\x0DY\""},
      {"first refusal wins", {{true, "A B", "v", ""}, {true, "X", "\x01", ""}}, AuthNone{},
       "HTTP error: invalid HTTP header name \"A B\""},
  };
  for (const auto& c : cases) {
    // Resolved with `env`, so the {{crlf}} and {{empty}} placeholders are filled before the
    // headers are checked.
    ApiRequest r = request(server.url("/x"));
    r.headers = c.rows;
    r.auth = c.auth;
    auto out = run(r, &env);
    ASSERT_FALSE(out) << c.name;
    EXPECT_EQ(out.error(), c.want) << c.name;
  }
  EXPECT_EQ(server.connection_count(), 0u);
}

// Every case carries the same raw, form and multipart contents; only the body type picks which one
// goes out. Ws and Sse requests go out as GET. A Content-Type row is kept for JSON, raw and form
// bodies, but multipart always uses its own type with its boundary. Content-Length and
// Transfer-Encoding rows never reach the wire.
TEST_F(Execute, BodiesByTypeAndMethod) {
  server.on("/b", [](const SeenRequest&) { return ScriptedReply::text("ok"); });
  struct Case {
    std::string name;
    HttpMethod method;
    BodyType type;
    std::vector<KeyValue> rows;
    std::string want_method;
    std::vector<std::string> want_ct;  // every Content-Type in order
    std::string want_body;             // "<multipart>" checks the parts instead
  } cases[] = {
      {"none ignores raw", HttpMethod::Post, BodyType::None, {}, "POST", {}, ""},
      {"json", HttpMethod::Post, BodyType::Json, {}, "POST", {"application/json"}, "{\"a\": 1}"},
      {"ws sends get with json", HttpMethod::Ws, BodyType::Json, {}, "GET", {"application/json"}, "{\"a\": 1}"},
      {"sse sends get", HttpMethod::Sse, BodyType::None, {}, "GET", {}, ""},
      {"json with own type", HttpMethod::Put, BodyType::Json, {{true, "Content-Type", "text/x", ""}}, "PUT",
       {"text/x"}, "{\"a\": 1}"},
      {"raw text", HttpMethod::Patch, BodyType::RawText, {}, "PATCH", {"text/plain; charset=utf-8"}, "{\"a\": 1}"},
      {"raw text with own type", HttpMethod::Post, BodyType::RawText, {{true, "content-type", "a/b", ""}}, "POST",
       {"a/b"}, "{\"a\": 1}"},
      {"form", HttpMethod::Post, BodyType::FormUrlEncoded, {}, "POST", {"application/x-www-form-urlencoded"},
       "k+1=v%261&x=%C3%A9"},
      {"form with own type", HttpMethod::Post, BodyType::FormUrlEncoded, {{true, "Content-Type", "text/y", ""}},
       "POST", {"text/y"}, "k+1=v%261&x=%C3%A9"},
      {"get with form", HttpMethod::Get, BodyType::FormUrlEncoded, {}, "GET", {"application/x-www-form-urlencoded"},
       "k+1=v%261&x=%C3%A9"},
      {"multipart", HttpMethod::Post, BodyType::Multipart, {}, "POST", {"multipart/form-data; boundary="},
       "<multipart>"},
      // A row's type gives way to the one that describes the body, whatever
      // it says: a leftover JSON type, a multipart type without our boundary.
      {"multipart with own type", HttpMethod::Post, BodyType::Multipart, {{true, "Content-Type", "own/type", ""}},
       "POST", {"multipart/form-data; boundary="}, "<multipart>"},
      {"multipart with a JSON row", HttpMethod::Post, BodyType::Multipart,
       {{true, "content-type", "application/json", ""}, {true, "CONTENT-TYPE", "text/plain", ""}}, "POST",
       {"multipart/form-data; boundary="}, "<multipart>"},
      {"multipart with another multipart type", HttpMethod::Put, BodyType::Multipart,
       {{true, "Content-Type", "multipart/mixed", ""}}, "PUT", {"multipart/form-data; boundary="}, "<multipart>"},
      {"multipart with a boundary-less type", HttpMethod::Post, BodyType::Multipart,
       {{true, "Content-Type", "multipart/form-data", ""}}, "POST", {"multipart/form-data; boundary="}, "<multipart>"},
      {"multipart with another boundary", HttpMethod::Post, BodyType::Multipart,
       {{true, "content-type", " Multipart/Form-Data ; boundary=xyz", ""}}, "POST", {"multipart/form-data; boundary="},
       "<multipart>"},
      {"user framing rows dropped", HttpMethod::Post, BodyType::Json,
       {{true, "Content-Length", "999", ""}, {true, "Transfer-Encoding", "chunked", ""}}, "POST",
       {"application/json"}, "{\"a\": 1}"},
  };
  // One request per case reaches the server, so n indexes server.requests() in step with the
  // cases.
  std::size_t n = 0;
  for (const auto& c : cases) {
    ApiRequest r = request(server.url("/b"), c.method);
    r.headers = c.rows;
    r.body.body_type = c.type;
    r.body.raw = "{\"a\": 1}";
    // The disabled "off" row is left out of the encoded body. The blank becomes '+', '&' becomes
    // %26, and the bytes \xc3\xa9 become %C3%A9, which gives k+1=v%261&x=%C3%A9.
    r.body.url_encoded = {{true, "k 1", "v&1", ""}, {false, "off", "x", ""}, {true, "x", "\xc3\xa9", ""}};
    // The disabled multipart row is dropped too, so only the "field" part appears in the expected
    // body.
    r.body.multipart = {{true, "field", "text value", false}, {false, "off", "x", false}};
    auto out = run(r);
    ASSERT_TRUE(out) << c.name << ": " << out.error();
    auto seen = server.requests().at(n++);
    EXPECT_EQ(seen.method, c.want_method) << c.name;
    auto cts = seen.all("content-type");
    ASSERT_EQ(cts.size(), c.want_ct.size()) << c.name;
    // A prefix match, because the multipart type ends with a boundary the test cannot know in
    // advance.
    for (std::size_t i = 0; i < cts.size(); ++i) EXPECT_TRUE(cts[i].starts_with(c.want_ct[i])) << c.name << cts[i];
    if (c.want_body == "<multipart>") {
      // The boundary is everything after the first '='. In "multipart/form-data; boundary=XYZ" the
      // only '=' follows "boundary", so this yields "XYZ".
      std::string boundary = cts.back().substr(cts.back().find('=') + 1);
      EXPECT_EQ(seen.body, "--" + boundary + "\r\nContent-Disposition: form-data; name=\"field\"\r\n\r\ntext value\r\n--" +
                               boundary + "--\r\n")
          << c.name;
    } else {
      EXPECT_EQ(seen.body, c.want_body) << c.name;
    }
    // Content-Length is expected whenever there is a body or the method is not GET. "sse sends
    // get" (GET, empty body) must carry none, while "none ignores raw" (POST, empty body) must
    // carry "0".
    bool framed = !seen.body.empty() || c.want_method != "GET";
    EXPECT_EQ(seen.header("content-length"), framed ? std::to_string(seen.body.size()) : "") << c.name;
    // No chunked framing, even when a row asked for it: the body length is always given in
    // Content-Length.
    EXPECT_FALSE(seen.has("transfer-encoding")) << c.name;
  }
}

// One Authorization header whatever the request holds: the auth's when it
// has a value once placeholders are filled, else the row's.
TEST_F(Execute, SendsOneAuthorization) {
  // Each run is resolved with `env`, so {{tok}} becomes t-1 and {{empty}} becomes "". Whether auth
  // or the row wins is decided on those filled values.
  server.on("/a", [](const SeenRequest&) { return ScriptedReply::text("ok"); });
  Environment env;
  env.variables = {{true, "tok", "t-1", false}, {true, "empty", "", false}};
  // The same Authorization row is reused across cases; only the auth beside it changes.
  const KeyValue token_row{true, "Authorization", "Token row", ""};
  struct Case {
    std::string name;
    std::vector<KeyValue> rows;
    AuthConfig auth;
    std::vector<std::string> want;
  } cases[] = {
      {"bearer over the row", {token_row}, AuthBearer{"{{tok}}"}, {"Bearer t-1"}},
      {"bearer over a lower-case row", {{true, "authorization", "Token row", ""}}, AuthBearer{"{{tok}}"},
       {"Bearer t-1"}},
      {"row when the token is empty", {token_row}, AuthBearer{"{{empty}}"}, {"Token row"}},
      {"basic over the row", {token_row}, AuthBasic{"u", "p"}, {"Basic dTpw"}},
      {"row when basic is empty", {token_row}, AuthBasic{"{{empty}}", "{{empty}}"}, {"Token row"}},
      {"api key of that name over the row", {token_row}, AuthApiKey{"AUTHORIZATION", "Key {{tok}}", AddTo::Header},
       {"Key t-1"}},
      {"row over an empty api key", {token_row}, AuthApiKey{"Authorization", "{{empty}}", AddTo::Header},
       {"Token row"}},
      {"row alone", {token_row}, AuthNone{}, {"Token row"}},
  };
  std::size_t n = 0;
  for (const auto& c : cases) {
    ApiRequest r = request(server.url("/a"));
    r.headers = c.rows;
    r.auth = c.auth;
    auto out = run(r, &env);
    ASSERT_TRUE(out) << c.name << ": " << out.error();
    // all() returns every value sent under that name, so a one-element expectation proves a single
    // Authorization header went out.
    EXPECT_EQ(server.requests().at(n++).all("authorization"), c.want) << c.name;
  }
}

// The same request is sent twice: first with no rows, to get the default, then with a User-Agent
// row that must stand alone in place of it.
TEST_F(Execute, UserAgentRowReplacesTheDefault) {
  server.on("/ua", [](const SeenRequest&) { return ScriptedReply::text("ok"); });
  ApiRequest r = request(server.url("/ua"));
  ASSERT_TRUE(run(r));
  r.headers = {{true, "User-Agent", "mine/1", ""}};
  ASSERT_TRUE(run(r));
  auto seen = server.requests();
  EXPECT_EQ(seen.at(0).header("user-agent"), default_user_agent());
  EXPECT_TRUE(default_user_agent().starts_with("Sorvel/0.4.0 ("));
  EXPECT_EQ(seen.at(1).all("user-agent"), std::vector<std::string>{"mine/1"});
}

TEST_F(Execute, MultipartAttachments) {
  server.on("/m", [](const SeenRequest&) { return ScriptedReply::text("ok"); });
  // The directory name includes the process id, so concurrent test processes do not share files.
  auto dir = std::filesystem::temp_directory_path() / ("sorvel-exec-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "a.txt") << "file bytes";
  // This path is never created, so every case below reads a missing file.
  std::string missing = (dir / "missing.txt").string();

  ApiRequest good = request(server.url("/m"), HttpMethod::Post);
  good.body.body_type = BodyType::Multipart;
  // A file row whose value is the path; its part is named by the file's base name.
  good.body.multipart = {{true, "doc", (dir / "a.txt").string(), true}};
  auto ok = run(good);
  ASSERT_TRUE(ok) << ok.error();
  auto seen = server.requests().back();
  // No type is given, so the .txt extension yields text/plain.
  EXPECT_NE(seen.body.find("name=\"doc\"; filename=\"a.txt\"\r\nContent-Type: text/plain\r\n\r\nfile bytes\r\n"),
            std::string::npos);

  // File parts carry the type curl gives them: by extension, unless one is given.
  std::ofstream(dir / "b.dat") << "b";
  ApiRequest typed = request(server.url("/m"), HttpMethod::Post);
  typed.body.body_type = BodyType::Multipart;
  // b.dat has no known extension, c gives its own type, d gives a type containing CR LF, and t is
  // a text row.
  typed.body.multipart = {{true, "b", (dir / "b.dat").string(), true},
                          {true, "c", (dir / "b.dat").string(), true, "image/png"},
                          {true, "d", (dir / "a.txt").string(), true, "application/x-evil\r\nX-Injected: 1"},
                          {true, "t", "text", false}};
  ASSERT_TRUE(run(typed));
  const std::string body = server.requests().back().body;
  EXPECT_NE(body.find("name=\"b\"; filename=\"b.dat\"\r\nContent-Type: application/octet-stream\r\n\r\n"),
            std::string::npos);
  EXPECT_NE(body.find("name=\"c\"; filename=\"b.dat\"\r\nContent-Type: image/png\r\n\r\n"), std::string::npos);
  // The CR and LF in d's given type are removed, so the type stays on one header line.
  EXPECT_NE(body.find("name=\"d\"; filename=\"a.txt\"\r\nContent-Type: application/x-evilX-Injected: 1\r\n\r\n"),
            std::string::npos);
  EXPECT_NE(body.find("name=\"t\"\r\n\r\ntext\r\n"), std::string::npos);  // text parts have no type

  struct Case {
    std::string name;
    std::vector<FormField> rows;
  } cases[] = {
      {"missing file", {{true, "f", missing, true}}},
      {"after a good row", {{true, "ok", (dir / "a.txt").string(), true}, {true, "f", missing, true}}},
      {"stops later rows", {{true, "f", missing, true}, {true, "g", "/also/missing", true}}},
  };
  // Snapshot taken before the failing cases. If the count is unchanged afterwards, the attachment
  // reads failed before any connection was made.
  std::size_t connections = server.connection_count();
  for (const auto& c : cases) {
    ApiRequest r = request(server.url("/m"), HttpMethod::Post);
    r.body.body_type = BodyType::Multipart;
    r.body.multipart = c.rows;
    auto out = run(r);
    ASSERT_FALSE(out) << c.name;
    // The error always names the first missing file: in "stops later rows" the second missing path
    // is never reported. In "after a good row" the readable file ahead of it does not help.
    EXPECT_EQ(out.error(), "Cannot read attachment `" + missing + "`: No such file or directory (os error 2)") << c.name;
  }
  EXPECT_EQ(server.connection_count(), connections);
  std::filesystem::remove_all(dir);
}

// Attachments go out from disk as they are sent; what is not a regular file,
// and a body over the limit, fail the send before any connection is made.
TEST_F(Execute, AttachmentsAreStreamedRegularFilesWithinTheLimit) {
  // /again answers 307 to /m, so one run makes two PUTs carrying the same body.
  server.on("/m", [](const SeenRequest&) { return ScriptedReply::text("ok"); });
  server.on("/again", [](const SeenRequest&) { return ScriptedReply::redirect(307, "/m"); });
  test::ScratchDir dir;
  // 8u << 20 is 8,388,608 bytes, large enough that the body cannot be a trivial buffer check.
  std::string big(8u << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
  // Opened in binary mode, so every byte, zeros included, lands in the file as written.
  std::ofstream(dir.path() / "big.bin", std::ios::binary) << big;
  // A 307 sends the body again, read from the file anew.
  ApiRequest r = request(server.url("/again"), HttpMethod::Put);
  r.body.body_type = BodyType::Multipart;
  r.body.multipart = {{true, "note", "before", false}, {true, "big", (dir.path() / "big.bin").string(), true}};
  auto ok = run(r);
  ASSERT_TRUE(ok) << ok.error();
  const std::vector<SeenRequest> seen = server.requests();
  // Two hops: the 307 to /again, then /m.
  ASSERT_EQ(seen.size(), 2u);
  for (const SeenRequest& hop : seen) {
    EXPECT_EQ(hop.method, "PUT");
    EXPECT_EQ(hop.header("content-length"), std::to_string(hop.body.size()));
    EXPECT_NE(hop.body.find("name=\"big\"; filename=\"big.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n" + big + "\r\n--"), std::string::npos);
  }
  // Identical bodies on both hops, boundary included, so the second send repeats the first
  // exactly.
  EXPECT_EQ(seen[0].body, seen[1].body);

  const std::string fifo = (dir.path() / "fifo").string(), huge = (dir.path() / "huge.bin").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(huge) << "";
  // The file is exactly kMaxRequestBodyBytes long. The part's head and boundary lines then push
  // the whole body past the limit.
  ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(kMaxRequestBodyBytes)), 0);  // sparse: no disk used
  struct Case {
    std::string path, want;
  } cases[] = {
      {"/dev/zero", "HTTP error: attachment `/dev/zero` is not a regular file (a character device)"},
      {fifo, "HTTP error: attachment `" + fifo + "` is not a regular file (a FIFO)"},
      {dir.path().string(), "HTTP error: attachment `" + dir.path().string() + "` is not a regular file (a folder)"},
      {huge, ""},
  };
  const std::size_t connections = server.connection_count();
  for (const auto& c : cases) {
    ApiRequest bad = request(server.url("/m"), HttpMethod::Post);
    bad.body.body_type = BodyType::Multipart;
    bad.body.multipart = {{true, "f", c.path, true}};
    auto out = run(bad);
    ASSERT_FALSE(out) << c.path;
    if (c.want.empty()) {
      // Only the leading digits are fixed, since the exact total depends on the multipart framing
      // around the file.
      EXPECT_TRUE(out.error().starts_with("HTTP error: the request body would be 1073742")) << out.error();
      EXPECT_TRUE(out.error().ends_with(" bytes, more than the limit of 1 GiB")) << out.error();
    } else {
      EXPECT_EQ(out.error(), c.want);
    }
  }
  // Neither the kind refusals nor the size refusal opened a connection.
  EXPECT_EQ(server.connection_count(), connections);
}

// The part between a file part's head and the boundary that follows it.
std::string file_part(const std::string& body, const std::string& file_name) {
  // Matches only parts typed application/octet-stream, which is what the unknown-extension /proc
  // and /sys files get.
  const std::string head = "filename=\"" + file_name + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  const std::size_t from = body.find(head);
  // A missing head returns a marker text, so the calling EXPECT fails with a readable value rather
  // than throwing.
  if (from == std::string::npos) return "<no part>";
  const std::size_t start = from + head.size();
  // If no boundary follows, find returns npos and substr keeps the rest of the body.
  return body.substr(start, body.find("\r\n--", start) - start);
}

// The names of a status file's lines ("Name", "Pid", ...): its values change from read to read.
std::vector<std::string> field_names(const std::string& text) {
  std::vector<std::string> names;
  // For each line it keeps the text before the first ':', or the whole line when there is none.
  // For example, "Pid:\t42\n" gives "Pid".
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    // A last line without a trailing newline ends at the end of the text.
    if (end == std::string::npos) end = text.size();
    // The colon found may lie on a later line, so it counts only when it comes before this line's
    // end.
    names.push_back(text.substr(at, text.find(':', at) < end ? text.find(':', at) - at : end - at));
    at = end + 1;
  }
  return names;
}

// Files the kernel makes up as they are read say they are empty; their bytes are sent.
TEST_F(Execute, AttachmentThatSaysItIsEmptyIsReadToItsEnd) {
  server.on("/m", [](const SeenRequest&) { return ScriptedReply::text("ok"); });
  auto read_whole = [](const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Precondition: the file must report size 0. Otherwise this test would not exercise a file whose
  // stated size is wrong.
  struct stat st {};
  ASSERT_EQ(::stat("/proc/self/status", &st), 0);
  ASSERT_EQ(st.st_size, 0);
  ApiRequest r = request(server.url("/m"), HttpMethod::Post);
  r.body.body_type = BodyType::Multipart;
  r.body.multipart = {{true, "status", "/proc/self/status", true}, {true, "cmdline", "/proc/self/cmdline", true}};
  auto ok = run(r);
  ASSERT_TRUE(ok) << ok.error();
  const SeenRequest seen = server.requests().back();
  EXPECT_EQ(seen.header("content-length"), std::to_string(seen.body.size()));
  // Values such as memory figures change between reads, so the checks below use line names, the
  // first field and this process's pid rather than the whole text.
  const std::string status = file_part(seen.body, "status");
  EXPECT_TRUE(status.starts_with("Name:\t")) << status;
  // The pool thread that reads /proc/self belongs to this process, so the sent Pid line must match
  // getpid().
  EXPECT_NE(status.find("\nPid:\t" + std::to_string(::getpid()) + "\n"), std::string::npos) << status;
  EXPECT_EQ(field_names(status), field_names(read_whole("/proc/self/status")));
  const std::string cmdline = read_whole("/proc/self/cmdline");
  ASSERT_FALSE(cmdline.empty());
  // cmdline does not change while the test runs, so it must arrive byte for byte.
  EXPECT_EQ(file_part(seen.body, "cmdline"), cmdline);
}

// A file of /sys says it holds a page (4,096 bytes) whatever it holds: it is
// read whole, and what it holds is sent.
TEST_F(Execute, AttachmentFromSysArrivesWhole) {
  auto read_whole = [](const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Files that hold the same text from read to read, in most containers too.
  const char* candidates[] = {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/devices/system/cpu/possible",
                              "/sys/devices/system/cpu/online", "/sys/class/net/lo/mtu"};
  const char* path = nullptr;
  std::string content;
  // Takes the first regular, non-empty file whose stated size differs from what it holds.
  // Otherwise the test is skipped.
  for (const char* candidate : candidates) {
    struct stat st {};
    if (::stat(candidate, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    content = read_whole(candidate);
    // For example, a /sys file reporting 4096 bytes that reads back as "0-7\n" qualifies.
    if (!content.empty() && static_cast<std::size_t>(st.st_size) != content.size()) {
      path = candidate;
      break;
    }
  }
  if (!path) GTEST_SKIP() << "no readable /sys file whose size differs from what it holds";

  server.on("/m", [](const SeenRequest&) { return ScriptedReply::text("ok"); });
  ApiRequest r = request(server.url("/m"), HttpMethod::Post);
  r.body.body_type = BodyType::Multipart;
  r.body.multipart = {{true, "sys", path, true}};
  auto ok = run(r);
  ASSERT_TRUE(ok) << path << ": " << ok.error();
  const SeenRequest seen = server.requests().back();
  // Content-Length must match the bytes actually sent, not the size the file reported.
  EXPECT_EQ(seen.header("content-length"), std::to_string(seen.body.size()));
  EXPECT_EQ(file_part(seen.body, std::filesystem::path(path).filename().string()), content) << path;
}

// Each case must fail with text starting with the expected prefix. The Vietnamese texts are kept
// exactly as the code returns them.
TEST_F(Execute, FailureTextsByPhase) {
  LocalHttpServer slow;
  // One gate holds both /head and /body until it is released at the end of the case loop.
  auto gate = slow.gate();
  slow.on("/head", [&](const SeenRequest&) {
    ScriptedReply r = ScriptedReply::text("late");
    r.hold_head = gate;
    return r;
  });
  // /body sends its first 100 bytes, then stalls, so the time limit expires while the body is
  // being read.
  slow.on("/body", [&, gate](const SeenRequest&) {
    ScriptedReply r = ScriptedReply::text(std::string(5000, 'b'));
    r.hold_body = gate;
    r.hold_body_after = 100;
    return r;
  });
  slow.on("/cookie", [](const SeenRequest&) {
    ScriptedReply r = ScriptedReply::text("ok");
    // A 1 MiB Set-Cookie header is past the 100 KiB response header limit named in the expected
    // text.
    r.headers.emplace_back("Set-Cookie", "big=" + std::string(1 << 20, 'c'));
    return r;
  });
  EngineOptions quick = test_options();
  // With a 300 ms total limit, the held /head and /body replies fail quickly instead of waiting on
  // the gate.
  quick.total_timeout = std::chrono::milliseconds(300);
  Engine quick_engine(quick);
  auto run_quick = [&](const ApiRequest& r) {
    const ResolvedRequest resolved = resolve_request(r, nullptr);
    return test::run_awaitable(execute_request(quick_engine, resolved, pool.get_executor()));
  };
  // Only the cases that wait for the time limit use the quick engine: a busy
  // machine may take longer than 300 ms to pass a 1 MiB header.
  struct Case {
    std::string name;
    std::string url;
    std::string want_prefix;
    bool quick = false;
  } cases[] = {
      {"empty url", "   ", "URL trống — vui lòng nhập địa chỉ API."},
      {"invalid url", "http://exa mple.com/", "URL không hợp lệ (http://exa mple.com/): "},
      {"refused", "http://127.0.0.1:1/", "Connection failed: "},
      {"unknown host", "http://no-such-host.invalid/", "Connection failed: "},
      {"slow head", slow.url("/head"), "Connection timed out.", true},
      {"slow body", slow.url("/body"), "Failed reading response stream: ", true},
      {"header of 1 MiB", slow.url("/cookie"), "HTTP error: a response header is too large (over 100 KiB)"},
  };
  for (const auto& c : cases) {
    auto out = c.quick ? run_quick(request(c.url)) : run(request(c.url));
    ASSERT_FALSE(out) << c.name;
    EXPECT_TRUE(out.error().starts_with(c.want_prefix)) << c.name << ": " << out.error();
  }
  // Lets the held replies finish, so the slow server can shut down.
  gate->release();

  // The same on a connection kept from an earlier exchange.
  server.on("/ok", [](const SeenRequest&) { return ScriptedReply::text("ok"); });
  server.on("/cookie", [](const SeenRequest&) {
    ScriptedReply r = ScriptedReply::text("ok");
    r.headers.emplace_back("Set-Cookie", "big=" + std::string(1 << 20, 'c'));
    return r;
  });
  // This first exchange leaves a kept connection, and /cookie then runs over it.
  ASSERT_TRUE(run(request(server.url("/ok"))));
  auto cookie = run(request(server.url("/cookie")));
  ASSERT_FALSE(cookie);
  EXPECT_EQ(cookie.error(), "HTTP error: a response header is too large (over 100 KiB)");
  // One connection in total shows that the oversized header was read on the reused connection,
  // with the same text as on a fresh one.
  EXPECT_EQ(server.connection_count(), 1u);

  // A header row too large to go out is no fault of the response.
  ApiRequest huge_row = request(server.url("/ok"));
  huge_row.headers = {KeyValue{true, "X-Big", std::string(1 << 20, 'h'), ""}};
  // The request count is saved, so the check after the run can show that the oversized request
  // never reached the server.
  const std::size_t seen = server.requests().size();
  auto refused = run(huge_row);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "HTTP error: the request's headers are too large to send");
  EXPECT_EQ(server.requests().size(), seen);

  const auto& ca = test::TestCa::shared();
  LocalHttpServer secure(&ca);
  // The same options as test_options but without the extra CA, so the test CA's certificate is not
  // trusted.
  EngineOptions public_roots_only;
  public_roots_only.proxies = ProxySettings{};
  Engine untrusting(public_roots_only);
  const ResolvedRequest to_secure = resolve_request(request(secure.url("/")), nullptr);
  auto out = test::run_awaitable(execute_request(untrusting, to_secure, pool.get_executor()));
  ASSERT_FALSE(out);
  // The failed certificate check is reported as a connection failure.
  EXPECT_TRUE(out.error().starts_with("Connection failed: ")) << out.error();
}

// A compressed body that does not decode is a read failure, not a response.
TEST_F(Execute, BrokenCompressionFailsTheRead) {
  // About 3000 entries make the compressed stream long enough that 32 bytes from its middle lie
  // well past the gzip header.
  std::string json = "{\"items\": [0";
  for (int i = 1; i < 3000; ++i) json += "," + std::to_string(i * 7919 % 10007);
  json += "]}";
  std::string damaged = test::gzip_bytes(json);
  // Overwrites 32 bytes in the middle with 0xff, so decoding fails partway through the stream.
  for (std::size_t i = damaged.size() / 2; i < damaged.size() / 2 + 32; ++i) damaged[i] = '\xff';
  struct Case {
    std::string coding;
    std::string body;
  };
  const Case cases[] = {
      {"gzip", damaged},
      {"deflate", "this was never compressed"},
  };
  for (const auto& c : cases) {
    // The handler captures `c` by reference; it is used only by the request made in this same
    // iteration.
    server.on("/" + c.coding, [&](const SeenRequest&) {
      ScriptedReply r = ScriptedReply::json(c.body);
      r.headers.push_back({"Content-Encoding", c.coding});
      return r;
    });
    auto out = run(request(server.url("/" + c.coding)));
    ASSERT_FALSE(out) << c.coding;
    EXPECT_EQ(out.error(), "Failed reading response stream: could not decode the body sent with Content-Encoding: " +
                               c.coding);
  }
}

TEST_F(Execute, ResponseRecord) {
  server.on("/json", [](const SeenRequest&) {
    ScriptedReply r = ScriptedReply::json(" [1, 2]");
    // These headers replace the JSON reply's defaults, so no Content-Type is sent.
    r.headers = {{"Set-Cookie", "a=1"}, {"Date", "Mon"}, {"Set-Cookie", "b=2"}, {"X-Bin", "caf\xc3\xa9"}};
    // The reply is gzipped on the wire. body_raw and size_bytes describe the decoded body.
    r.coding = test::Coding::Gzip;
    return r;
  });
  server.on("/missing", [](const SeenRequest&) { return ScriptedReply::text("nope", 404); });
  server.on("/odd", [](const SeenRequest&) { return ScriptedReply::text("odd", 599); });
  auto json = run(request(server.url("/json?q=1")));
  ASSERT_TRUE(json) << json.error();
  EXPECT_EQ(json->status, 200);
  EXPECT_EQ(json->status_text, "OK");
  EXPECT_EQ(json->final_url, server.url("/json?q=1"));
  EXPECT_TRUE(json->is_json);
  // The decoded body, leading blank included. " [1, 2]" is 7 bytes, which gives size_bytes 7 and
  // human_size "7 B".
  EXPECT_EQ(json->body_raw, " [1, 2]");
  // The pretty form drops the leading blank and puts each element on its own line, indented by
  // two.
  EXPECT_EQ(json->body_pretty, "[\n  1,\n  2\n]");
  EXPECT_EQ(json->size_bytes, 7u);
  EXPECT_EQ(json->human_size, "7 B");
  EXPECT_EQ(json->content_type, "");  // this reply sets its own headers only
  // Names are lower-cased and repeated names are grouped at their first position, so both
  // set-cookie values come before date. The non-ASCII value shows as "<binary>". Content-Length is
  // read back from the record, since the compressed size is not known here.
  std::vector<std::pair<std::string, std::string>> want_headers = {
      {"set-cookie", "a=1"}, {"set-cookie", "b=2"}, {"date", "Mon"}, {"x-bin", "<binary>"},
      {"content-encoding", "gzip"}, {"content-length", json->headers.at(5).second}};
  EXPECT_EQ(json->headers, want_headers);
  EXPECT_EQ(json->timing.remote_addr, "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_FALSE(json->timing.tls_secured);
  EXPECT_EQ(json->timing.tls_cert_subject, "");

  auto missing = run(request(server.url("/missing")));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->status_text, "Not Found");
  EXPECT_EQ(missing->content_type, "text/plain; charset=utf-8");
  auto odd = run(request(server.url("/odd")));
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->status, 599);
  // 599 has no known reason phrase, so status_text is empty.
  EXPECT_EQ(odd->status_text, "");
}

TEST_F(Execute, HttpsAndRedirectToPlainHttp) {
  const auto& ca = test::TestCa::shared();
  LocalHttpServer secure(&ca);
  server.on("/plain", [](const SeenRequest&) { return ScriptedReply::text("plain"); });
  secure.on("/s", [](const SeenRequest&) { return ScriptedReply::text("secure"); });
  secure.on("/down", [&](const SeenRequest&) { return ScriptedReply::redirect(302, server.url("/plain")); });
  auto s = run(request(secure.url("/s")));
  ASSERT_TRUE(s) << s.error();
  EXPECT_TRUE(s->timing.tls_secured);
  EXPECT_FALSE(s->timing.connection_reused);
  // The leaf certificate is described only by its DER length.
  EXPECT_EQ(s->timing.tls_cert_subject, "X.509 DER (" + std::to_string(ca.leaf_der_size) + " bytes)");
  ApiRequest down = request(secure.url("/down"));
  // A bearer token is set, so the check below can show that it is not forwarded to the plain-http
  // origin.
  down.auth = AuthBearer{"secret"};
  auto d = run(down);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->body_raw, "plain");
  EXPECT_EQ(d->final_url, server.url("/plain"));
  EXPECT_FALSE(d->timing.tls_secured);  // the final hop was plain http
  EXPECT_EQ(d->timing.tls_cert_subject, "");
  EXPECT_FALSE(server.requests().back().has("authorization"));  // another origin
}

TEST_F(Execute, FreshThenReusedTimings) {
  server.on("/t", [](const SeenRequest&) { return ScriptedReply::text("t"); });
  // No scheme is given; the request still reaches the local plain-http server.
  ApiRequest r = request("localhost:" + std::to_string(server.port()) + "/t");
  auto first = run(r);
  auto second = run(r);
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(first->timing.connection_reused);
  EXPECT_TRUE(second->timing.connection_reused);
  // On a reused connection, no lookup, connect or handshake time is counted.
  EXPECT_EQ(second->timing.dns_ms, 0);
  EXPECT_EQ(second->timing.tcp_ms, 0);
  EXPECT_EQ(second->timing.tls_ms, 0);
  // Plain http has no handshake, so tls_ms is 0 even on the fresh connection.
  EXPECT_EQ(first->timing.tls_ms, 0);
  EXPECT_EQ(first->timing.http_version, "HTTP/1.1");
  EXPECT_GE(first->timing.total_ms, first->timing.download_ms);
  EXPECT_EQ(server.connection_count(), 1u);
}

// Runs execute_request and cancels it once `when` says so. The watcher may
// outlive this coroutine: what it uses is shared.
asio::awaitable<Result> execute_cancelled(Engine& engine, ApiRequest req, asio::any_io_executor blocking,
                                          std::function<bool()> when) {
  auto ex = co_await asio::this_coro::executor;
  // State shared by this coroutine and the detached watcher. `done` stops the watcher from
  // emitting after the send has finished.
  struct Watch {
    asio::cancellation_signal signal;
    std::function<bool()> when;
    bool done = false;
  };
  auto watch = std::make_shared<Watch>();
  watch->when = std::move(when);
  // Checks `when` every 5 ms. Once it is true, and the send is not yet done, it emits a terminal
  // cancellation exactly once.
  auto watcher = [](std::shared_ptr<Watch> w, asio::any_io_executor ex) -> asio::awaitable<void> {
    asio::steady_timer t(ex);
    while (!w->done && !w->when()) {
      t.expires_after(std::chrono::milliseconds(5));
      co_await t.async_wait(asio::use_awaitable);
    }
    if (!w->done) w->signal.emit(asio::cancellation_type::terminal);
  };
  // Detached, and it holds its own shared_ptr, so the Watch stays alive even if the watcher
  // finishes after this coroutine returns.
  asio::co_spawn(ex, watcher(watch, ex), asio::detached);
  const ResolvedRequest resolved = resolve_request(req, nullptr);
  // Binding the signal's slot to the inner co_spawn is what carries the watcher's cancellation
  // into execute_request.
  Result result = co_await asio::co_spawn(ex, execute_request(engine, resolved, blocking),
                                          asio::bind_cancellation_slot(watch->signal.slot(), asio::use_awaitable));
  // Set after the send finishes, so a watcher still sleeping exits without emitting.
  watch->done = true;
  co_return result;
}

TEST_F(Execute, CancelMidBody) {
  auto gate = server.gate();
  // The server sends 1000 of 100,000 bytes, then holds, so cancellation arrives mid-body.
  server.on("/body", [&, gate](const SeenRequest&) {
    ScriptedReply r = ScriptedReply::text(std::string(100000, 'b'));
    r.hold_body = gate;
    r.hold_body_after = 1000;
    return r;
  });
  auto body = test::run_awaitable(execute_cancelled(engine, request(server.url("/body")), pool.get_executor(),
                                                    [&] { return server.request_count() > 0; }));
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error(), kCancelledMessage);
  // Lets the held reply finish, so the server can shut down.
  gate->release();
}

// A FIFO without a writer used to hold the pool thread that opened it for
// good, cancel or not. Now it is refused at once and the pool stays free.
TEST_F(Execute, FifoAttachmentLeavesThePoolFree) {
  test::ScratchDir dir;
  const std::string fifo = (dir.path() / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // /never has no handler; no request is expected to reach the server at all.
  ApiRequest r = request(server.url("/never"), HttpMethod::Post);
  r.body.body_type = BodyType::Multipart;
  r.body.multipart = {{true, "f", fifo, true}};
  auto started = std::chrono::steady_clock::now();
  // The 50 ms cancellation is a backstop. The expected result is the FIFO refusal, not
  // kCancelledMessage.
  auto att = test::run_awaitable(execute_cancelled(engine, r, pool.get_executor(), [&] {
    return std::chrono::steady_clock::now() - started > std::chrono::milliseconds(50);
  }));
  ASSERT_FALSE(att);
  EXPECT_EQ(att.error(), "HTTP error: attachment `" + fifo + "` is not a regular file (a FIFO)");

  std::promise<void> ran;
  // Posts a task to the pool's only thread. It runs only if that thread is free.
  asio::post(pool, [&ran] { ran.set_value(); });
  const bool pool_free = ran.get_future().wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  EXPECT_TRUE(pool_free) << "the pool's only thread is still held by the FIFO";
  // Opening the FIFO for reading and writing gives any blocked open its other end, so pool.wait
  // below can return.
  if (!pool_free) ::close(::open(fifo.c_str(), O_RDWR));  // lets a blocked open finish
  pool.wait();
  // The refusal came before any request was sent.
  EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace
}  // namespace sorvel
