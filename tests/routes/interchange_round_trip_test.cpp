// Export and import back, for each interchange form: what comes back equals
// what went out, except for what a form does not carry (Postman: request
// ids, extractors, refresh links, descriptions of form rows; own form: new
// request ids, which the file's refresh links follow; .env: disabled
// variables and the secret flag, which the key name decides).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "exporter/collection_export.hpp"
#include "exporter/environment_export.hpp"
#include "env/resolve_request.hpp"
#include "importer/collection_import.hpp"
#include "importer/environment_import.hpp"
#include "model/blank_rows.hpp"
#include "model/json_read.hpp"

namespace sorvel {
namespace {

using Json = nlohmann::ordered_json;

// Fields go in the order enabled, key, value, description; a row is enabled and has no description
// unless the caller says otherwise, so most rows below give only key and value.
KeyValue row(std::string key, std::string value, bool enabled = true, std::string description = {}) {
  return KeyValue{enabled, std::move(key), std::move(value), std::move(description)};
}

// Starts from new_api_request() and empties params, headers, both form-body lists and extractors,
// so each sample request holds only the rows set after this call; append_blank_rows adds the
// trailing blank rows back once the collection is built.
ApiRequest request(std::string name, FolderPath folder, HttpMethod method, std::string url) {
  ApiRequest r = new_api_request();
  r.name = std::move(name);
  r.folder_path = std::move(folder);
  r.method = method;
  r.url = std::move(url);
  r.params.clear();
  r.headers.clear();
  r.body.url_encoded.clear();
  r.body.multipart.clear();
  r.extractors.clear();
  return r;
}

// One of each: methods, auth kinds, body kinds, disabled rows, placeholders,
// nested and empty folders, texts that need escaping.
Collection sample_collection() {
  // Double quotes and a non-ASCII dash in the name, and a newline in the description, must survive
  // the escaping of every form.
  Collection c = new_collection("Shop \"API\" – v2");
  c.description = "Orders and users\nsecond line";
  // "Admin" is nested under "Users", and "Empty" holds no request, so the folder list must be
  // carried on its own and cannot be rebuilt from the requests' folder paths.
  c.folders = {{"Users"}, {"Users", "Admin"}, {"Empty"}, {"Orders"}};

  ApiRequest list = request("List users", {"Users"}, HttpMethod::Get, "{{baseUrl}}/users");
  // These params cover an enabled row with a description, an empty value, a disabled row, a space
  // and '&', the characters / ; + = %, and placeholders in both key and value.
  list.params = {row("page", "2", true, "page number"), row("flag", ""), row("off", "1", false), row("q", "a b&c"),
                 row("ct", "a/b; 1+1=2 50%"), row("{{k}}", "{{v}}+1")};
  list.headers = {row("Accept", "application/json", true, "what we take"), row("X-Off", "1", false)};
  list.auth = AuthBearer{"{{token}}"};

  // The URL has an explicit port, and the Basic password contains ':', the separator between user
  // and password in Basic credentials.
  ApiRequest create = request("Create user", {"Users", "Admin"}, HttpMethod::Post, "https://api.test:8443/v1/users");
  create.body.body_type = BodyType::Json;
  create.body.raw = "{\n  \"name\": \"Ann\"\n}";
  create.auth = AuthBasic{"admin", "p@ss:word"};

  // The ":id" path variable and the loopback host with a port must come back unchanged; the form
  // body's middle row is disabled and the last one holds a placeholder.
  ApiRequest form = request("Form", {"Orders"}, HttpMethod::Put, "http://127.0.0.1:3000/form/:id");
  form.body.body_type = BodyType::FormUrlEncoded;
  form.body.url_encoded = {row("a", "1"), row("b", "two words", false), row("c", "{{c}}")};
  // This request sends the API key in a header, while "Upload" sends it in the query, so both
  // AddTo choices are covered.
  form.auth = AuthApiKey{"X-Api-Key", "{{key}}", AddTo::Header};

  ApiRequest upload = request("Upload", {"Orders"}, HttpMethod::Patch, "https://h/upload");
  upload.body.body_type = BodyType::Multipart;
  upload.body.multipart = {form_field_text("t", "v"), form_field_file("f", "/tmp/a b.png")};
  // The file field, whose path contains a space, is disabled, so the enabled flag of multipart
  // rows is also checked.
  upload.body.multipart[1].enabled = false;
  upload.auth = AuthApiKey{"api_key", "k", AddTo::Query};

  ApiRequest text = request("Text", {}, HttpMethod::Delete, "https://h/t");
  text.body.body_type = BodyType::RawText;
  text.body.raw = "plain text\twith tab";

  // These requests have no body and no auth of their own; between them they cover HEAD, OPTIONS
  // and the Sse and Ws methods, the last with a wss URL.
  ApiRequest head = request("Head", {}, HttpMethod::Head, "https://h/");
  ApiRequest options = request("Options", {"Users"}, HttpMethod::Options, "https://h/o");
  ApiRequest events = request("Events", {}, HttpMethod::Sse, "https://h/events");
  ApiRequest socket = request("Socket", {}, HttpMethod::Ws, "wss://h/ws");

  c.requests = {list, create, form, upload, text, head, options, events, socket};
  // Every request gets the trailing blank rows of the editing form; the tests compare whole
  // requests, so an imported request must carry the same blank rows.
  for (ApiRequest& r : c.requests) append_blank_rows(r);
  // What a Postman export does not carry.
  c.requests[0].extractors.insert(c.requests[0].extractors.begin(),
                                  ResponseExtractor{true, ExtractorSource::Body, "$.token", "token", true});
  // "Create user" (index 1) refreshes through "List users" (index 0) by id; the own-form test
  // expects this link to follow the new id, and the Postman test expects it to be dropped.
  c.requests[1].on_401_refresh_request_id = c.requests[0].id;
  return c;
}

// The request as the Postman form carries it, with the new id it came back with.
ApiRequest as_carried_by_postman(ApiRequest r, const Uuid& new_id) {
  // The id the import gave is copied in, so the comparison tests everything except the id.
  r.id = new_id;
  r.extractors.clear();
  r.on_401_refresh_request_id.reset();
  // Only url-encoded form rows lose their descriptions; params and headers keep theirs, as the
  // Postman test's whole-request comparison requires.
  for (KeyValue& field : r.body.url_encoded) field.description.clear();
  // Blank rows are stripped after the descriptions are cleared and then appended again, so the
  // expected request ends with the same blank rows as an imported one.
  r = request_without_blank_rows(r);
  append_blank_rows(r);
  return r;
}

// The own JSON form keeps everything except ids: the collection and every request get new ids, as
// the two EXPECT_NE checks require.
TEST(InterchangeRoundTrip, OwnCollectionJson) {
  const Collection original = sample_collection();
  auto back = import_collection_text(export_collection_json(original));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_NE(back->id, original.id);
  EXPECT_EQ(back->name, original.name);
  EXPECT_EQ(back->description, original.description);
  EXPECT_EQ(back->folders, original.folders);
  ASSERT_EQ(back->requests.size(), original.requests.size());
  for (std::size_t i = 0; i < original.requests.size(); ++i) {
    ApiRequest want = original.requests[i];
    EXPECT_NE(back->requests[i].id, want.id);
    // Copying the new id and the refresh link into the expected request lets one equality check
    // cover every other field; the link is compared separately below.
    want.id = back->requests[i].id;
    want.on_401_refresh_request_id = back->requests[i].on_401_refresh_request_id;  // checked below
    EXPECT_EQ(back->requests[i], want) << want.name;
  }
  // The refresh link follows its request to the copy.
  EXPECT_EQ(back->requests[1].on_401_refresh_request_id, back->requests[0].id);
  // "List users" had no refresh link, and the import must not add one.
  EXPECT_EQ(back->requests[0].on_401_refresh_request_id, std::nullopt);
}

// Unlike the own-form test, this test checks neither the collection id nor request order, only
// what the Postman form carries.
TEST(InterchangeRoundTrip, PostmanCollection) {
  const Collection original = sample_collection();
  auto back = import_collection_text(export_postman_collection(original));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->name, original.name);
  EXPECT_EQ(back->description, original.description);
  EXPECT_EQ(back->folders, original.folders);
  ASSERT_EQ(back->requests.size(), original.requests.size());
  // The export groups requests by folder; match them by name.
  for (const ApiRequest& want : original.requests) {
    // The request names in the sample are unique, so the first match by name is the request that
    // was exported.
    auto it = std::find_if(back->requests.begin(), back->requests.end(),
                           [&](const ApiRequest& r) { return r.name == want.name; });
    ASSERT_NE(it, back->requests.end()) << want.name;
    // it->id is passed in because Postman does not carry request ids, so any id the import chose
    // is accepted.
    EXPECT_EQ(*it, as_carried_by_postman(want, it->id)) << want.name;
  }
}

// Query values that the source already percent-encoded must stay as written through import and
// re-export, not be decoded; the placeholder in q must stay unencoded in the exported text.
TEST(InterchangeRoundTrip, PostmanQueryTextComesBackAsWritten) {
  const std::string doc = R"({"info":{"name":"Q"},"item":[{"name":"r","request":{"url":{
    "raw":"https://h/p?ct=a%2Fb%3B&sig=ab%3D%3D&q={{term}}",
    "query":[{"key":"ct","value":"a%2Fb%3B"},{"key":"sig","value":"ab%3D%3D"},{"key":"q","value":"{{term}}"}]}}}]})";
  auto imported = import_collection_text(doc);
  ASSERT_TRUE(imported.has_value()) << imported.error();
  // The collection is exported again and its first item's url object is taken for comparison.
  Json url = parse_json_text(export_postman_collection(*imported)).value()["item"][0]["request"]["url"];
  EXPECT_EQ(url["raw"], "https://h/p?ct=a%2Fb%3B&sig=ab%3D%3D&q={{term}}");
  EXPECT_EQ(url["query"][0]["value"], "a%2Fb%3B");
  EXPECT_EQ(url["query"][1]["value"], "ab%3D%3D");
  // And what is sent is what the collection wrote.
  auto sent = build_request_url(imported->requests[0], nullptr);
  ASSERT_TRUE(sent.has_value());
  // In the URL that is built, the already-encoded values are kept byte for byte, and only the
  // braces of the unresolved {{term}} placeholder are percent-encoded.
  EXPECT_EQ(sent->href(), "https://h/p?ct=a%2Fb%3B&sig=ab%3D%3D&q=%7B%7Bterm%7D%7D");
}

// This environment covers a disabled variable, a secret value with surrounding spaces and quotes,
// a two-line value and the trailing blank variable; all must come back equal, under a new id.
TEST(InterchangeRoundTrip, PostmanEnvironment) {
  Environment original = new_environment("Staging – EU");
  original.variables = {EnvVar{true, "baseUrl", "https://s.test", false}, EnvVar{false, "off", "0", false},
                        EnvVar{true, "pw", "  s3cr3t \"x\" ", true}, EnvVar{true, "multi", "l1\nl2", false}};
  append_blank_variable(original);
  // The name passed here is not the one the test expects back; the EXPECT_EQ on the name shows
  // that the name is taken from the exported document.
  auto back = import_environment_text(export_postman_environment(original), "ignored");
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_NE(back->id, original.id);
  EXPECT_EQ(back->name, original.name);
  EXPECT_EQ(back->variables, original.variables);
}

// Each value is a hazard for .env quoting: quotes of both kinds, backslashes, '#', '=', leading
// and trailing tabs and spaces, a lone CR, CRLF, a newline, a literal backslash-n and non-ASCII
// text.
TEST(InterchangeRoundTrip, Dotenv) {
  const std::vector<std::string> values = {
      "plain",        "",          "a b",        "say \"hi\"", "it's",       "'quoted'",     "\"",
      "l1\nl2",       "c:\\x",     "c:\\x y",    "a#b",        "\tlead tab", "trail tab\t",  "cr end\r",
      "\r\nboth\r\n", "  spaced ", "mid\rcr",    "ü € 日本",   "=x=",        "\\n literal", "back\\\"slash",
  };
  Environment original = new_environment("Dev");
  original.variables.clear();
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The 21 values become keys V0 to V20, all enabled and not secret.
    original.variables.push_back(EnvVar{true, "V" + std::to_string(i), values[i], false});
  }
  // The .env file has no secret flag, so this variable comes back secret only because of its key
  // name.
  original.variables.push_back(EnvVar{true, "API_TOKEN", "t", true});
  original.variables.push_back(EnvVar{false, "OFF", "0", false});  // disabled: written as a comment
  append_blank_variable(original);

  auto back = import_environment_text(export_env_dotenv(original), "Dev");
  ASSERT_TRUE(back.has_value()) << back.error();
  // 21 values, plus API_TOKEN, plus the trailing blank variable, gives 23; the disabled OFF,
  // written as a comment, does not come back.
  ASSERT_EQ(back->variables.size(), values.size() + 2);
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(back->variables[i], original.variables[i]) << "value " << i;
  }
  // Index 21 comes right after V20, so API_TOKEN comes back in order and nothing from OFF sits
  // between them.
  EXPECT_EQ(back->variables[values.size()], (EnvVar{true, "API_TOKEN", "t", true}));
}

TEST(InterchangeRoundTrip, DotenvNamesAndKeysCannotAddVariables) {
  // The environment name contains line breaks, and the name given at import is a plain "Prod"; the
  // name's lines must not turn into variables.
  Environment original = new_environment("Prod\nINJECTED=1\rALSO=2");
  original.variables = {EnvVar{true, "A\nEVIL", "1", false}, EnvVar{true, "B", "x\nEVIL2=1", false}};
  auto back = import_environment_text(export_env_dotenv(original), "Prod");
  ASSERT_TRUE(back.has_value()) << back.error();
  std::vector<std::string> keys;
  for (const EnvVar& v : back->variables) keys.push_back(v.key);
  // The newline in "A\nEVIL" comes back as a space, and only B and the trailing blank key follow,
  // so none of INJECTED, ALSO or EVIL2 appears as a key.
  EXPECT_EQ(keys, (std::vector<std::string>{"A EVIL", "B", ""}));
  // A newline inside a value is kept inside that value and does not start a new variable.
  EXPECT_EQ(back->variables[1].value, "x\nEVIL2=1");
}

}  // namespace
}  // namespace sorvel
