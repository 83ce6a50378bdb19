/*
 * Tests turning a Collection into the shared collection document format and into its own stored
 * JSON, and the file names those exports get. Small builders give fixed ids, names and URLs so
 * expected text can be written out literally. parsed reads exported text back through
 * parse_json_text, and outline squeezes the item tree into a short string. Cases cover the exact
 * pretty text, folder order, auth and body mapping, how the raw URL and its parts come from the
 * URL and param rows, deep nesting, dropped blank rows, and file-name rules.
 */
#include "exporter/collection_export.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/blank_rows.hpp"
#include "model/json_read.hpp"
#include "model/json_write.hpp"

namespace sorvel {
namespace {

using Json = nlohmann::ordered_json;

// The same argument always gives the same bytes, so the id prints to a fixed text form that the
// expected outputs spell out; only the last byte differs between callers.
Uuid fixed_id(std::uint8_t last) {
  Uuid id;
  id.bytes[0] = 0x12;
  id.bytes[6] = 0x40;
  id.bytes[8] = 0x80;
  id.bytes[15] = last;
  return id;
}

KeyValue row(std::string key, std::string value, bool enabled = true, std::string description = {}) {
  return KeyValue{enabled, std::move(key), std::move(value), std::move(description)};
}

// Starts from new_api_request, whose defaults include blank rows (the blank-row test relies on
// this), and sets a URL so every item has one.
ApiRequest request_named(std::string name, FolderPath folder = {}) {
  ApiRequest r = new_api_request();
  r.name = std::move(name);
  r.folder_path = std::move(folder);
  r.url = "https://api.test/x";
  return r;
}

// The fixed_id(1) id and the name Shop both appear in the exact-text checks.
Collection collection_of(std::vector<FolderPath> folders, std::vector<ApiRequest> requests) {
  Collection c;
  c.id = fixed_id(1);
  c.name = "Shop";
  c.folders = std::move(folders);
  c.requests = std::move(requests);
  return c;
}

// On a parse failure the check is recorded and a null Json is returned, so the test goes on and
// fails in its later checks instead of stopping.
Json parsed(const std::string& text) {
  auto value = parse_json_text(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : Json();
}

// A compact outline of the tree: folders as "name[...]", requests by name.
std::string outline(const Json& items) {
  std::string out;
  for (const Json& item : items) {
    if (!out.empty()) out += ",";
    out += item["name"].get<std::string>();
    if (item.contains("item")) out += "[" + outline(item["item"]) + "]";
  }
  return out;
}

// Traces one request through the whole pretty text. The URL's own old=1 comes first, then the
// enabled rows a=1 and b; the empty-valued b is a bare key in raw and has a null value in the
// query array. Disabled c appears only in the array, marked disabled, and the blank row is gone.
TEST(PostmanCollectionExport, ExactTextOfOneRequest) {
  ApiRequest r = request_named("List orders");
  r.id = fixed_id(2);
  r.method = HttpMethod::Post;
  r.url = "https://api.test/orders?old=1";
  r.params = {row("a", "1"), row("b", ""), row("c", "3", false), row(" ", "")};
  r.headers = {row("Accept", "application/json", true, "what we take")};
  r.auth = AuthBearer{"{{token}}"};
  r.body.body_type = BodyType::Json;
  r.body.raw = "{\"n\":1}";
  Collection c = collection_of({}, {r});
  c.description = "";
  const std::string expected = R"({
  "info": {
    "_postman_id": "12000000-0000-4000-8000-000000000001",
    "name": "Shop",
    "description": "",
    "schema": "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"
  },
  "item": [
    {
      "name": "List orders",
      "request": {
        "method": "POST",
        "header": [
          {
            "key": "Accept",
            "value": "application/json",
            "description": "what we take",
            "disabled": false
          }
        ],
        "auth": {
          "type": "bearer",
          "bearer": [
            {
              "key": "token",
              "value": "{{token}}",
              "type": "string"
            }
          ]
        },
        "url": {
          "raw": "https://api.test/orders?old=1&a=1&b",
          "protocol": "https",
          "host": [
            "api",
            "test"
          ],
          "path": [
            "orders"
          ],
          "query": [
            {
              "key": "old",
              "value": "1",
              "description": "",
              "disabled": false
            },
            {
              "key": "a",
              "value": "1",
              "description": "",
              "disabled": false
            },
            {
              "key": "b",
              "value": null,
              "description": "",
              "disabled": false
            },
            {
              "key": "c",
              "value": "3",
              "description": "",
              "disabled": true
            }
          ]
        },
        "body": {
          "mode": "raw",
          "raw": "{\"n\":1}",
          "options": {
            "raw": {
              "language": "json"
            }
          }
        }
      },
      "response": []
    }
  ]
})";
  EXPECT_EQ(export_postman_collection(c), expected);
  EXPECT_EQ(kPostmanCollectionSchema.size(), 68u);
}

// An empty collection writes only info and an empty item array at the top level. With description
// and folders unset, the stored form keeps only id, name and requests.
TEST(PostmanCollectionExport, EmptyCollection) {
  Collection c = collection_of({}, {});
  Json doc = parsed(export_postman_collection(c));
  EXPECT_EQ(doc["item"], Json::array());
  EXPECT_EQ(doc.size(), 2u);
  EXPECT_EQ(export_collection_json(c),
            "{\n  \"id\": \"12000000-0000-4000-8000-000000000001\",\n  \"name\": \"Shop\",\n  \"requests\": []\n}");
}

// Declared folders are placed first, creating each level of their path. Requests then join in
// collection order, and each folder sits where it was first reached, so root requests and new
// folders interleave as they arrive. Names match exactly, case included, and a request never
// merges with a folder of the same name.
TEST(PostmanCollectionExport, FolderTree) {
  struct Case {
    const char* name;
    std::vector<FolderPath> folders;
    std::vector<ApiRequest> requests;
    std::string outline;
  };
  const Case cases[] = {
      {"declared nested, empty", {{"A", "B"}}, {}, "A[B[]]"},
      {"request after declared subfolder", {{"A", "B"}}, {request_named("r", {"A"})}, "A[B[],r]"},
      {"folder reached first comes first",
       {},
       {request_named("x1", {"X"}), request_named("y1", {"Y"}), request_named("x2", {"X"})},
       "X[x1,x2],Y[y1]"},
      {"root requests and folders in order of arrival",
       {{"D"}},
       {request_named("root1"), request_named("f", {"F"}), request_named("root2")},
       "D[],root1,F[f],root2"},
      {"request named like a folder is not a folder",
       {},
       {request_named("A"), request_named("inner", {"A"})},
       "A,A[inner]"},
      {"exact names", {{"a"}, {"A"}}, {}, "a[],A[]"},
  };
  for (const Case& c : cases) {
    Json doc = parsed(export_postman_collection(collection_of(c.folders, c.requests)));
    EXPECT_EQ(outline(doc["item"]), c.outline) << c.name;
  }
}

// A folder entry has just the name and item keys, in that order.
TEST(PostmanCollectionExport, FoldersCarryOnlyNameAndItems) {
  Json doc = parsed(export_postman_collection(collection_of({{"A"}}, {})));
  EXPECT_EQ(json_to_compact_text(doc["item"]), R"([{"name":"A","item":[]}])");
}

// Each auth kind becomes a type string plus a list of key, value and type entries. AuthNone
// becomes noauth with no list, and the AddTo choice of an API key becomes the in entry.
TEST(PostmanCollectionExport, Auth) {
  struct Case {
    AuthConfig auth;
    std::string json;
  };
  const Case cases[] = {
      {AuthNone{}, R"({"type":"noauth"})"},
      {AuthBearer{"t"}, R"({"type":"bearer","bearer":[{"key":"token","value":"t","type":"string"}]})"},
      {AuthBasic{"u", "p"},
       R"({"type":"basic","basic":[{"key":"username","value":"u","type":"string"},{"key":"password","value":"p","type":"string"}]})"},
      {AuthApiKey{"X-Key", "v", AddTo::Header},
       R"({"type":"apikey","apikey":[{"key":"key","value":"X-Key","type":"string"},{"key":"value","value":"v","type":"string"},{"key":"in","value":"header","type":"string"}]})"},
      {AuthApiKey{"k", "v", AddTo::Query},
       R"({"type":"apikey","apikey":[{"key":"key","value":"k","type":"string"},{"key":"value","value":"v","type":"string"},{"key":"in","value":"query","type":"string"}]})"},
  };
  for (const Case& c : cases) {
    ApiRequest r = request_named("r");
    r.auth = c.auth;
    EXPECT_EQ(json_to_compact_text(postman_request_item(r)["request"]["auth"]), c.json);
  }
}

// Body type None gives no body key at all. Form rows keep disabled entries flagged as disabled,
// and a multipart file field carries its path under src instead of value.
TEST(PostmanCollectionExport, Bodies) {
  struct Case {
    const char* name;
    RequestBody body;
    std::string json;  // empty: no "body" key
  };
  RequestBody none = request_body_default();
  RequestBody text;
  text.body_type = BodyType::RawText;
  text.raw = "hello";
  RequestBody form;
  form.body_type = BodyType::FormUrlEncoded;
  form.url_encoded = {row("a", "1"), row("b", "2", false)};
  RequestBody multi;
  multi.body_type = BodyType::Multipart;
  multi.multipart = {form_field_text("t", "v"), form_field_file("f", "/tmp/a.png")};
  // The file field is switched off to show that disabled formdata rows are still written.
  multi.multipart[1].enabled = false;
  const Case cases[] = {
      {"none", none, ""},
      {"raw text", text, R"({"mode":"raw","raw":"hello","options":{"raw":{"language":"text"}}})"},
      {"urlencoded", form,
       R"({"mode":"urlencoded","urlencoded":[{"key":"a","value":"1","type":"text","disabled":false},{"key":"b","value":"2","type":"text","disabled":true}]})"},
      {"formdata", multi,
       R"({"mode":"formdata","formdata":[{"key":"t","value":"v","type":"text","disabled":false},{"key":"f","src":"/tmp/a.png","type":"file","disabled":true}]})"},
  };
  for (const Case& c : cases) {
    ApiRequest r = request_named("r");
    r.body = c.body;
    Json item = postman_request_item(r);
    if (c.json.empty()) {
      EXPECT_FALSE(item["request"].contains("body")) << c.name;
    } else {
      EXPECT_EQ(json_to_compact_text(item["request"]["body"]), c.json) << c.name;
    }
  }
}

// A GET or HEAD that carries a body gets protocolProfileBehavior with disableBodyPruning, so the
// body is kept when the item is run. A None body, or a POST, leaves the key out.
TEST(PostmanCollectionExport, GetOrHeadBodyKeptForTheRunner) {
  struct Case {
    HttpMethod method;
    BodyType body_type;
    bool keeps;
  };
  const Case cases[] = {
      {HttpMethod::Get, BodyType::Json, true},
      {HttpMethod::Head, BodyType::RawText, true},
      {HttpMethod::Get, BodyType::None, false},
      {HttpMethod::Post, BodyType::Json, false},
  };
  for (const Case& c : cases) {
    ApiRequest r = request_named("r");
    r.method = c.method;
    r.body.body_type = c.body_type;
    r.body.raw = "{}";
    Json item = postman_request_item(r);
    const std::string label = std::string(to_string(c.method)) + " " + std::string(to_string(c.body_type));
    if (c.keeps) {
      EXPECT_EQ(json_to_compact_text(item["protocolProfileBehavior"]), R"({"disableBodyPruning":true})") << label;
    } else {
      EXPECT_FALSE(item.contains("protocolProfileBehavior")) << label;
    }
  }
}

TEST(PostmanCollectionExport, RawUrl) {
  struct Case {
    std::string url;
    std::vector<KeyValue> params;
    std::string raw;
  };
  const Case cases[] = {
      {"https://h/p", {}, "https://h/p"},
      // The query typed into the URL is sent, so it is written, as typed.
      {"https://h/p?x=9", {}, "https://h/p?x=9"},
      {"https://h/p?x=9", {row("a", "1"), row("b", ""), row("c", "3", false)}, "https://h/p?x=9&a=1&b"},
      {"https://h/p?x=a%2Fb&&y#top", {row("a", "1")}, "https://h/p?x=a%2Fb&y&a=1#top"},
      {"https://h/p#top", {row("a", "1")}, "https://h/p?a=1#top"},
      {"https://h/p?", {}, "https://h/p"},
      {"h", {row("", "v")}, "h?=v"},
      // Rows are written as the engine sends them; a blank stays a blank.
      {"h", {row("a b", "x&y")}, "h?a b=x%26y"},
      {"h", {row("ct", "a/b;"), row("sig", "ab=="), row("q", "1+1=2 50%")}, "h?ct=a%2Fb%3B&sig=ab%3D%3D&q=1%2B1%3D2 50%25"},
      {"{{base}}/p", {row("q", "{{v}}")}, "{{base}}/p?q={{v}}"},
      {"{{base}}/p", {row("q", "{{v}}/{{w}}")}, "{{base}}/p?q={{v}}%2F{{w}}"},
      {"{{base}}/p?id={{id}}", {}, "{{base}}/p?id={{id}}"},
      {"h", {row("c", "3", false)}, "h"},
  };
  for (const Case& c : cases) {
    ApiRequest r = request_named("r");
    r.url = c.url;
    r.params = c.params;
    EXPECT_EQ(postman_request_item(r)["request"]["url"]["raw"], c.raw) << c.url;
  }
}

// The URL's own pairs come first with values as typed: a bare key gets null and e= gets an empty
// string. Every row follows, disabled ones included, with values encoded as in raw and an empty
// row value written as null. The fragment goes to hash.
TEST(PostmanCollectionExport, QueryArrayHoldsTheUrlsQueryThenTheRows) {
  ApiRequest r = request_named("r");
  r.url = "https://h/p?x=a%2Fb&flag&e=#f";
  r.params = {row("ct", "a/b;"), row("off", "1", false), row("k", "")};
  Json url = postman_request_item(r)["request"]["url"];
  EXPECT_EQ(json_to_compact_text(url["query"]),
            R"([{"key":"x","value":"a%2Fb","description":"","disabled":false},)"
            R"({"key":"flag","value":null,"description":"","disabled":false},)"
            R"({"key":"e","value":"","description":"","disabled":false},)"
            R"({"key":"ct","value":"a%2Fb%3B","description":"","disabled":false},)"
            R"({"key":"off","value":"1","description":"","disabled":true},)"
            R"({"key":"k","value":null,"description":"","disabled":false}])");
  EXPECT_EQ(url["hash"], "f");
  EXPECT_EQ(url["path"], Json::array({"p"}));
}

// The parts beside "raw" are what the format's tools read; cut as they cut
// a URL, with placeholders whole.
TEST(PostmanCollectionExport, UrlParts) {
  // Hosts split on dots unless they are a placeholder or a bracketed IPv6 address, and port and
  // user info come out separately. The path splits on slashes, so a trailing slash gives an empty
  // last segment. A missing scheme means no protocol, and an empty URL gives no parts.
  struct Case {
    std::string url;
    std::string parts;  // compact JSON of the url object without "raw" and "query"
  };
  const Case cases[] = {
      {"https://api.test/v1/users", R"({"protocol":"https","host":["api","test"],"path":["v1","users"]})"},
      {"{{baseUrl}}/users", R"({"host":["{{baseUrl}}"],"path":["users"]})"},
      {"{{baseUrl}}", R"({"host":["{{baseUrl}}"]})"},
      {"http://127.0.0.1:8080/a/:id/", R"({"protocol":"http","host":["127","0","0","1"],"port":"8080","path":["a",":id",""]})"},
      {"https://{{host.name}}:{{port}}/x", R"({"protocol":"https","host":["{{host.name}}"],"port":"{{port}}","path":["x"]})"},
      {"https://h/p?q=1", R"({"protocol":"https","host":["h"],"path":["p"]})"},
      {"http://[::1]:9/x", R"({"protocol":"http","host":["[::1]"],"port":"9","path":["x"]})"},
      {"http://[::1]/x", R"({"protocol":"http","host":["[::1]"],"path":["x"]})"},
      {"https://u:p@h.io/", R"({"auth":{"user":"u","password":"p"},"protocol":"https","host":["h","io"],"path":[""]})"},
      {"https://h/p#top", R"({"protocol":"https","host":["h"],"path":["p"],"hash":"top"})"},
      {"https://h/a/{{seg/ment}}/b", R"({"protocol":"https","host":["h"],"path":["a","{{seg/ment}}","b"]})"},
      {"localhost:3000", R"({"host":["localhost"],"port":"3000"})"},
      {"", R"({})"},
  };
  for (const Case& c : cases) {
    ApiRequest r = request_named("r");
    r.url = c.url;
    Json url = postman_request_item(r)["request"]["url"];
    // raw has to be the first key of the url object; the parts are compared only after it is
    // removed.
    EXPECT_EQ(url.begin().key(), "raw") << c.url;
    url.erase("raw");
    url.erase("query");
    EXPECT_EQ(json_to_compact_text(url), c.parts) << c.url;
  }
}

TEST(PostmanCollectionExport, QueryRowsReadBackAsRaw) {
  // A row with an empty value is written with a null value, which the
  // format's tools write back as the key alone, as "raw" has it.
  ApiRequest r = request_named("r");
  // The disabled c with an empty value also gets null, so the rule does not depend on whether a
  // row is sent.
  r.params = {row("a", "1"), row("b", ""), row("c", "", false)};
  Json query = postman_request_item(r)["request"]["url"]["query"];
  EXPECT_EQ(json_to_compact_text(query),
            R"([{"key":"a","value":"1","description":"","disabled":false},)"
            R"({"key":"b","value":null,"description":"","disabled":false},)"
            R"({"key":"c","value":null,"description":"","disabled":true}])");
}

TEST(PostmanCollectionExport, DeepFoldersWithoutRecursion) {
  // A folder path as deep as a crafted file may make it: written and taken
  // apart without the call stack growing with it.
  // (The pretty text grows with the square of the depth, and the reader
  // stops at 127 levels: the text is checked on a shallower tree.)
  FolderPath shallow(50, "d");
  Json doc = parsed(export_postman_collection(collection_of({shallow}, {request_named("leaf", shallow)})));
  const Json* list = &doc["item"];
  // Descends through the first entry of each item array fifty times, so the leaf must sit in the
  // innermost folder.
  for (std::size_t i = 0; i < shallow.size(); ++i) list = &(*list)[0]["item"];
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0]["name"], "leaf");

  // Builds the entry tree for 200000 levels and writes it into a compact writer. Each level adds
  // 20 bytes of opening text and 2 of closing, about 4.4 million bytes in all.
  FolderPath deep(200000, "d");
  std::vector<PostmanEntry> root;
  postman_folder_items(root, deep);
  std::string items;
  CompactJsonWriter w(items);
  write_postman_items(root, w);
  std::string want = "[";
  for (std::size_t i = 0; i < deep.size(); ++i) want += R"({"name":"d","item":[)";
  for (std::size_t i = 0; i < deep.size(); ++i) want += "]}";
  // Comparing with == inside EXPECT_TRUE means a failure does not print both multi-megabyte
  // strings.
  EXPECT_TRUE(items == want + "]");
}

// A request item has only name, request and response, and its request has only method, header,
// auth and url. The folder path, extractors and 401 refresh id are not written, the default body
// adds no body key, and the Ws method is written as WS.
TEST(PostmanCollectionExport, RequestItemKeysAndMethods) {
  ApiRequest r = request_named("ws", {"F"});
  r.method = HttpMethod::Ws;
  r.extractors = {ResponseExtractor{true, ExtractorSource::Body, "$.t", "token", false}};
  r.on_401_refresh_request_id = fixed_id(9);
  Json item = postman_request_item(r);
  std::vector<std::string> keys, request_keys;
  for (auto& [k, v] : item.items()) keys.push_back(k);
  for (auto& [k, v] : item["request"].items()) request_keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "request", "response"}));
  EXPECT_EQ(request_keys, (std::vector<std::string>{"method", "header", "auth", "url"}));
  EXPECT_EQ(item["request"]["method"], "WS");
  EXPECT_EQ(item["response"], Json::array());
}

// Only the inserted H header survives. The blank rows from new_api_request are dropped from both
// exports, and the stored form also has no extractors key.
TEST(PostmanCollectionExport, BlankRowsNeverExported) {
  ApiRequest r = request_named("r");  // new requests carry blank rows
  r.headers.insert(r.headers.begin(), row("H", "1"));
  r.body.body_type = BodyType::FormUrlEncoded;
  Collection c = collection_of({}, {r});
  Json doc = parsed(export_postman_collection(c));
  const Json& req = doc["item"][0]["request"];
  EXPECT_EQ(req["header"].size(), 1u);
  EXPECT_EQ(req["url"]["query"].size(), 0u);
  EXPECT_EQ(req["body"]["urlencoded"].size(), 0u);
  Json own = parsed(export_collection_json(c));
  EXPECT_EQ(own["requests"][0]["headers"].size(), 1u);
  EXPECT_EQ(own["requests"][0]["params"].size(), 0u);
  EXPECT_FALSE(own["requests"][0].contains("extractors"));
}

// The stored export is exactly the pretty stored JSON of the collection with blank rows removed.
// Keys come in the order id, name, description, folders, requests; file_stem is not written; the
// refresh id appears in its text form; and the text ends at the closing brace with no line feed.
TEST(OwnCollectionExport, IsTheStoredForm) {
  ApiRequest r = request_named("r", {"F"});
  r.id = fixed_id(2);
  r.on_401_refresh_request_id = fixed_id(7);
  Collection c = collection_of({{"F"}}, {r});
  c.description = "d";
  c.file_stem = "shop-12000000";
  EXPECT_EQ(export_collection_json(c), collection_to_pretty_json(collection_without_blank_rows(c)));
  Json doc = parsed(export_collection_json(c));
  std::vector<std::string> keys;
  for (auto& [k, v] : doc.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "description", "folders", "requests"}));
  EXPECT_EQ(doc["requests"][0]["on_401_refresh_request_id"], to_string(fixed_id(7)));
  EXPECT_EQ(export_collection_json(c).back(), '}');
}

// Runs of characters that are not letters or digits, including tab and a byte that is not valid
// UTF-8, become one dash, while typed dashes and underscores stay, so a - b gives a---b. Leading
// replaced runs vanish, trailing dashes are cut even if typed, and a typed leading dash stays. A
// name left empty falls back to the second argument.
TEST(ExportFileSlug, Names) {
  struct Case {
    std::string name;
    std::string slug;
  };
  const Case cases[] = {
      {"My API: beta (2)", "My-API-beta-2"},
      {"  Đơn hàng  ", "Đơn-hàng"},
      {"a - b", "a---b"},
      {"***", "collection"},
      {"", "collection"},
      {"x--", "x"},
      {"snake_case-name", "snake_case-name"},
      {"日本語 テスト", "日本語-テスト"},
      {"v²½", "v²½"},
      {"tab\there", "tab-here"},
      {"-lead", "-lead"},
      {std::string("bad\xff" "byte"), "bad-byte"},
  };
  for (const Case& c : cases) EXPECT_EQ(export_file_slug(c.name, "collection"), c.slug) << c.name;
  EXPECT_EQ(export_file_slug("!", "environment"), "environment");
}

// The suffix takes 24 of the 255 bytes, leaving 231 for the slug, so 400 x's are cut to 231. The
// cut never splits a UTF-8 sequence. For 230 y's followed by -z, a cut at 231 ends in a dash,
// which is then dropped, leaving 230 y's.
TEST(ExportFileName, FitsIn255Bytes) {
  const std::string suffix = ".postman_collection.json";
  struct Case {
    const char* name;
    std::string input;
    std::string file;
  };
  const Case cases[] = {
      {"short", "My API", "My-API" + suffix},
      {"empty", "", "collection" + suffix},
      {"long ascii", std::string(400, 'x'), std::string(255 - suffix.size(), 'x') + suffix},
      // 231 bytes of room: 115 two-byte letters fit, the 116th would be cut in half.
      {"long two-byte letters", [] { std::string s; for (int i = 0; i < 200; ++i) s += "đ"; return s; }(),
       [&] { std::string s; for (int i = 0; i < 115; ++i) s += "đ"; return s + suffix; }()},
      {"cut before a dash", std::string(230, 'y') + " z", std::string(230, 'y') + suffix},
  };
  for (const Case& c : cases) {
    std::string file = export_file_name(c.input, "collection", suffix);
    EXPECT_EQ(file, c.file) << c.name;
    EXPECT_LE(file.size(), 255u) << c.name;
  }
}

}  // namespace
}  // namespace sorvel
