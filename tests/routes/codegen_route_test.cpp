// The code-snippet route through a real loopback server.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "edit_fixtures.hpp"
#include "edit_test_server.hpp"
#include "model/json_write.hpp"

namespace sorvel::test {
namespace {

// Both variables are enabled, and their values are what the resolved snippets below expect.
Environment codegen_env() {
  return environment_of("Dev", {EnvVar{true, "api", "https://api.test", false}, EnvVar{true, "tok", "s3cret", true}});
}

// Adds an empty KeyValue after the param and after the header; neither shows up in the expected
// code. resolve_vars is written only when given, so nullopt tests a missing field.
Json codegen_body(std::string lang, std::optional<bool> resolve_vars) {
  ApiRequest r = new_api_request();
  r.method = HttpMethod::Get;
  r.url = "{{api}}/posts";
  r.params = {KeyValue{true, "_limit", "5", {}}, KeyValue{}};
  r.headers = {KeyValue{true, "X-Tok", "{{tok}}", {}}, KeyValue{}};
  Json body = Json::object();
  body["lang"] = std::move(lang);
  body["request"] = api_request_to_json_value(r);
  if (resolve_vars) body["resolve_vars"] = *resolve_vars;
  return body;
}

// The same snippet as unresolved_python, but with {{api}} and {{tok}} replaced by the
// environment's values.
const std::string resolved_python =
    "import requests\n\nurl = \"https://api.test/posts?_limit=5\"\nheaders = {\n    \"X-Tok\": \"s3cret\",\n}\n\n"
    "response = requests.request(\"GET\", url, headers=headers)\nprint(response.status_code, response.text)";
const std::string unresolved_python =
    "import requests\n\nurl = \"{{api}}/posts?_limit=5\"\nheaders = {\n    \"X-Tok\": \"{{tok}}\",\n}\n\n"
    "response = requests.request(\"GET\", url, headers=headers)\nprint(response.status_code, response.text)";

TEST(CodegenRoute, ResolvesWithTheActiveEnvironment) {
  struct Case {
    std::string_view name;
    bool active;
    std::string lang;
    std::optional<bool> resolve_vars;
    std::string code;
  } cases[] = {
      {"resolve_vars missing means on", true, "python", std::nullopt, resolved_python},
      {"resolve_vars true", true, "Python", true, resolved_python},
      {"resolve_vars false keeps placeholders", true, "python", false, unresolved_python},
      {"no active environment", false, "python", true, unresolved_python},
      {"curl resolved", true, "CURL", std::nullopt,
       "curl -X GET 'https://api.test/posts?_limit=5' \\\n  -H 'X-Tok: s3cret'"},
      {"curl unresolved", true, "curl", false,
       "curl -X GET '{{api}}/posts?_limit=5' \\\n  -H 'X-Tok: {{tok}}'"},
  };
  // A fresh folder and server for each case, so an active environment from one case cannot reach
  // the next.
  for (const auto& c : cases) {
    TempFolder dir;
    AppData data;
    data.environments.push_back(codegen_env());
    // Without active_env_id, even resolve_vars true leaves the placeholders in place, as the "no
    // active environment" case expects.
    if (c.active) data.prefs.active_env_id = data.environments[0].id;
    EditTestServer server(dir.path(), data);
    Reply reply = server.post("/rpc/codegen", codegen_body(c.lang, c.resolve_vars));
    ASSERT_EQ(reply.status, 200) << c.name;
    Json want = Json::object();
    want["ok"] = true;
    want["code"] = c.code;
    // Compares the whole compact reply, so ok must come before code and the snippet must match
    // byte for byte.
    EXPECT_EQ(reply.body, json_to_compact_text(want)) << c.name;
    // Nothing is changed or saved.
    EXPECT_EQ(server.data().environments, data.environments) << c.name;
    // Also checks that no environment file is written to disk.
    EXPECT_TRUE(json_files(server.paths().environments_dir).empty()) << c.name;
  }
}

// The error quotes lang lowercased but not trimmed: "JS" shows as "js", " go" keeps its leading
// space after the colon's space, and "" leaves nothing after it. The status is still 200, with ok
// false.
TEST(CodegenRoute, UnsupportedLanguage) {
  TempFolder dir;
  EditTestServer server(dir.path());
  for (auto [lang, want] : {std::pair{"JS", R"({"ok":false,"error":"Ngôn ngữ chưa hỗ trợ: js"})"},
                            std::pair{" go", R"({"ok":false,"error":"Ngôn ngữ chưa hỗ trợ:  go"})"},
                            std::pair{"", R"({"ok":false,"error":"Ngôn ngữ chưa hỗ trợ: "})"}}) {
    Reply reply = server.post("/rpc/codegen", codegen_body(lang, std::nullopt));
    EXPECT_EQ(reply.status, 200) << lang;
    EXPECT_EQ(reply.body, want) << lang;
  }
}

// Each body must give 400 with the same error. The bodies are: empty, cut off, lang without
// request, request without lang, a string flag, a numeric lang, and invalid UTF-8.
TEST(CodegenRoute, UnreadableBodies) {
  TempFolder dir;
  EditTestServer server(dir.path());
  Json no_lang = codegen_body("go", std::nullopt);
  no_lang.erase("lang");
  Json bad_flag = codegen_body("go", std::nullopt);
  bad_flag["resolve_vars"] = "yes";
  Json lang_number = codegen_body("go", std::nullopt);
  lang_number["lang"] = 5;
  std::string bad_utf8 = codegen_body("go@@", std::nullopt).dump();
  // Swaps the marker for a lone 0xC3 lead byte after dump(), so the serializer cannot escape it
  // and the text stops being valid UTF-8.
  bad_utf8.replace(bad_utf8.find("@@"), 2, "\xC3");
  for (std::string body : {std::string(""), std::string("{"), std::string(R"({"lang":"go"})"), no_lang.dump(),
                           bad_flag.dump(), lang_number.dump(), bad_utf8}) {
    Reply reply = server.post_text("/rpc/codegen", body);
    EXPECT_EQ(reply.status, 400) << body;
    EXPECT_EQ(reply.body, R"({"error":"Invalid JSON"})") << body;
  }
}

TEST(CodegenRoute, ArrayFormWithControlAndNonAsciiText) {
  TempFolder dir;
  EditTestServer server(dir.path());
  ApiRequest r = new_api_request();
  r.url = "https://api.test/x";
  r.body.body_type = BodyType::RawText;
  r.body.raw = "Tiếng \"Việt\"\x01\n";
  // Fields in record order: lang, request, resolve_vars.
  std::string body = "[\"go\"," + json_to_compact_text(api_request_to_json_value(r)) + ",false]";
  Reply reply = server.post_text("/rpc/codegen", body);
  ASSERT_EQ(reply.status, 200) << reply.body;
  Json json = reply.json();
  EXPECT_EQ(json["ok"], true);
  std::string code = json["code"].get<std::string>();
  EXPECT_NE(code.find("\tpayload := strings.NewReader(\"Tiếng \\\"Việt\\\"\\u0001\\n\")\n"), std::string::npos) << code;
}

}  // namespace
}  // namespace sorvel::test
