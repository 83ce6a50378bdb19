// The cURL import and export routes through a real loopback server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit_fixtures.hpp"
#include "edit_test_server.hpp"
#include "model/json_write.hpp"

namespace sorvel::test {
namespace {

// Lists an object's keys in iteration order, so a test can check both which keys a reply has and
// the order they come in.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

TEST(CurlParseRoute, Replies) {
  // Well-formed bodies that the parser refuses still get 200 with ok false and its message; only a
  // body that is not JSON or lacks a string "curl" gets 400. Upper-case and empty commands share
  // one message, while a first word that merely starts with curl gets another. A top-level array
  // is taken as the command's words, so ["curl"] fails for the missing URL rather than as invalid
  // JSON.
  struct Case {
    std::string_view name;
    std::string body;
    int status;
    std::string want;  // the exact reply body
  } cases[] = {
      {"not JSON", "curl http://x", 400, R"({"error":"Invalid JSON"})"},
      {"empty body", "", 400, R"({"error":"Invalid JSON"})"},
      {"wrong type", R"({"curl":5})", 400, R"({"error":"Invalid JSON"})"},
      {"missing field", R"({"text":"curl http://x"})", 400, R"({"error":"Invalid JSON"})"},
      {"upper-case word", R"({"curl":"CURL https://x"})", 200,
       R"({"ok":false,"error":"Lệnh không bắt đầu bằng `curl`"})"},
      {"an address", R"({"curl":"curly.example.test"})", 200,
       R"({"ok":false,"error":"Lệnh phải bắt đầu bằng từ khoá `curl`."})"},
      {"empty text", R"({"curl":""})", 200, R"({"ok":false,"error":"Lệnh không bắt đầu bằng `curl`"})"},
      {"longer first word", R"({"curl":"curlx https://x"})", 200,
       R"({"ok":false,"error":"Lệnh phải bắt đầu bằng từ khoá `curl`."})"},
      {"missing value", R"({"curl":"curl -X"})", 200, R"({"ok":false,"error":"Thiếu giá trị cho cờ `-X`"})"},
      {"no URL", R"({"curl":"curl -s"})", 200, R"({"ok":false,"error":"Không tìm thấy URL trong lệnh cURL."})"},
      {"array form, no URL", R"(["curl"])", 200, R"({"ok":false,"error":"Không tìm thấy URL trong lệnh cURL."})"},
  };
  // Each test starts its own server over a fresh folder, so no state passes between tests.
  TempFolder dir;
  EditTestServer server(dir.path());
  for (const auto& c : cases) {
    // post_text sends the body as raw text, so broken JSON reaches the route unchanged.
    Reply reply = server.post_text("/rpc/curl/parse", c.body);
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_EQ(reply.body, c.want) << c.name;
  }
}

// A leading "$ " prompt, leading spaces, a newline between words and shell comment lines before
// the command are all accepted. The query string leaves the URL and becomes param rows, which
// always end with one blank row.
TEST(CurlParseRoute, AcceptedCommandsGiveAnUnsavedRequest) {
  struct Case {
    std::string curl;
    std::string method;
    std::string url;
    Json params;
  } cases[] = {
      {"$ curl -X POST 'https://api.example.test/v1/items?limit=3' -H 'X-Trace: abc'", "POST",
       "https://api.example.test/v1/items", Json::parse(R"([{"enabled":true,"key":"limit","value":"3"},
                                                            {"enabled":true,"key":"","value":""}])")},
      {"  curl https://x/a", "GET", "https://x/a", Json::parse(R"([{"enabled":true,"key":"","value":""}])")},
      {"curl\nhttps://x/b", "GET", "https://x/b", Json::parse(R"([{"enabled":true,"key":"","value":""}])")},
      // The comment lines a script has before its command.
      {"#!/bin/bash\n# List the items\n\ncurl https://x/c", "GET", "https://x/c",
       Json::parse(R"([{"enabled":true,"key":"","value":""}])")},
  };
  TempFolder dir;
  EditTestServer server(dir.path());
  for (const auto& c : cases) {
    Json body = Json::object();
    body["curl"] = c.curl;
    Reply reply = server.post("/rpc/curl/parse", body);
    ASSERT_EQ(reply.status, 200) << c.curl;
    Json json = reply.json();
    // ASSERT rather than EXPECT, since the lines after it index json["request"].
    ASSERT_EQ(keys_of(json), (std::vector<std::string>{"ok", "request"})) << reply.body;
    EXPECT_EQ(json["ok"], true);
    const Json& request = json["request"];
    // The unsaved request carries every field of the editing form, in this fixed order.
    EXPECT_EQ(keys_of(request), (std::vector<std::string>{"id", "name", "method", "url", "params", "headers", "auth",
                                                          "body", "extractors"}));
    EXPECT_EQ(request["method"], c.method) << c.curl;
    EXPECT_EQ(request["url"], c.url) << c.curl;
    EXPECT_EQ(request["params"], c.params) << c.curl;
  }
  // Nothing was stored.
  AppData data = server.data();
  // Parsing is read-only: no collection, history entry or file appears.
  EXPECT_TRUE(data.collections.empty());
  EXPECT_TRUE(data.history.empty());
  EXPECT_TRUE(json_files(server.paths().collections_dir).empty());
}

// -u becomes basic auth, and --json adds an Accept header after the given headers, before the
// blank row, and sets a json body whose raw text is pretty-printed with two-space indents.
TEST(CurlParseRoute, TheWholeRequestAsTheParserMadeIt) {
  TempFolder dir;
  EditTestServer server(dir.path());
  Json body = Json::object();
  body["curl"] = "curl -u ann:pw -H 'X-A: 1' --json '{\"k\":\"it\\u0027s\"}' https://api.test/j";
  Reply reply = server.post("/rpc/curl/parse", body);
  ASSERT_EQ(reply.status, 200);
  Json request = reply.json()["request"];
  // The name is the URL's path.
  EXPECT_EQ(request["name"], "/j");
  EXPECT_EQ(request["auth"], Json::parse(R"({"type":"basic","username":"ann","password":"pw"})"));
  EXPECT_EQ(request["headers"], Json::parse(R"([{"enabled":true,"key":"X-A","value":"1"},
                                                {"enabled":true,"key":"Accept","value":"application/json"},
                                                {"enabled":true,"key":"","value":""}])"));
  EXPECT_EQ(request["body"]["body_type"], "json");
  EXPECT_EQ(request["body"]["raw"], "{\n  \"k\": \"it's\"\n}");
}

// A method Sorvel does not send is read as curl's method without -X, and the
// reply says so; a method it sends adds no message.
TEST(CurlParseRoute, MethodNotSentIsNamedInTheMessage) {
  TempFolder dir;
  EditTestServer server(dir.path());
  Json body = Json::object();
  body["curl"] = "curl -X PURGE https://cdn.test/assets/app.js";
  Reply reply = server.post("/rpc/curl/parse", body);
  ASSERT_EQ(reply.status, 200);
  Json json = reply.json();
  // A third key, "message", appears only when something from the command was dropped.
  ASSERT_EQ(keys_of(json), (std::vector<std::string>{"ok", "request", "message"})) << reply.body;
  EXPECT_EQ(json["request"]["method"], "GET");
  EXPECT_EQ(json["message"], "Lệnh có method `PURGE` mà Sorvel không gửi được; request được nhập với method GET.");

  // With two -X flags the later DELETE decides, and since it can be sent the reply has no message.
  body["curl"] = "curl -X PURGE -X DELETE https://cdn.test/assets/app.js";
  EXPECT_EQ(keys_of(server.post("/rpc/curl/parse", body).json()), (std::vector<std::string>{"ok", "request"}));

  // So is authentication it does not send: the request has none.
  body["curl"] = "curl --digest -u ann:pw https://cdn.test/private";
  // The reply names the dropped --digest flag, and the -u credentials are not kept as basic auth
  // either.
  json = server.post("/rpc/curl/parse", body).json();
  EXPECT_EQ(json["request"]["auth"], Json::parse(R"({"type":"none"})"));
  EXPECT_EQ(json["message"],
            "Lệnh có xác thực `--digest` mà Sorvel không gửi được; request được nhập không có xác thực.");
}

// Commands as browsers copy them for cmd.exe, with transfer options whose
// values must not become the URL, reach the page as the request curl sends.
TEST(CurlParseRoute, CopiedCommandsGiveTheRequestCurlSends) {
  TempFolder dir;
  EditTestServer server(dir.path());
  Json body = Json::object();
  // The command uses cmd.exe quoting: each quote and special character is escaped with a caret,
  // and a caret before CR LF continues the line. The values of -w, --retry and -c must be taken as
  // option values, not as the URL.
  body["curl"] =
      "curl ^\"https://api.test/v1/items?q=a^%^20b^\" ^\r\n"
      "  -w ^\"^%^{http_code^}^\" --retry 3 -c cookies.txt --oauth2-bearer t0k ^\r\n"
      "  -H ^\"content-type: application/json^\" ^\r\n"
      "  --data-raw ^\"^{^\\^\"n^\\^\":123456789012345678901234567890,^\\^\"p^\\^\":2.50^}^\"";
  Reply reply = server.post("/rpc/curl/parse", body);
  ASSERT_EQ(reply.status, 200) << reply.body;
  Json request = reply.json()["request"];
  // --data-raw makes the method POST without any -X.
  EXPECT_EQ(request["method"], "POST");
  // Once the carets are removed the query moves into params, with %20 decoded to a space.
  EXPECT_EQ(request["url"], "https://api.test/v1/items");
  EXPECT_EQ(request["name"], "/v1/items");
  EXPECT_EQ(request["params"], Json::parse(R"([{"enabled":true,"key":"q","value":"a b"},
                                               {"enabled":true,"key":"","value":""}])"));
  // --oauth2-bearer becomes bearer auth carrying its token.
  EXPECT_EQ(request["auth"], Json::parse(R"({"type":"bearer","token":"t0k"})"));
  // The pretty-printed body keeps the 30-digit integer and "2.50" exactly as written, so numbers
  // are neither rounded nor reformatted.
  EXPECT_EQ(request["body"]["raw"], "{\n  \"n\": 123456789012345678901234567890,\n  \"p\": 2.50\n}");
}

// One plain variable for the base URL and one whose last flag marks it secret; the export below
// fills in both.
Environment env_with_token() {
  return environment_of("Dev", {EnvVar{true, "json_api", "https://api.test", false},
                                EnvVar{true, "tok", "s3cret", true}});
}

// Params and headers end with a blank KeyValue, as in the editing form; the exported command
// leaves those rows out.
Json export_body() {
  ApiRequest r = new_api_request();
  r.method = HttpMethod::Get;
  r.url = "{{json_api}}/posts";
  r.params = {KeyValue{true, "_limit", "5", {}}, KeyValue{}};
  r.headers = {KeyValue{true, "X-Tok", "{{tok}}", {}}, KeyValue{}};
  Json body = Json::object();
  body["request"] = api_request_to_json_value(r);
  return body;
}

// With an active environment, export fills {{json_api}} and {{tok}}, the secret value too, folds
// params into the URL's query and puts each header on a continued line.
TEST(CurlExportRoute, UsesTheActiveEnvironment) {
  TempFolder dir;
  AppData data;
  data.environments.push_back(env_with_token());
  data.prefs.active_env_id = data.environments[0].id;
  EditTestServer server(dir.path(), data);
  Reply reply = server.post("/rpc/curl/export", export_body());
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body,
            R"({"curl":"curl -X GET 'https://api.test/posts?_limit=5' \\\n  -H 'X-Tok: s3cret'"})");
}

// Holding environments is not enough: with no active id nothing is substituted, and the reply
// holds only "curl".
TEST(CurlExportRoute, WithoutActiveEnvironmentPlaceholdersStay) {
  TempFolder dir;
  AppData data;
  data.environments.push_back(env_with_token());  // present but not active
  EditTestServer server(dir.path(), data);
  Reply reply = server.post("/rpc/curl/export", export_body());
  ASSERT_EQ(reply.status, 200);
  Json json = reply.json();
  ASSERT_EQ(keys_of(json), (std::vector<std::string>{"curl"}));
  EXPECT_EQ(json["curl"], "curl -X GET '{{json_api}}/posts?_limit=5' \\\n  -H 'X-Tok: {{tok}}'");
}

// A body lacking "request", with a non-object request, or shaped for the parse route is rejected
// as invalid JSON.
TEST(CurlExportRoute, UnreadableBodies) {
  TempFolder dir;
  EditTestServer server(dir.path());
  for (std::string_view body : {"", "{", R"({"request":5})", R"({})", R"({"curl":"curl http://x"})"}) {
    Reply reply = server.post_text("/rpc/curl/export", body);
    EXPECT_EQ(reply.status, 400) << body;
    EXPECT_EQ(reply.body, R"({"error":"Invalid JSON"})") << body;
  }
}

}  // namespace
}  // namespace sorvel::test
