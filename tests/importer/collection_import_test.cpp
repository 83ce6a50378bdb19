/*
 * Tests import_collection_text and the helpers it exposes, which turn text into a Collection of
 * ApiRequests with folder paths. The importer hands documents with an openapi or swagger key plus
 * paths to an OpenAPI importer. The program's own saved form gets fresh ids. Documents with an
 * item list are walked into folders and requests, with auth inherited and bodies, URLs and rows
 * converted. Small builders make the documents and flatten the results into outline strings, so
 * each table of cases compares in one line. Every imported row list is expected to end with
 * exactly one appended blank row.
 */
#include "importer/collection_import.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/blank_rows.hpp"
#include "model/json_read.hpp"
#include "model/json_write.hpp"

namespace sorvel {
namespace {

using Json = nlohmann::ordered_json;

// Fields go in KeyValue order: enabled, key, value, description. enabled defaults to true, so most
// expected rows read row("a", "1") and only disabled ones pass false.
KeyValue row(std::string key, std::string value, bool enabled = true, std::string description = {}) {
  return KeyValue{enabled, std::move(key), std::move(value), std::move(description)};
}
// The empty, enabled row the importer appends to each row list. Expected vectors in the tests
// below push it back before comparing with params, headers or url_encoded.
const KeyValue blank_row{true, "", "", ""};

// A Postman document around one item list.
std::string postman(const std::string& items, const std::string& extra = "") {
  // extra is spliced in just before "item", so a non-empty extra must end with a comma. For
  // example, postman("[]", R"("auth":{...},)") gives {"info":{...},"auth":{...},"item":[]}. The
  // info name "P" is the collection name that ByteOrderMarkSkipped expects.
  return R"({"info":{"name":"P","schema":"x"},)" + extra + R"("item":)" + items + "}";
}

// The one request of a document holding exactly one.
ApiRequest only_request(const std::string& text) {
  // On an import error, the streamed message shows the importer's error text; on success it
  // streams nothing.
  auto c = import_collection_text(text);
  EXPECT_TRUE(c.has_value()) << (c ? "" : c.error());
  // Any count other than one returns a default ApiRequest, so the caller's checks fail without
  // indexing past the end.
  if (!c || c->requests.size() != 1) {
    ADD_FAILURE() << "expected one request";
    return {};
  }
  return c->requests[0];
}

// Folder outline "a/b;c" and request outline "name@a/b".
std::string folders_of(const Collection& c) {
  // Paths are joined with ";" and their segments with "/". For example, folders {{"A"}, {"A","B"}}
  // give "A;A/B", and no folders give "".
  std::string out;
  for (const FolderPath& p : c.folders) {
    if (!out.empty()) out += ";";
    for (std::size_t i = 0; i < p.size(); ++i) out += (i ? "/" : "") + p[i];
  }
  return out;
}
// Each request gives name@path, so a top-level request reads "top@" and two of them read "a@;b@".
std::string requests_of(const Collection& c) {
  std::string out;
  for (const ApiRequest& r : c.requests) {
    if (!out.empty()) out += ";";
    out += r.name + "@";
    for (std::size_t i = 0; i < r.folder_path.size(); ++i) out += (i ? "/" : "") + r.folder_path[i];
  }
  return out;
}

// Each text must fail with exactly the named message. A missing info with an empty item array
// reports the empty message, not the no-info one, because an item array alone is accepted (see
// PostmanApiWrapperAndCollectionsWithoutInfo). Own-form texts without a valid id fall through to
// the no-info message.
TEST(CollectionImport, Failures) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"no info", R"({"name":"x","items":[]})", std::string(kPostmanNoInfoMessage)},
      {"no info, empty item list", R"({"item":[]})", std::string(kPostmanEmptyMessage)},
      {"no info, item not array", R"({"item":{}})", std::string(kPostmanNoInfoMessage)},
      {"array", "[1]", std::string(kPostmanNoInfoMessage)},
      {"number", "3", std::string(kPostmanNoInfoMessage)},
      {"own form without id", R"({"name":"x","requests":[]})", std::string(kPostmanNoInfoMessage)},
      {"own form with bad id", R"({"id":"nope","name":"x","requests":[]})", std::string(kPostmanNoInfoMessage)},
      {"no item", R"({"info":{}})", std::string(kPostmanNoItemMessage)},
      {"item not array", R"({"info":{},"item":{}})", std::string(kPostmanNoItemMessage)},
      {"empty item", R"({"info":{},"item":[]})", std::string(kPostmanEmptyMessage)},
      {"only non-objects", R"({"info":{},"item":[1,"x",null]})", std::string(kPostmanEmptyMessage)},
  };
  // ASSERT_FALSE stops this loop at the first case that imports, so the error() call below never
  // runs on a value.
  for (const Case& c : cases) {
    auto r = import_collection_text(c.text);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), c.message) << c.name;
  }
}

// These texts are neither JSON nor an OpenAPI YAML document. The last is YAML but has no openapi
// key, so it counts as not JSON.
TEST(CollectionImport, NotJsonNorOpenApi) {
  const std::string texts[] = {"", "not json", "{\"a\":", "- just\n- yaml\n"};
  for (const std::string& t : texts) {
    auto r = import_collection_text(t);
    ASSERT_FALSE(r.has_value()) << t;
    // The expected error is built from parse_json_text on the same text. The importer must pass
    // the JSON reader's message through unchanged, behind kInvalidJsonFilePrefix.
    auto parse_error = parse_json_text(t);
    ASSERT_FALSE(parse_error.has_value());
    EXPECT_EQ(r.error(), std::string(kInvalidJsonFilePrefix) + parse_error.error()) << t;
  }
}

// import_collection_text_with takes the OpenAPI importer as a callable, so each case can observe
// whether that importer was reached. An openapi or swagger key plus a paths key, even one set to
// null, wins over info and item. openapi without paths falls back to the item-list rule, and YAML
// text is handed on too.
TEST(CollectionImport, DetectionOrder) {
  struct Case {
    const char* name;
    std::string text;
    bool openapi_called;
  };
  const Case cases[] = {
      {"openapi with paths", R"({"openapi":"3.0.0","paths":{}})", true},
      {"swagger with paths", R"({"swagger":"2.0","paths":null,"info":{},"item":[]})", true},
      {"openapi without paths is Postman", R"({"openapi":"3.0.0","info":{},"item":[{"request":"u"}]})", false},
      {"yaml", "openapi: 3.0.0\npaths: {}\n", true},
      {"postman", postman(R"([{"request":"u"}])"), false},
  };
  for (const Case& c : cases) {
    bool called = false;
    // The fake marks itself called, checks that it gets the whole original text, and returns a
    // collection named "from openapi" so the result shows where it came from.
    auto fake = [&](std::string_view text) -> std::expected<Collection, std::string> {
      called = true;
      EXPECT_EQ(text, c.text);
      return new_collection("from openapi");
    };
    auto r = import_collection_text_with(c.text, fake);
    EXPECT_EQ(called, c.openapi_called) << c.name;
    ASSERT_TRUE(r.has_value()) << c.name;
    // The name is "from openapi" exactly when the fake ran, which proves its result was returned
    // and not replaced.
    EXPECT_EQ(r->name == "from openapi", c.openapi_called) << c.name;
  }
  // The OpenAPI importer's message shows for a JSON OpenAPI document, not for non-JSON text.
  auto refuse = [](std::string_view) -> std::expected<Collection, std::string> {
    return std::unexpected(std::string("openapi says no"));
  };
  // A JSON OpenAPI document surfaces the OpenAPI importer's own error.
  EXPECT_EQ(import_collection_text_with(R"({"openapi":"3","paths":{}})", refuse).error(), "openapi says no");
  // For "x: 1", which is YAML without openapi, the refusing importer's message does not appear;
  // the JSON parse error with its prefix does.
  EXPECT_TRUE(import_collection_text_with("x: 1", refuse).error().starts_with(kInvalidJsonFilePrefix));
}

// With no fake, the default OpenAPI importer handles a swagger 2.0 document. One path with one
// operation becomes one GET request whose url contains the path.
TEST(CollectionImport, SwaggerDocumentGoesToTheOpenApiImporter) {
  const std::string doc =
      R"({"swagger":"2.0","info":{"title":"Pets","version":"1"},"host":"pets.test","basePath":"/v1",)"
      R"("paths":{"/pets":{"get":{"summary":"List pets","responses":{"200":{"description":"ok"}}}}}})";
  auto r = import_collection_text(doc);
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->requests.size(), 1u);
  EXPECT_EQ(r->requests[0].method, HttpMethod::Get);
  EXPECT_NE(r->requests[0].url.find("/pets"), std::string::npos);
  EXPECT_EQ(r->requests[0].url.find("{{"), std::string::npos);  // no environment: the base is written in
}

// Round trip of the program's own form. A collection is written with collection_to_pretty_json
// after its blank rows are stripped, then imported back. The import gets new ids for the
// collection and each request and keeps name, description and folders. It sets no file_stem and
// adds the blank rows back.
TEST(CollectionImport, OwnFormat) {
  Collection original = new_collection("Shop");
  original.description = "d";
  original.folders = {{"A"}, {"A", "B"}};
  ApiRequest refresh = new_api_request();
  refresh.name = "login";
  ApiRequest r = new_api_request();
  r.name = "orders";
  r.folder_path = {"A", "B"};
  r.method = HttpMethod::Patch;
  r.params = {row("q", "1")};
  // The on_401_refresh_request_id link points to a request held in the same file.
  r.on_401_refresh_request_id = refresh.id;
  // Refreshes through a request of another collection, which the file does not hold.
  ApiRequest elsewhere = new_api_request();
  elsewhere.name = "me";
  const Uuid outside = new_uuid_v4();
  elsewhere.on_401_refresh_request_id = outside;
  // The order refresh, r, elsewhere fixes the indices 0, 1 and 2 checked below.
  original.requests = {refresh, r, elsewhere};
  // Blank rows are stripped before writing, so the importer's appended rows must come from the
  // import itself.
  const std::string text = collection_to_pretty_json(collection_without_blank_rows(original));

  auto imported = import_collection_text(text);
  ASSERT_TRUE(imported.has_value()) << imported.error();
  EXPECT_NE(imported->id, original.id);
  EXPECT_EQ(imported->name, "Shop");
  EXPECT_EQ(imported->description, "d");
  EXPECT_EQ(imported->folders, original.folders);
  EXPECT_FALSE(imported->file_stem.has_value());
  ASSERT_EQ(imported->requests.size(), 3u);
  // want is the original normalized the way an import leaves it: blank rows stripped then
  // appended. id and link are copied from got, so the equality tests every other field.
  for (std::size_t i = 0; i < 3; ++i) {
    const ApiRequest& got = imported->requests[i];
    EXPECT_NE(got.id, original.requests[i].id);
    ApiRequest want = original.requests[i];
    want = request_without_blank_rows(want);
    append_blank_rows(want);
    want.id = got.id;
    want.on_401_refresh_request_id = got.on_401_refresh_request_id;  // checked below
    EXPECT_EQ(got, want) << i;
  }
  // A link inside the file follows its request to the new copy; one outside it stays.
  EXPECT_EQ(imported->requests[0].on_401_refresh_request_id, std::nullopt);
  // The old id of refresh is remapped to the new id the import gave it.
  EXPECT_EQ(imported->requests[1].on_401_refresh_request_id, imported->requests[0].id);
  // A link to an id not found among the file's requests is kept as it was.
  EXPECT_EQ(imported->requests[2].on_401_refresh_request_id, outside);
  EXPECT_EQ(imported->requests[1].params, (std::vector<KeyValue>{row("q", "1"), blank_row}));
  // After import, request 1 holds exactly one extractor entry.
  EXPECT_EQ(imported->requests[1].extractors.size(), 1u);

  // A second import of the same text gives yet another collection id. The link is remapped to this
  // import's ids, so the mapping is made fresh on each import.
  auto again = import_collection_text(text);
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(again->id, imported->id);
  EXPECT_EQ(again->requests[1].on_401_refresh_request_id, again->requests[0].id);
}

// Name and description come from info. A missing name, or an info that is not an object, gives
// "Imported Postman Collection". An empty name stays empty. A description that is not text becomes
// "".
TEST(CollectionImport, PostmanInfo) {
  struct Case {
    const char* name;
    std::string text;
    std::string collection_name;
    std::string description;
  };
  // One request given as plain text, enough for the import to succeed.
  const std::string items = R"("item":[{"request":"u"}])";
  const Case cases[] = {
      {"name and description", R"({"info":{"name":"N","description":"D"},)" + items + "}", "N", "D"},
      {"empty name", R"({"info":{"name":""},)" + items + "}", "", ""},
      {"no name", R"({"info":{},)" + items + "}", "Imported Postman Collection", ""},
      {"info not object", R"({"info":5,)" + items + "}", "Imported Postman Collection", ""},
      {"description object", R"({"info":{"name":"N","description":{"content":"x"}},)" + items + "}", "N", ""},
  };
  for (const Case& c : cases) {
    auto r = import_collection_text(c.text);
    ASSERT_TRUE(r.has_value()) << c.name;
    EXPECT_EQ(r->name, c.collection_name) << c.name;
    EXPECT_EQ(r->description, c.description) << c.name;
    // Imports never set file_stem.
    EXPECT_FALSE(r->file_stem.has_value());
  }
}

// Folder-walk rules, compared through the outline strings. A folder is recorded before its
// children. Names are trimmed, and a blank or non-text request name becomes "Request". A repeated
// folder path is recorded once. Empty folders are kept. An element with both item and request is a
// folder and a request, with its children listed first. An item that is not an array makes no
// folder, and a null request is still a request.
TEST(CollectionImport, PostmanWalk) {
  struct Case {
    const char* name;
    std::string items;
    std::string folders;
    std::string requests;
  };
  const Case cases[] = {
      {"nested folders recorded before children",
       R"([{"name":"A","item":[{"name":"B","item":[{"name":"r","request":"u"}]}]},{"name":"top","request":"u"}])",
       "A;A/B", "r@A/B;top@"},
      {"blank and missing names", R"([{"name":"   ","request":"u"},{"request":"u"},{"name":7,"request":"u"}])", "",
       "Request@;Request@;Request@"},
      {"trimmed folder name", R"([{"name":"  F  ","item":[{"name":" r ","request":"u"}]}])", "F", "r@F"},
      {"same folder twice", R"([{"name":"F","item":[{"name":"a","request":"u"}]},{"name":"F","item":[{"name":"b","request":"u"}]}])",
       "F", "a@F;b@F"},
      {"only empty folders", R"([{"name":"E","item":[]},{"name":"G","item":[{"name":"H","item":[]}]}])", "E;G;G/H", ""},
      {"item and request on one element", R"([{"name":"X","item":[{"name":"in","request":"u"}],"request":"u"}])", "X",
       "in@X;X@"},
      {"neither", R"([{"name":"nothing"}])", "", ""},
      {"item not array is not a folder", R"([{"name":"X","item":{},"request":"u"}])", "", "X@"},
      {"request null still a request", R"([{"name":"n","request":null}])", "", "n@"},
  };
  for (const Case& c : cases) {
    auto r = import_collection_text(postman(c.items));
    // A case with no folders and no requests stands for a document that yields nothing, which must
    // fail with kPostmanEmptyMessage.
    if (c.folders.empty() && c.requests.empty()) {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error(), kPostmanEmptyMessage) << c.name;
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
    EXPECT_EQ(folders_of(*r), c.folders) << c.name;
    EXPECT_EQ(requests_of(*r), c.requests) << c.name;
  }
}

// Auth is resolved from the nearest level: request, then item, then folder, then collection.
// noauth at any level stops inheritance with AuthNone. An oauth2 auth without a token maps to
// nothing, so the inherited bearer still applies. An unmapped collection type such as digest gives
// AuthNone, not an error.
TEST(CollectionImport, PostmanAuthInheritance) {
  struct Case {
    const char* name;
    std::string text;
    AuthConfig auth;
  };
  // A collection-level fragment; each use appends the comma that postman() expects.
  const std::string bearer = R"("auth":{"type":"bearer","bearer":[{"key":"token","value":"T"}]})";
  const Case cases[] = {
      {"collection auth inherited", postman(R"([{"name":"r","request":{"url":"u"}}])", bearer + ","), AuthBearer{"T"}},
      {"oauth2 on request inherits",
       postman(R"([{"name":"r","request":{"url":"u","auth":{"type":"oauth2"}}}])", bearer + ","), AuthBearer{"T"}},
      {"noauth folder stops inheritance",
       postman(R"([{"name":"F","auth":{"type":"noauth"},"item":[{"name":"r","request":{"url":"u"}}]}])", bearer + ","),
       AuthNone{}},
      {"folder auth inherited",
       postman(R"([{"name":"F","auth":{"type":"basic","basic":[{"key":"username","value":"u"},{"key":"password","value":"p"}]},"item":[{"name":"r","request":"u"}]}])"),
       AuthBasic{"u", "p"}},
      {"item auth applies to its request",
       postman(R"([{"name":"r","auth":{"type":"bearer","bearer":[]},"request":{"url":"u"}}])", bearer + ","),
       AuthBearer{""}},
      {"request auth wins",
       postman(R"([{"name":"r","request":{"url":"u","auth":{"type":"apikey","apikey":[{"key":"key","value":"X-K"},{"key":"value","value":"v"},{"key":"in","value":"QUERY"}]}}}])"),
       AuthApiKey{"X-K", "v", AddTo::Query}},
      {"unknown collection auth is none", postman(R"([{"name":"r","request":"u"}])", R"("auth":{"type":"digest"},)"),
       AuthNone{}},
  };
  // only_request checks that each document yields exactly one request.
  for (const Case& c : cases) EXPECT_EQ(only_request(c.text).auth, c.auth) << c.name;
}

// postman_auth_to_config returns nullopt when an object does not map. The type must be exact-case
// text among noauth, bearer, basic and apikey; oauth2 needs a token (see
// PostmanAuthObjectFormAndOAuth2). Missing parameters become empty strings, and apikey defaults to
// Header. Only the first matching key counts: a token of 5 gives "", and the later "late" is never
// read.
TEST(CollectionImport, PostmanAuthRule) {
  struct Case {
    const char* name;
    std::string json;
    std::optional<AuthConfig> auth;
  };
  const Case cases[] = {
      {"noauth", R"({"type":"noauth"})", AuthNone{}},
      {"bearer", R"({"type":"bearer","bearer":[{"key":"token","value":"abc","type":"string"}]})", AuthBearer{"abc"}},
      {"bearer without array", R"({"type":"bearer"})", AuthBearer{""}},
      {"bearer non-text value", R"({"type":"bearer","bearer":[{"key":"token","value":5},{"key":"token","value":"late"}]})",
       AuthBearer{""}},
      {"basic partial", R"({"type":"basic","basic":[{"key":"password","value":"p"}]})", AuthBasic{"", "p"}},
      {"apikey header default", R"({"type":"apikey","apikey":[{"key":"key","value":"k"}]})", AuthApiKey{"k", "", AddTo::Header}},
      {"apikey in header", R"({"type":"apikey","apikey":[{"key":"in","value":"header"}]})", AuthApiKey{"", "", AddTo::Header}},
      {"case matters for type", R"({"type":"Bearer"})", std::nullopt},
      {"oauth2", R"({"type":"oauth2"})", std::nullopt},
      {"no type", R"({"bearer":[]})", std::nullopt},
      {"type not text", R"({"type":1})", std::nullopt},
      {"not object", R"("bearer")", std::nullopt},
  };
  // Every json here is valid, so dereferencing the parse result is sound.
  for (const Case& c : cases) EXPECT_EQ(postman_auth_to_config(*parse_json_text(c.json)), c.auth) << c.name;
}

// postman_kv_value scans a key/value array. Non-objects and non-text keys are skipped, and the
// first entry whose key matches decides. A non-text or missing value gives nullopt, as does a key
// never found or an input that is not an array. For example, "a" gives "first", not "second".
TEST(CollectionImport, PostmanKvValue) {
  const Json array = *parse_json_text(R"([1,{"key":7,"value":"n"},{"key":"a","value":"first"},{"key":"a","value":"second"},{"key":"b","value":1},{"key":"c"}])");
  struct Case {
    const char* key;
    std::optional<std::string> value;
  };
  const Case cases[] = {{"a", "first"}, {"b", std::nullopt}, {"c", std::nullopt}, {"z", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(postman_kv_value(array, c.key), c.value) << c.key;
  EXPECT_EQ(postman_kv_value(Json::object(), "a"), std::nullopt);
}

// URL and row rules. A url object's query array replaces the query written in raw. Rows with an
// empty key and empty value are dropped, and a key alone keeps value "". A text url is split at
// "?" with "+" and percent escapes decoded, and each pair splits at its first "=". A request that
// is plain text keeps its whole url. Unknown methods read as Get; known ones are trimmed and
// matched in any case. Header rows without a text key are dropped.
TEST(CollectionImport, PostmanUrlsAndRows) {
  struct Case {
    const char* name;
    std::string request;
    HttpMethod method;
    std::string url;
    // Listed without the trailing blank row, which the loop appends.
    std::vector<KeyValue> params;  // before the blank row
    std::vector<KeyValue> headers;
  };
  const Case cases[] = {
      {"url object with query array",
       R"({"method":"post","url":{"raw":"https://h/p?ignored=1","query":[{"key":"a","value":"1","description":"d"},{"key":"b"},{"key":"","value":""},{"key":"c","value":"3","disabled":true}]}})",
       HttpMethod::Post, "https://h/p", {row("a", "1", true, "d"), row("b", ""), row("c", "3", false)}, {}},
      {"url object with only a host", R"({"url":{"host":["h"]}})", HttpMethod::Get, "h", {}, {}},
      {"url text with query", R"({"url":"https://h/p?a=1&b&=x&"})", HttpMethod::Get, "https://h/p",
       {row("a", "1"), row("b", ""), row("", "x")}, {}},
      {"url text decoded", R"({"url":"h?q=a%20b+c&x==y"})", HttpMethod::Get, "h", {row("q", "a b c"), row("x", "=y")}, {}},
      {"plain text request keeps its query", R"("https://h/p?a=1")", HttpMethod::Get, "https://h/p?a=1", {}, {}},
      {"number request", "42", HttpMethod::Get, "", {}, {}},
      {"unknown method", R"({"method":"TRACE","url":"u"})", HttpMethod::Get, "u", {}, {}},
      {"method trimmed", R"({"method":" delete ","url":"u"})", HttpMethod::Delete, "u", {}, {}},
      {"sse method", R"({"method":"SSE","url":"u"})", HttpMethod::Sse, "u", {}, {}},
      {"headers",
       R"({"url":"u","header":[{"key":"A","value":"1","description":"x"},{"key":"B","disabled":true},{"key":"","value":"no"},{"value":"no"},{"key":3}]})",
       HttpMethod::Get, "u", {}, {row("A", "1", true, "x"), row("B", "", false)}},
  };
  for (const Case& c : cases) {
    // Each request text is wrapped as the single item "r" of a document.
    ApiRequest r = only_request(postman(R"([{"name":"r","request":)" + c.request + "}]"));
    EXPECT_EQ(r.method, c.method) << c.name;
    EXPECT_EQ(r.url, c.url) << c.name;
    std::vector<KeyValue> params = c.params, headers = c.headers;
    params.push_back(blank_row);
    headers.push_back(blank_row);
    EXPECT_EQ(r.params, params) << c.name;
    EXPECT_EQ(r.headers, headers) << c.name;
  }
}

// Body rules. Whitespace-only raw is None but keeps its text. Raw that parses as JSON, even a bare
// number, is Json, and other text is RawText. A language of JSON in any case forces Json; xml
// gives RawText. Keyless form rows are dropped. When no row is enabled the type is None but the
// rows stay. A disabled body keeps nothing. Modes are matched exactly, and file mode gives None.
TEST(CollectionImport, PostmanBodies) {
  struct Case {
    const char* name;
    std::string body;
    BodyType type;
    std::string raw;
    std::vector<KeyValue> url_encoded;   // before the blank row
    std::vector<FormField> multipart;    // before the blank row
  };
  // Expected form fields are made with form_field_text and form_field_file, then altered where the
  // import marks them disabled.
  FormField disabled_text = form_field_text("t", "v");
  disabled_text.enabled = false;
  FormField disabled_file = form_field_file("f", "/tmp/a.png");
  disabled_file.enabled = false;
  // Each text path in a src array becomes its own field under the same key and carries the row's
  // contentType. Empty and non-text entries such as "" and 7 are skipped.
  auto typed_file = [](std::string key, std::string path) {
    FormField field = form_field_file(std::move(key), std::move(path));
    field.content_type = "text/plain";
    return field;
  };
  // An empty src array still leaves one field with the key, an empty path and enabled false.
  FormField no_file = form_field_file("docs", "");
  no_file.enabled = false;
  const Case cases[] = {
      {"raw whitespace", R"({"mode":"raw","raw":"  \n "})", BodyType::None, "  \n ", {}, {}},
      {"raw bare number", R"({"mode":"raw","raw":" 42 "})", BodyType::Json, " 42 ", {}, {}},
      {"raw json object", R"({"mode":"raw","raw":"{\"a\":1}"})", BodyType::Json, "{\"a\":1}", {}, {}},
      {"raw words", R"({"mode":"raw","raw":"hello there"})", BodyType::RawText, "hello there", {}, {}},
      {"raw language JSON", R"({"mode":"raw","raw":"not json","options":{"raw":{"language":"JSON"}}})", BodyType::Json,
       "not json", {}, {}},
      {"raw language xml", R"({"mode":"raw","raw":"<a/>","options":{"raw":{"language":"xml"}}})", BodyType::RawText,
       "<a/>", {}, {}},
      {"raw missing text", R"({"mode":"raw"})", BodyType::None, "", {}, {}},
      {"urlencoded",
       R"({"mode":"urlencoded","urlencoded":[{"key":"a","value":"1"},{"key":"b","disabled":true},{"key":"","value":"x"}]})",
       BodyType::FormUrlEncoded, "", {row("a", "1"), row("b", "", false)}, {}},
      {"formdata",
       R"({"mode":"formdata","formdata":[{"key":"t","value":"v","disabled":true},{"key":"f","type":"file","src":"/tmp/a.png"},{"key":"g","type":"file","src":["x"]},{"key":"o","type":"other","value":"w","disabled":false},{"value":"nokey"}]})",
       BodyType::Multipart, "", {},
       {disabled_text, form_field_file("f", "/tmp/a.png"), form_field_file("g", "x"), form_field_text("o", "w")}},
      // No row on: the runner sends no body and no Content-Type; the rows stay.
      {"formdata disabled file", R"({"mode":"formdata","formdata":[{"key":"f","type":"file","src":"/tmp/a.png","disabled":true}]})",
       BodyType::None, "", {}, {disabled_file}},
      {"formdata rows all disabled",
       R"({"mode":"formdata","formdata":[{"key":"t","value":"v","disabled":true},{"key":"f","type":"file","src":"/tmp/a.png","disabled":true}]})",
       BodyType::None, "", {}, {disabled_text, disabled_file}},
      {"files in one field",
       R"({"mode":"formdata","formdata":[{"key":"docs","type":"file","src":["/a.txt","",7,"/b.png"],"contentType":"text/plain"}]})",
       BodyType::Multipart, "", {}, {typed_file("docs", "/a.txt"), typed_file("docs", "/b.png")}},
      {"no file in one field", R"({"mode":"formdata","formdata":[{"key":"docs","type":"file","src":[]},{"key":"t","value":"v"}]})",
       BodyType::Multipart, "", {}, {no_file, form_field_text("t", "v")}},
      {"empty formdata", R"({"mode":"formdata","formdata":[]})", BodyType::None, "", {}, {}},
      {"formdata of keyless rows", R"({"mode":"formdata","formdata":[{"key":"","value":"x"},{"type":"file"}]})", BodyType::None,
       "", {}, {}},
      {"formdata without its list", R"({"mode":"formdata"})", BodyType::None, "", {}, {}},
      {"empty urlencoded", R"({"mode":"urlencoded","urlencoded":[]})", BodyType::None, "", {}, {}},
      {"urlencoded rows all disabled",
       R"({"mode":"urlencoded","urlencoded":[{"key":"a","value":"1","disabled":true},{"key":"b","value":"2","disabled":true}]})",
       BodyType::None, "", {row("a", "1", false), row("b", "2", false)}, {}},
      {"disabled raw body", R"({"mode":"raw","raw":"{\"a\":1}","disabled":true})", BodyType::None, "", {}, {}},
      {"disabled formdata", R"({"mode":"formdata","formdata":[{"key":"t","value":"v"}],"disabled":true})", BodyType::None, "",
       {}, {}},
      {"body enabled in so many words", R"({"mode":"raw","raw":"x","disabled":false})", BodyType::RawText, "x", {}, {}},
      {"graphql", R"({"mode":"graphql","graphql":{"query":"query($id: ID!) { user(id: $id) { name } }","variables":"{\"id\": 12345678901234567890}"}})",
       BodyType::Json,
       "{\n  \"query\": \"query($id: ID!) { user(id: $id) { name } }\",\n  \"variables\": {\n    \"id\": 12345678901234567890\n  }\n}",
       {}, {}},
      {"graphql with placeholder variables", R"({"mode":"graphql","graphql":{"query":"{ me }","variables":" {\"id\": {{id}}} "}})",
       BodyType::Json, "{\n  \"query\": \"{ me }\",\n  \"variables\": {\"id\": {{id}}}\n}", {}, {}},
      {"graphql without variables", R"({"mode":"graphql","graphql":{"query":"{ me }"}})", BodyType::Json,
       "{\n  \"query\": \"{ me }\",\n  \"variables\": {}\n}", {}, {}},
      {"file mode", R"({"mode":"file","file":{"src":"/x"}})", BodyType::None, "", {}, {}},
      {"mode case matters", R"({"mode":"RAW","raw":"x"})", BodyType::None, "", {}, {}},
      {"no mode", R"({"raw":"x"})", BodyType::None, "", {}, {}},
      {"body not object", R"("text")", BodyType::None, "", {}, {}},
  };
  // The multipart list's blank row is form_field_text("", ""), appended like blank_row for
  // url_encoded.
  for (const Case& c : cases) {
    ApiRequest r = only_request(postman(R"([{"name":"r","request":{"method":"POST","url":"u","body":)" + c.body + "}}]"));
    EXPECT_EQ(r.body.body_type, c.type) << c.name;
    EXPECT_EQ(r.body.raw, c.raw) << c.name;
    std::vector<KeyValue> rows = c.url_encoded;
    rows.push_back(blank_row);
    std::vector<FormField> fields = c.multipart;
    fields.push_back(form_field_text("", ""));
    EXPECT_EQ(r.body.url_encoded, rows) << c.name;
    EXPECT_EQ(r.body.multipart, fields) << c.name;
  }
}

TEST(CollectionImport, PostmanJsonBodyCommentsStripped) {
  struct Case {
    const char* name;
    std::string language;
    std::string raw;
    std::string imported;
  };
  const Case cases[] = {
      {"line comments", "json", "{\n  // who\n  \"name\": \"Ann\", // first\n  \"age\": 3\n}",
       "{\n  \"name\": \"Ann\",\n  \"age\": 3\n}"},
      {"block comments", "json", "/* head */\n{\n  /* many\n     lines */\n  \"a\": 1, /* one */ \"b\": 2,\n  /* x */ \"c\": 3\n}",
       "{\n  \"a\": 1, \"b\": 2,\n  \"c\": 3\n}"},
      {"comment before a comma", "json", " [1 /* one */, 2] // end", " [1, 2]"},
      {"CR LF lines", "json", "{\r\n  // c\r\n  \"a\": 1 // d\r\n}", "{\r\n  \"a\": 1\r\n}"},
      {"slashes in strings stay", "json",
       R"({"u": "http://x//y", "c": "/* no */", "q": "say \"//\""} // end)",
       R"({"u": "http://x//y", "c": "/* no */", "q": "say \"//\""})"},
      {"placeholders as values", "json", "{\n  \"id\": {{id}}, // number\n  \"key\": \"{{$guid}}\"\n}",
       "{\n  \"id\": {{id}},\n  \"key\": \"{{$guid}}\"\n}"},
      {"still not JSON", "json", "{\"a\": 1,, // oops\n}", "{\"a\": 1,, // oops\n}"},
      // A comment stands for a space: tokens on either side stay apart, and
      // the body is kept as written when that is no JSON.
      {"comment inside a number", "json", "{\"amount\": 1/* cents */00}", "{\"amount\": 1/* cents */00}"},
      {"comment between values", "json", "[1/**/2]", "[1/**/2]"},
      {"comment between words", "json", "[tru/**/e]", "[tru/**/e]"},
      {"comment beside punctuation", "json", "{\"a\":/*x*/1,/*y*/\"b\":[2/*z*/]}", "{\"a\":1,\"b\":[2]}"},
      {"comment before a comma, no blanks", "json", "[1/*a*/, 2]", "[1, 2]"},
      {"unclosed comment", "json", "{\"a\": 1} /* open", "{\"a\": 1} /* open"},
      {"no comment", "json", "{\"a\": \"//\"}", "{\"a\": \"//\"}"},
      {"text body", "text", "{\"a\": 1} // c", "{\"a\": 1} // c"},
  };
  for (const Case& c : cases) {
    // The body is built as a Json value and dumped, so quotes and line breaks in raw reach the
    // importer exactly.
    Json body = {{"mode", "raw"}, {"raw", c.raw}, {"options", {{"raw", {{"language", c.language}}}}}};
    Json item = {{"name", "r"}, {"request", {{"method", "POST"}, {"url", "u"}, {"body", body}}}};
    ApiRequest r = only_request(postman(Json::array({item}).dump()));
    EXPECT_EQ(r.body.raw, c.imported) << c.name;
  }
}

// Without a language, the runner takes a body for JSON when its first
// enabled Content-Type row names a JSON type, and strips its comments.
TEST(CollectionImport, PostmanJsonBodyCommentsStrippedByContentTypeRow) {
  struct Case {
    const char* name;
    Json headers;
    // A null here means the body gets no options member at all.
    Json options;  // null: none
    std::string imported;
    BodyType type;
  };
  const std::string raw = "{\n  \"a\": 1 // one\n}";
  const std::string stripped = "{\n  \"a\": 1\n}";
  // Builds a header row; disabled adds "disabled": true, which the importer reads as a
  // switched-off row.
  auto header = [](std::string key, std::string value, bool disabled = false) {
    Json h = {{"key", std::move(key)}, {"value", std::move(value)}};
    if (disabled) h["disabled"] = true;
    return h;
  };
  const Json text_language = {{"raw", {{"language", "text"}}}};
  // The Content-Type key and value match in any case, parameters after ";" are ignored, and a
  // +json suffix counts as JSON. Disabled rows are skipped and the first enabled row decides. An
  // explicit non-JSON language wins over the row. With no row the body stays RawText with its
  // comment.
  const Case cases[] = {
      {"application/json", Json::array({header("Content-Type", "application/json")}), nullptr, stripped, BodyType::Json},
      {"with a charset, any case", Json::array({header("content-type", "Application/JSON; charset=utf-8")}), nullptr,
       stripped, BodyType::Json},
      {"a JSON family type", Json::array({header("Content-Type", "application/vnd.api+json")}), nullptr, stripped,
       BodyType::Json},
      {"first enabled row decides", Json::array({header("Content-Type", "text/plain", true),
                                                 header("Content-Type", "application/json")}),
       nullptr, stripped, BodyType::Json},
      {"a text type", Json::array({header("Content-Type", "text/plain")}), nullptr, raw, BodyType::RawText},
      {"a disabled JSON row", Json::array({header("Content-Type", "application/json", true)}), nullptr, raw,
       BodyType::RawText},
      {"a language other than JSON wins", Json::array({header("Content-Type", "application/json")}), text_language, raw,
       BodyType::RawText},
      {"no row", Json::array(), nullptr, raw, BodyType::RawText},
  };
  for (const Case& c : cases) {
    Json body = {{"mode", "raw"}, {"raw", raw}};
    // The body gets options only when the case supplies them.
    if (!c.options.is_null()) body["options"] = c.options;
    Json item = {{"name", "r"}, {"request", {{"method", "POST"}, {"url", "u"}, {"header", c.headers}, {"body", body}}}};
    ApiRequest r = only_request(postman(Json::array({item}).dump()));
    EXPECT_EQ(r.body.raw, c.imported) << c.name;
    EXPECT_EQ(r.body.body_type, c.type) << c.name;
  }
}

TEST(CollectionImport, PostmanBodyOfGetAndHeadLeftOutUnlessPruningDisabled) {
  const std::string body = R"("body":{"mode":"raw","raw":"{\"a\":1}"})";
  // Builds one item with a raw JSON body. An empty method omits the key, and a non-empty behavior
  // sets disableBodyPruning to that JSON literal.
  auto item = [&](const std::string& name, const std::string& method, const std::string& behavior = "") {
    std::string out = R"({"name":")" + name + "\",";
    if (!behavior.empty()) out += R"("protocolProfileBehavior":{"disableBodyPruning":)" + behavior + "},";
    out += R"("request":{)";
    if (!method.empty()) out += R"("method":")" + method + "\",";
    return out + R"("url":"u",)" + body + "}}";
  };
  // Names of the requests that kept their body.
  auto kept = [](const std::string& text) {
    auto c = import_collection_text(text);
    EXPECT_TRUE(c.has_value()) << (c ? "" : c.error());
    std::string out;
    if (!c) return out;
    for (const ApiRequest& r : c->requests) {
      if (r.body.body_type == BodyType::None) continue;
      EXPECT_EQ(r.body.raw, "{\"a\":1}") << r.name;
      out += (out.empty() ? "" : ",") + r.name;
    }
    return out;
  };
  // Bodies are dropped for GET, a missing method, lowercase head, COPY, PURGE and UNLOCK, and kept
  // for POST and PROPFIND. disableBodyPruning true keeps the body on an item and is inherited from
  // a folder. A child's false sets it back.
  const std::string items = "[" + item("get", "GET") + "," + item("no method", "") + "," + item("head", "head") + "," +
                            item("copy", "COPY") + "," + item("purge", "PURGE") + "," + item("unlock", "UNLOCK") + "," +
                            item("post", "POST") + "," + item("propfind", "PROPFIND") + "," +
                            item("get kept", "GET", "true") + "," +
                            R"({"name":"keep","protocolProfileBehavior":{"disableBodyPruning":true},"item":[)" +
                            item("inherited", "GET") + "," + item("set back", "GET", "false") + "]}]";
  EXPECT_EQ(kept(postman(items)), "post,propfind,get kept,inherited");
  // A collection-level disableBodyPruning true is inherited the same way, and an item's false
  // still overrides it.
  EXPECT_EQ(kept(postman("[" + item("get", "GET") + "," + item("set back", "GET", "false") + "]",
                         R"("protocolProfileBehavior":{"disableBodyPruning":true},)")),
            "get");
}

// Counting notes. A file body counts only when it would be sent: POST with a src counts, while the
// pruned GET, the disabled body and a null src do not. dynamic_variables counts requests with a
// {{$name}} in a url, an enabled header, a sent body or auth. The disabled header, the pruned
// body, "{{$}}" and the unclosed "{{ $guid" do not count, which gives 4.
TEST(CollectionImport, FileBodiesAndDynamicVariablesCounted) {
  const std::string doc = postman(R"([
    {"name":"file","request":{"method":"POST","url":"u","body":{"mode":"file","file":{"src":"/x.bin"}}}},
    {"name":"file of a GET","request":{"method":"GET","url":"u","body":{"mode":"file","file":{"src":"/x.bin"}}}},
    {"name":"file disabled","request":{"method":"PUT","url":"u","body":{"mode":"file","file":{"src":"/x.bin"},"disabled":true}}},
    {"name":"no file chosen","request":{"method":"PUT","url":"u","body":{"mode":"file","file":{"src":null}}}},
    {"name":"query","request":{"method":"GET","url":"{{base}}/p?id={{$guid}}"}},
    {"name":"header","request":{"method":"POST","url":"u","header":[{"key":"Idempotency-Key","value":"{{$guid}}"}]}},
    {"name":"body","request":{"method":"POST","url":"u","body":{"mode":"raw","raw":"{\"t\": {{$timestamp}}}"}}},
    {"name":"token","request":{"url":"u","auth":{"type":"bearer","bearer":[{"key":"token","value":"{{$randomInt}}"}]}}},
    {"name":"disabled header","request":{"url":"u","header":[{"key":"X","value":"{{$guid}}","disabled":true}]}},
    {"name":"body never sent","request":{"method":"GET","url":"u","body":{"mode":"raw","raw":"{{$guid}}"}}},
    {"name":"variables","request":{"url":"{{base}}/{{id}}?a={{$}}","header":[{"key":"X","value":"{{ $guid"}]}}])");
  // Passing a notes pointer asks the importer to fill the counters while it imports.
  CollectionImportNotes notes;
  auto c = import_collection_text(doc, &notes);
  ASSERT_TRUE(c.has_value()) << c.error();
  EXPECT_EQ(notes.file_bodies_left_out, 1u);
  EXPECT_EQ(notes.dynamic_variables, 4u);
  EXPECT_EQ(notes.methods_read_as_get, 0u);
  // Every file body is imported as None. The only body kept is the raw one in "body", which is
  // RawText because its placeholder text is not JSON.
  for (const ApiRequest& r : c->requests) EXPECT_EQ(r.body.body_type, r.name == "body" ? BodyType::RawText : BodyType::None);
  // Written as they were: Sorvel does not make the values.
  EXPECT_EQ(c->requests[5].headers[0].value, "{{$guid}}");

  // Empty notes give "". The aggregate order is methods_read_as_get, file_bodies_left_out,
  // dynamic_variables, as {0, 1, 0} shows.
  EXPECT_EQ(collection_import_message(CollectionImportNotes{}), "");
  EXPECT_EQ(collection_import_message(CollectionImportNotes{0, 1, 0}),
            "1 request có body là một file mà Sorvel không gửi được; các request này được nhập không có body.");
  // Messages join with one space, methods first, then dynamic variables; {2, 0, 3} has no file
  // part.
  EXPECT_EQ(collection_import_message(CollectionImportNotes{2, 0, 3}),
            methods_read_as_get_message(2) +
                " 3 request dùng biến động của Postman ({{$guid}}, {{$timestamp}}, ...) mà Sorvel không tạo; các biến "
                "này được giữ nguyên như đã viết.");
}

// Query rows are stored decoded. Parts inside {{...}} stay as written while the rest is decoded.
// An escape such as %FF that does not decode to UTF-8 stays as written, and so does a lone percent
// sign. Both query arrays and text urls follow these rules.
TEST(CollectionImport, PostmanQueryTextIsStoredAsItsMeaning) {
  // Sending encodes the stored rows; the bytes on the wire are those the
  // collection wrote.
  struct Case {
    const char* name;
    std::string url;
    std::vector<KeyValue> params;  // before the blank row
  };
  const Case cases[] = {
      {"escapes in the query array",
       R"({"raw":"https://h/p?ct=a%2Fb%3B","query":[{"key":"ct","value":"a%2Fb%3B"},{"key":"filter%5Bname%5D","value":"x+y"}]})",
       {row("ct", "a/b;"), row("filter[name]", "x y")}},
      {"placeholders stay as written", R"({"raw":"u","query":[{"key":"q","value":"{{a%20b}}%20c"}]})",
       {row("q", "{{a%20b}} c")}},
      {"escapes that are not UTF-8 stay as written", R"({"raw":"u","query":[{"key":"q","value":"%FF"}]})",
       {row("q", "%FF")}},
      {"a lone percent sign", R"({"raw":"u","query":[{"key":"off","value":"50%"}]})", {row("off", "50%")}},
      {"url text", R"("https://h/p?ct=a%2Fb%3B&sig=ab%3D%3D")", {row("ct", "a/b;"), row("sig", "ab==")}},
  };
  // Only params are compared; the url is not the subject of these cases.
  for (const Case& c : cases) {
    ApiRequest r = only_request(postman(R"([{"name":"r","request":{"url":)" + c.url + "}}]"));
    std::vector<KeyValue> params = c.params;
    params.push_back(blank_row);
    EXPECT_EQ(r.params, params) << c.name;
  }
}

// The row is kept as written beside any authentication: whether the auth's
// header replaces it is known only once its placeholders are filled, at send.
TEST(CollectionImport, AuthorizationRowBesideAuthSettingsIsKept) {
  // The Authorization header row stays in headers next to every auth kind, including an apikey
  // named authorization, and auth is still read as usual.
  struct Case {
    const char* name;
    std::string auth;          // the request's "auth", or empty
    std::string collection;    // the collection's "auth" member, or empty
    AuthConfig want_auth;
  };
  const Case cases[] = {
      {"bearer", R"({"type":"bearer","bearer":[{"key":"token","value":"t"}]})", "", AuthBearer{"t"}},
      {"bearer from a variable", R"({"type":"bearer","bearer":[{"key":"token","value":"{{token}}"}]})", "",
       AuthBearer{"{{token}}"}},
      {"basic", R"({"type":"basic","basic":[{"key":"username","value":"u"}]})", "", AuthBasic{"u", ""}},
      {"inherited bearer", "", R"("auth":{"type":"bearer","bearer":[{"key":"token","value":"t"}]},)",
       AuthBearer{"t"}},
      {"api key named Authorization", R"({"type":"apikey","apikey":[{"key":"key","value":"authorization"},{"key":"value","value":"v"}]})", "",
       AuthApiKey{"authorization", "v", AddTo::Header}},
      {"api key under another name", R"({"type":"apikey","apikey":[{"key":"key","value":"X-Key"},{"key":"value","value":"v"}]})", "",
       AuthApiKey{"X-Key", "v", AddTo::Header}},
      {"api key in the query", R"({"type":"apikey","apikey":[{"key":"key","value":"Authorization"},{"key":"in","value":"query"}]})", "",
       AuthApiKey{"Authorization", "", AddTo::Query}},
      {"bearer without a token", R"({"type":"bearer","bearer":[]})", "", AuthBearer{""}},
      {"no auth", R"({"type":"noauth"})", "", AuthNone{}},
      {"none at all", "", "", AuthNone{}},
  };
  for (const Case& c : cases) {
    // Each case shares the same two header rows, so only the auth differs between them.
    std::string request = R"({"url":"u","header":[{"key":"Authorization","value":"Bearer old"},{"key":"X","value":"1"}])";
    if (!c.auth.empty()) request += R"(,"auth":)" + c.auth;
    request += "}";
    // c.collection, when set, carries its own trailing comma for postman().
    ApiRequest r = only_request(postman(R"([{"name":"r","request":)" + request + "}]", c.collection));
    EXPECT_EQ(r.headers, (std::vector<KeyValue>{row("Authorization", "Bearer old"), row("X", "1"), blank_row}))
        << c.name;
    EXPECT_EQ(r.auth, c.want_auth) << c.name;
  }
}

// PURGE, PROPFIND and the typo PSOT are read as Get and counted, which gives 3. Lowercase post
// maps to Post. A missing method, an empty method and a plain-text request also become Get but are
// not counted.
TEST(CollectionImport, MethodsSorvelDoesNotSendReadAsGetAndCounted) {
  const std::string doc = postman(R"([
    {"name":"purge","request":{"method":"PURGE","url":"u"}},
    {"name":"dav","item":[{"name":"find","request":{"method":"PROPFIND","url":"u"}}]},
    {"name":"typo","request":{"method":"PSOT","url":"u"}},
    {"name":"post","request":{"method":"post","url":"u"}},
    {"name":"none","request":{"url":"u"}},
    {"name":"blank","request":{"method":"","url":"u"}},
    {"name":"text","request":"u"}])");
  CollectionImportNotes notes;
  auto c = import_collection_text(doc, &notes);
  ASSERT_TRUE(c.has_value()) << c.error();
  EXPECT_EQ(notes.methods_read_as_get, 3u);
  std::vector<HttpMethod> methods;
  for (const ApiRequest& r : c->requests) methods.push_back(r.method);
  EXPECT_EQ(methods, (std::vector<HttpMethod>{HttpMethod::Get, HttpMethod::Get, HttpMethod::Get, HttpMethod::Post,
                                              HttpMethod::Get, HttpMethod::Get, HttpMethod::Get}));
  // A zero count gives no message, so it adds nothing when joined into collection_import_message.
  EXPECT_EQ(methods_read_as_get_message(0), "");
  EXPECT_EQ(methods_read_as_get_message(3),
            "3 request có method mà Sorvel không gửi được; các request này được nhập với method GET.");
}

// A document wrapped in a "collection" member is unwrapped first. Without info, the default name
// applies, as it does for a bare item list.
TEST(CollectionImport, PostmanApiWrapperAndCollectionsWithoutInfo) {
  struct Case {
    const char* name;
    std::string text;
    std::string collection_name;
  };
  const Case cases[] = {
      {"wrapped", R"({"collection":{"info":{"name":"From API","schema":"x"},"item":[{"request":"u"}]}})", "From API"},
      {"wrapped without info", R"({"collection":{"item":[{"request":"u"}]}})", "Imported Postman Collection"},
      {"no info", R"({"item":[{"name":"r","request":{"method":"GET","url":"u"}}]})", "Imported Postman Collection"},
  };
  for (const Case& c : cases) {
    auto r = import_collection_text(c.text);
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
    EXPECT_EQ(r->name, c.collection_name) << c.name;
    ASSERT_EQ(r->requests.size(), 1u) << c.name;
    EXPECT_EQ(r->requests[0].url, "u") << c.name;
  }
}

TEST(CollectionImport, PostmanV20AndEventsIgnored) {
  // A v2.0 document: url as text, events and responses that are never read.
  const std::string doc = R"doc({
    "info": {"name": "Old", "schema": "https://schema.getpostman.com/json/collection/v2.0.0/collection.json"},
    "event": [{"listen": "prerequest", "script": {"exec": ["pm.environment.set('x', 1)"]}}],
    "variable": [{"key": "base", "value": "https://h"}],
    "item": [{
      "name": "Get",
      "event": [{"listen": "test", "script": {"exec": ["throw 1"]}}],
      "request": {"method": "GET", "url": "{{base}}/p?x={{x}}", "header": [{"key": "A", "value": "{{x}}"}]},
      "response": [{"name": "saved", "body": "{}"}]
    }]
  })doc";
  // Events, variables and saved responses are ignored. Placeholders in the url and headers are
  // kept unsubstituted, and the query still splits into params.
  auto c = import_collection_text(doc);
  ASSERT_TRUE(c.has_value()) << c.error();
  EXPECT_EQ(c->name, "Old");
  ASSERT_EQ(c->requests.size(), 1u);
  const ApiRequest& r = c->requests[0];
  EXPECT_EQ(r.url, "{{base}}/p");
  EXPECT_EQ(r.params, (std::vector<KeyValue>{row("x", "{{x}}"), blank_row}));
  EXPECT_EQ(r.headers, (std::vector<KeyValue>{row("A", "{{x}}"), blank_row}));
  // Only the appended blank extractor is present, and no refresh link is made.
  EXPECT_TRUE(r.extractors.size() == 1 && is_blank_row(r.extractors[0]));
  EXPECT_FALSE(r.on_401_refresh_request_id.has_value());
}

// With no raw, or a blank one, the address is assembled from parts. A ":" after the protocol is
// dropped before "://". Host segments join with "." and the port follows ":". Path segments join
// with "/", with object segments giving their value. An empty last segment leaves a trailing
// slash. Non-blank raw wins, and no parts gives "".
TEST(CollectionImport, PostmanUrlObjectWithoutRaw) {
  struct Case {
    const char* name;
    std::string url;
    std::string address;
    std::vector<KeyValue> params;  // before the blank row
  };
  const Case cases[] = {
      {"all parts",
       R"({"protocol":"https","host":["api","example","com"],"port":"8443","path":["v1","users"],"query":[{"key":"page","value":"2"}]})",
       "https://api.example.com:8443/v1/users", {row("page", "2")}},
      {"placeholder host", R"({"host":["{{baseUrl}}"],"path":["users",":id"]})", "{{baseUrl}}/users/:id", {}},
      {"host and path as texts", R"({"protocol":"http:","host":"h.test","path":"/a/b"})", "http://h.test/a/b", {}},
      {"path text without slash", R"({"host":"h","path":"a"})", "h/a", {}},
      {"numeric port", R"({"protocol":"http","host":["localhost"],"port":3000})", "http://localhost:3000", {}},
      {"path segment objects", R"({"host":["h"],"path":[{"type":"string","value":"x"},"y"]})", "h/x/y", {}},
      {"trailing slash", R"({"host":["h"],"path":[""]})", "h/", {}},
      {"empty raw uses the parts", R"({"raw":"","host":["h"]})", "h", {}},
      {"blank raw uses the parts", R"({"raw":"  ","host":["{{base}}"],"path":["v1","x"]})", "{{base}}/v1/x", {}},
      {"raw wins over parts", R"({"raw":"https://r/p","host":["other"]})", "https://r/p", {}},
      {"nothing", R"({})", "", {}},
  };
  for (const Case& c : cases) {
    // The query array still supplies params when the address is assembled.
    ApiRequest r = only_request(postman(R"([{"name":"r","request":{"url":)" + c.url + "}}]"));
    EXPECT_EQ(r.url, c.address) << c.name;
    std::vector<KeyValue> params = c.params;
    params.push_back(blank_row);
    EXPECT_EQ(r.params, params) << c.name;
  }
}

TEST(CollectionImport, PostmanHeaderText) {
  // Format 2.0 lets "header" be one text of "Name: value" lines.
  ApiRequest r = only_request(postman(
      R"([{"name":"r","request":{"url":"u","header":"Content-Type: application/json\r\nX-Token:  {{token}} \n\nno colon\n: no name\nX-Url: http://h:1/"}}])"));
  EXPECT_EQ(r.headers, (std::vector<KeyValue>{row("Content-Type", "application/json"), row("X-Token", "{{token}}"),
                                              row("X-Url", "http://h:1/"), blank_row}));
  // An empty header text yields only the blank row.
  EXPECT_EQ(only_request(postman(R"([{"name":"r","request":{"url":"u","header":""}}])")).headers,
            (std::vector<KeyValue>{blank_row}));
}

// Mapping of the object parameter form and of oauth2. A header token with a bearer prefix
// (trimmed, any case), or with no prefix key, becomes AuthBearer. Any other prefix becomes an
// Authorization api key "prefix token", and an empty prefix gives the token alone. queryParams
// gives access_token in the query. A missing or blank token, or tokenType mac, maps to nothing.
TEST(CollectionImport, PostmanAuthObjectFormAndOAuth2) {
  struct Case {
    const char* name;
    std::string json;
    std::optional<AuthConfig> auth;
  };
  const Case cases[] = {
      // Format 2.0 writes the parameters as one object.
      {"v2.0 basic", R"({"type":"basic","basic":{"username":"u","password":"{{pw}}","showPassword":false}})",
       AuthBasic{"u", "{{pw}}"}},
      {"v2.0 bearer", R"({"type":"bearer","bearer":{"token":"{{token}}"}})", AuthBearer{"{{token}}"}},
      {"v2.0 apikey", R"({"type":"apikey","apikey":{"key":"X-K","value":"v","in":"query"}})",
       AuthApiKey{"X-K", "v", AddTo::Query}},
      {"v2.0 non-text value", R"({"type":"bearer","bearer":{"token":5}})", AuthBearer{""}},
      // OAuth 2.0 with a token: sent as the runner sends it.
      {"oauth2 token in header",
       R"({"type":"oauth2","oauth2":[{"key":"accessToken","value":"{{access}}"},{"key":"addTokenTo","value":"header"},{"key":"grant_type","value":"client_credentials"}]})",
       AuthBearer{"{{access}}"}},
      {"oauth2 header is the default", R"({"type":"oauth2","oauth2":[{"key":"accessToken","value":"t"}]})",
       AuthBearer{"t"}},
      {"oauth2 v2.0 object", R"({"type":"oauth2","oauth2":{"accessToken":"t","addTokenTo":"header"}})", AuthBearer{"t"}},
      {"oauth2 bearer prefix in any case",
       R"({"type":"oauth2","oauth2":[{"key":"accessToken","value":"t"},{"key":"headerPrefix","value":" bearer "}]})",
       AuthBearer{"t"}},
      {"oauth2 other prefix",
       R"({"type":"oauth2","oauth2":[{"key":"accessToken","value":"t"},{"key":"headerPrefix","value":"Token"}]})",
       AuthApiKey{"Authorization", "Token t", AddTo::Header}},
      {"oauth2 empty prefix",
       R"({"type":"oauth2","oauth2":[{"key":"accessToken","value":"t"},{"key":"headerPrefix","value":""}]})",
       AuthApiKey{"Authorization", "t", AddTo::Header}},
      {"oauth2 token in query",
       R"({"type":"oauth2","oauth2":[{"key":"accessToken","value":"t"},{"key":"addTokenTo","value":"queryParams"}]})",
       AuthApiKey{"access_token", "t", AddTo::Query}},
      {"oauth2 without token", R"({"type":"oauth2","oauth2":[{"key":"addTokenTo","value":"header"}]})", std::nullopt},
      {"oauth2 blank token", R"({"type":"oauth2","oauth2":[{"key":"accessToken","value":"  "}]})", std::nullopt},
      {"oauth2 mac token", R"({"type":"oauth2","oauth2":[{"key":"accessToken","value":"t"},{"key":"tokenType","value":"mac"}]})",
       std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(postman_auth_to_config(*parse_json_text(c.json)), c.auth) << c.name;
  // On a request, the token replaces the inherited authentication.
  const std::string doc = postman(
      R"([{"name":"r","request":{"url":"u","auth":{"type":"oauth2","oauth2":[{"key":"accessToken","value":"t"}]}}}])",
      R"("auth":{"type":"noauth"},)");
  // The request's oauth2 token replaces the collection's noauth.
  EXPECT_EQ(only_request(doc).auth, AuthConfig{AuthBearer{"t"}});
}

// Unnamed or blank-named folders get "Folder N", counted among the unnamed folders of one list.
// The number skips past a name a sibling already holds, so an unnamed folder after "Folder 1" is
// "Folder 2". Each nested list counts from 1 again. Requests in the list do not move the count.
TEST(CollectionImport, UnnamedFoldersKeepTheirPlaces) {
  struct Case {
    const char* name;
    std::string items;
    std::string folders;
    std::string requests;
  };
  const Case cases[] = {
      {"numbered in order", R"([{"item":[{"name":"a","request":"u"}]},{"name":"  ","item":[{"name":"b","request":"u"}]}])",
       "Folder 1;Folder 2", "a@Folder 1;b@Folder 2"},
      {"past a named sibling", R"([{"name":"Folder 1","item":[]},{"item":[{"name":"x","request":"u"}]}])",
       "Folder 1;Folder 2", "x@Folder 2"},
      {"numbered within their list",
       R"([{"name":"A","item":[{"item":[{"name":"x","request":"u"}]}]},{"item":[{"name":"y","request":"u"}]}])",
       "A;A/Folder 1;Folder 1", "x@A/Folder 1;y@Folder 1"},
      {"an unnamed request is still Request", R"([{"request":"u"},{"item":[]}])", "Folder 1", "Request@"},
  };
  for (const Case& c : cases) {
    auto r = import_collection_text(postman(c.items));
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
    EXPECT_EQ(folders_of(*r), c.folders) << c.name;
    EXPECT_EQ(requests_of(*r), c.requests) << c.name;
  }
}

TEST(CollectionImport, WalkOrderOnADeepTree) {
  // Built as a value, past what the text reader accepts: the walk keeps the
  // order of the recursive rule (children first, then the element's own
  // request) with its own stack.
  const std::size_t depth = 400;
  // The innermost element is a plain request named "leaf".
  Json node = Json::object();
  node["name"] = "leaf";
  node["request"] = "u";
  // Built inside out: i runs from depth - 1 down to 0, so the outermost folder is f0. Each folder
  // wraps the previous node and also has its own request.
  for (std::size_t i = depth; i-- > 0;) {
    Json folder = Json::object();
    folder["name"] = "f" + std::to_string(i);
    folder["item"] = Json::array({std::move(node)});
    folder["request"] = "u";
    node = std::move(folder);
  }
  std::vector<FolderPath> folders;
  std::vector<ApiRequest> requests;
  // walk_postman_items is called directly with the item array, an empty base path, AuthNone as
  // inherited auth and the two output vectors. This skips the text reader.
  walk_postman_items(Json::array({node}), {}, AuthNone{}, folders, requests);
  // One folder per level, 400, with the deepest path holding all 400 names. There are 401
  // requests: leaf first, then each folder's own request from f399 out to f0, with paths
  // shortening by one.
  ASSERT_EQ(folders.size(), depth);
  EXPECT_EQ(folders.back().size(), depth);
  ASSERT_EQ(requests.size(), depth + 1);
  EXPECT_EQ(requests[0].name, "leaf");
  EXPECT_EQ(requests[0].folder_path.size(), depth);
  EXPECT_EQ(requests[1].name, "f" + std::to_string(depth - 1));
  EXPECT_EQ(requests[1].folder_path.size(), depth - 1);
  EXPECT_EQ(requests.back().name, "f0");
  EXPECT_TRUE(requests.back().folder_path.empty());
}

// The mark held in bom is skipped once at the very start, before either the item-list form or the
// program's own form is read.
TEST(CollectionImport, ByteOrderMarkSkipped) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::string text;
    std::string collection_name;
  };
  Collection own = new_collection("Own");
  own.requests = {new_api_request()};
  const Case cases[] = {
      {"postman", bom + postman(R"([{"request":"u"}])"), "P"},
      {"own format", bom + collection_to_pretty_json(own), "Own"},
  };
  for (const Case& c : cases) {
    auto r = import_collection_text(c.text);
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
    EXPECT_EQ(r->name, c.collection_name) << c.name;
  }
  // Only one mark, and only at the start.
  EXPECT_FALSE(import_collection_text(bom + bom + postman(R"([{"request":"u"}])")).has_value());
  // The data-folder reader still refuses it.
  EXPECT_FALSE(parse_json_text(bom + "{}").has_value());
}

// A document with id, order, folders and requests is refused with kPostmanV1Message rather than
// read as the program's own form.
TEST(CollectionImport, PostmanV1Refused) {
  const std::string v1 =
      R"({"id":"7e1b0a4c-1111-4a4a-8b8b-000000000001","name":"Old","order":["r1"],"folders":[],)"
      R"("requests":[{"id":"r1","headers":"","url":"https://h","method":"GET","collectionId":"7e1b0a4c-1111-4a4a-8b8b-000000000001"}]})";
  auto r = import_collection_text(v1);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), kPostmanV1Message);
  // Requests that name their collection also mark the old format.
  auto no_order = import_collection_text(R"({"name":"Old","requests":[{"dataMode":"raw"}]})");
  ASSERT_FALSE(no_order.has_value());
  EXPECT_EQ(no_order.error(), kPostmanV1Message);
}

// Two imports of one document share no collection or request ids, and requests within one import
// get distinct ids.
TEST(CollectionImport, NewIdsEveryTime) {
  const std::string doc = postman(R"([{"name":"a","request":"u"},{"name":"b","request":"u"}])");
  auto first = import_collection_text(doc);
  auto second = import_collection_text(doc);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->id, second->id);
  EXPECT_NE(first->requests[0].id, first->requests[1].id);
  EXPECT_NE(first->requests[0].id, second->requests[0].id);
}

}  // namespace
}  // namespace sorvel
