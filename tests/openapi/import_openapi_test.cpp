/*
 * Tests import_openapi and import_openapi_document, which read OpenAPI 3.x or Swagger 2.0 text or
 * JSON into a Collection of ApiRequests, plus an Environment holding base_url and the auth
 * variables when asked for. Parameterised tables cover the error messages for empty, unreadable or
 * endpoint-less documents, how the base address is picked from servers, host, basePath, schemes
 * and the download source, and which server each operation's url uses. Whole-document tests check
 * folders from tags and path segments, request names and order, parameter rows, bodies built from
 * schemas, auth from security requirements, YAML numbers read as text, the size and folder-depth
 * bounds, and the counts of skipped references and TRACE operations.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "model/folder_paths.hpp"
#include "model/json_write.hpp"
#include "openapi/import_openapi.hpp"

namespace sorvel {
namespace {

using Json = nlohmann::ordered_json;

// ---- Failures --------------------------------------------------------------

struct FailCase {
  std::string label;
  std::string text;
  std::string expect;  // the whole message, or its start when it ends with "…"
};

class ImportFails : public ::testing::TestWithParam<FailCase> {};

TEST_P(ImportFails, Message) {
  const FailCase& c = GetParam();
  // true asks for an environment. Every failure comes back as one text message rather than a
  // partial result.
  auto result = import_openapi(c.text, std::nullopt, true);
  ASSERT_FALSE(result.has_value()) << c.label;
  // The ellipsis is three bytes in UTF-8, so dropping the last three bytes leaves the prefix to
  // match.
  if (c.expect.ends_with("…"))
    EXPECT_TRUE(result.error().starts_with(c.expect.substr(0, c.expect.size() - 3))) << c.label << ": "
                                                                                      << result.error();
  else
    EXPECT_EQ(result.error(), c.expect) << c.label;
}

// Expected for any value that parses but lacks a version field or paths, including a JSON array
// and a bare YAML string.
const std::string not_openapi =
    "Tài liệu không phải chuẩn OpenAPI 3.x hoặc Swagger 2.0 (thiếu trường `openapi`/`swagger` hoặc `paths`).";
const std::string no_endpoint = "Không tìm thấy HTTP endpoint nào trong tài liệu OpenAPI / Swagger.";

// Blank means only Unicode white space (U+3000 too) or a byte-order mark before spaces.
// Multi-document YAML and alias cycles are refused, the cycle with its line and column. Path
// entries that are not lower-case operation objects leave no endpoint. A skipped TRACE appends its
// count to the message.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportFails,
    ::testing::Values(
        FailCase{"empty", "", "Nội dung OpenAPI / Swagger trống."},
        FailCase{"blank", " \n\t\u3000", "Nội dung OpenAPI / Swagger trống."},
        FailCase{"two YAML documents", "openapi: 3.0.0\n---\npaths: {}\n",
                 "Không đọc được định dạng JSON hoặc YAML của OpenAPI: more than one YAML document in the text"},
        FailCase{"broken YAML", "openapi: [3\npaths: {}\n",
                 "Không đọc được định dạng JSON hoặc YAML của OpenAPI: yaml-cpp: error…"},
        FailCase{"JSON list", "[1, 2]", not_openapi},
        FailCase{"plain text", "hello there", not_openapi},
        FailCase{"no paths", R"({"openapi":"3.0.0"})", not_openapi},
        FailCase{"neither openapi nor swagger", R"({"paths":{}})", not_openapi},
        FailCase{"paths as a list", R"({"openapi":"3.0.0","paths":[]})", "Trường `paths` trong OpenAPI không hợp lệ."},
        FailCase{"empty paths", R"({"openapi":"3.0.0","paths":{}})", no_endpoint},
        FailCase{"webhooks only",
                 "openapi: 3.1.0\ninfo: {title: Hooks}\nwebhooks:\n  newPet:\n    post: {summary: New pet}\n",
                 "Tài liệu OpenAPI chỉ mô tả `webhooks` (không có `paths`): không có endpoint nào để gửi request."},
        FailCase{"byte-order mark before nothing", "\xEF\xBB\xBF  \n", "Nội dung OpenAPI / Swagger trống."},
        FailCase{"alias cycle", "openapi: 3.0.0\npaths: &p\n  /a: *p\n",
                 "Không đọc được định dạng JSON hoặc YAML của OpenAPI: YAML alias at line 3, column 7 refers to a node that contains it (a cycle)"},
        FailCase{"only non-operations", R"({"swagger":"2.0","paths":{"/a":{"GET":{},"trace":"x","get":"x","parameters":[]},"/b":3}})",
                 no_endpoint},
        FailCase{"only TRACE", R"({"openapi":"3.0.0","paths":{"/a":{"trace":{}}}})",
                 no_endpoint + " Đã bỏ qua 1 thao tác TRACE (Sorvel không gửi method TRACE)."}));

// ---- Base address ------------------------------------------------------------------

struct BaseCase {
  std::string label;
  std::string document;
  std::optional<std::string> source;
  std::string expect;
};

class BaseAddress : public ::testing::TestWithParam<BaseCase> {};

// Each document is imported twice. With the environment, the chosen address is base_url's value;
// without it, the same address minus trailing slashes is written in front of each request url.
TEST_P(BaseAddress, BaseUrlVariable) {
  const BaseCase& c = GetParam();
  auto result = import_openapi(c.document, c.source, true);
  ASSERT_TRUE(result.has_value()) << c.label << ": " << result.error();
  ASSERT_TRUE(result->environment.has_value());
  EXPECT_EQ(result->environment->variables.at(0).key, "base_url");
  EXPECT_EQ(result->environment->variables.at(0).value, c.expect) << c.label;
  // Without the environment the address starts every url, trailing "/" removed.
  auto plain = import_openapi(c.document, c.source, false);
  ASSERT_TRUE(plain.has_value());
  std::string base = c.expect;
  while (!base.empty() && base.back() == '/') base.pop_back();
  EXPECT_EQ(plain->collection.requests.at(0).url, base + "/x") << c.label;
  EXPECT_FALSE(plain->environment.has_value());
}

// Wraps a servers fragment (with its trailing comma, or empty) in an OpenAPI 3.0 document with a
// single GET /x operation.
std::string oa3(const std::string& servers) {
  return R"({"openapi":"3.0.0",)" + servers + R"("paths":{"/x":{"get":{}}}})";
}
std::string sw2(const std::string& fields) { return R"({"swagger":"2.0",)" + fields + R"("paths":{"/x":{"get":{}}}})"; }

INSTANTIATE_TEST_SUITE_P(
    Cases, BaseAddress,
    ::testing::Values(
        BaseCase{"absolute server", oa3(R"("servers":[{"url":" https://api.shop.test/v1/ "},{"url":"http://other"}],)"),
                 std::nullopt, "https://api.shop.test/v1"},
        BaseCase{"server variables", oa3(R"("servers":[{"url":"/api/{version}/","variables":{"version":{"default":"v2"}}}],)"),
                 std::nullopt, "http://localhost:8000/api/v2"},
        BaseCase{"variable without default stays", oa3(R"("servers":[{"url":"/api/{version}","variables":{"version":{"enum":["v1"]}}}],)"),
                 std::nullopt, "http://localhost:8000/api/{version}"},
        BaseCase{"variables replaced in order",
                 oa3(R"("servers":[{"url":"{scheme}://{host}/{p}","variables":{"scheme":{"default":"http"},"host":{"default":"{p}.test"},"p":{"default":"q"}}}],)"),
                 std::nullopt, "http://q.test/q"},
        BaseCase{"relative server joined to the source origin", oa3(R"("servers":[{"url":"/v3"}],)"),
                 "http://127.0.0.1:9000/docs/openapi.json", "http://127.0.0.1:9000/v3"},
        BaseCase{"relative server without leading slash kept", oa3(R"("servers":[{"url":"api/v1"}],)"), std::nullopt,
                 "api/v1"},
        BaseCase{"slash only falls back to the placeholder", oa3(R"("servers":[{"url":"/"}],)"), std::nullopt,
                 "https://api.example.com"},
        BaseCase{"slash only falls back to the origin", oa3(R"("servers":[{"url":"/"}],)"), "https://docs.shop.test:443/o.yaml",
                 "https://docs.shop.test"},
        BaseCase{"scheme-relative server without a source", oa3(R"("servers":[{"url":"//petstore.test/v2/"}],)"),
                 std::nullopt, "https://petstore.test/v2"},
        BaseCase{"scheme-relative server takes the source's scheme", oa3(R"("servers":[{"url":"//petstore.test/v2"}],)"),
                 "http://docs.shop.test:8080/openapi.json", "http://petstore.test/v2"},
        BaseCase{"scheme-relative server from a variable",
                 oa3(R"("servers":[{"url":"{root}/v1","variables":{"root":{"default":"//{region}.shop.test"},"region":{"default":"eu"}}}],)"),
                 "https://docs.shop.test/o.json", "https://eu.shop.test/v1"},
        BaseCase{"source without scheme leaves a scheme-relative server https",
                 oa3(R"("servers":[{"url":"//petstore.test"}],)"), "docs.shop.test/a", "https://petstore.test"},
        BaseCase{"no servers", oa3(""), std::nullopt, "https://api.example.com"},
        BaseCase{"no servers, downloaded", oa3(""), "http://Docs.Shop.TEST:8080/a", "http://docs.shop.test:8080"},
        BaseCase{"source without scheme gives no origin", oa3(""), "docs.shop.test/a", "https://api.example.com"},
        BaseCase{"first server without url", oa3(R"("servers":[{"description":"x"},{"url":"https://b"}],)"),
                 std::nullopt, "https://api.example.com"},
        BaseCase{"swagger host, basePath and https preferred",
                 sw2(R"("host":" petstore.test ","basePath":"/v2//","schemes":["http","https"],)"), std::nullopt,
                 "https://petstore.test/v2"},
        BaseCase{"swagger first text scheme", sw2(R"("host":"h.test","schemes":[1,"http","ws"],)"), std::nullopt,
                 "http://h.test"},
        BaseCase{"swagger without texts in schemes", sw2(R"("host":"h.test","schemes":[1],)"), std::nullopt,
                 "https://h.test"},
        BaseCase{"swagger scheme-relative host", sw2(R"("host":"//petstore.test","basePath":"/v2","schemes":["http"],)"),
                 "https://docs.test/s.json", "http://petstore.test/v2"},
        BaseCase{"swagger without host", sw2(R"("basePath":"/api",)"), std::nullopt, "https://api.example.com/api"},
        BaseCase{"swagger without host, downloaded", sw2(R"("basePath":"/api",)"), "http://127.0.0.1:8123/openapi.json",
                 "http://127.0.0.1:8123/api"},
        BaseCase{"swagger blank host", sw2(R"("host":"  ",)"), "https://docs.test/s.json", "https://docs.test"},
        BaseCase{"swagger version 3 text reads as openapi 3",
                 R"({"swagger":"3.0","host":"h.test","servers":[{"url":"https://s.test"}],"paths":{"/x":{"get":{}}}})",
                 std::nullopt, "https://s.test"},
        BaseCase{"swagger 2 wins over openapi",
                 R"({"openapi":"3.0.0","swagger":"2.0","host":"h.test","servers":[{"url":"https://s.test"}],"paths":{"/x":{"get":{}}}})",
                 std::nullopt, "https://h.test"}));

// Segments are trimmed and empty ones dropped, so a text of only spaces and slashes yields no
// segments.
TEST(SplitPathSegments, TrimsAndDropsEmptyPieces) {
  EXPECT_EQ(split_path_segments(" Admin / Users/ "), (std::vector<std::string>{"Admin", "Users"}));
  EXPECT_EQ(split_path_segments("//a//b c/"), (std::vector<std::string>{"a", "b c"}));
  EXPECT_TRUE(split_path_segments(" / ").empty());
  EXPECT_TRUE(split_path_segments("").empty());
  // The address that relative server urls such as "/api/{version}/" join when the import has no
  // source.
  EXPECT_EQ(local_base_url(), "http://localhost:8000");
}

// ---- Whole documents -----------------------------------------------------------

const std::string petstore_yaml = R"(openapi: 3.0.3
info:
  title: "  Pet Store  "
  description: "Pets.\n"
servers:
  - url: https://petstore.test/api/
tags:
  - name: pets
  - name: Admin/Users
  - description: no name
security:
  - bearerAuth: []
paths:
  /pets:
    parameters:
      - $ref: '#/components/parameters/Limit'
    get:
      summary: List pets
      tags: [pets]
      parameters:
        - name: tag
          in: query
          schema: {type: string}
    post:
      operationId: createPet
      tags: [pets]
      security:
        - basicAuth: []
      requestBody:
        content:
          application/json:
            schema: {$ref: '#/components/schemas/Pet'}
  /pets/{petId}:
    delete:
      summary: List pets
      security:
        - apiKey: []
    get:
      security: []
  /admin/users:
    $ref: '#/components/x-paths/users'
components:
  parameters:
    Limit: {name: limit, in: query, required: true, schema: {type: integer}}
  schemas:
    Pet:
      type: object
      properties:
        id: {type: integer, format: int64}
        name: {type: string}
        owner: {$ref: '#/components/schemas/Pet'}
  securitySchemes:
    bearerAuth: {type: http, scheme: bearer}
    basicAuth: {type: http, scheme: basic}
    apiKey: {type: apiKey, name: X-Key, in: header}
  x-paths:
    users:
      options: {summary: Users options}
)";

// The Petstore document covers path-level parameters through $ref, tags that name nested folders,
// untagged operations placed by path segment, a path item behind a local $ref, a recursive schema,
// and per-operation security.
TEST(ImportDocument, OpenApi3YamlWithEnvironment) {
  auto result = import_openapi(petstore_yaml, std::nullopt, true);
  ASSERT_TRUE(result.has_value()) << result.error();
  const Collection& c = result->collection;
  EXPECT_EQ(c.name, "Pet Store");
  EXPECT_EQ(c.description, "Pets.\n");
  EXPECT_FALSE(c.file_stem.has_value());
  // Declared tags come first in document order: a tag without a name adds none, and "Admin/Users"
  // nests. Then come path segments used by untagged operations, here "admin" from /admin/users;
  // /pets/{petId} reuses "pets".
  EXPECT_EQ(c.folders, (std::vector<FolderPath>{{"pets"}, {"Admin", "Users"}, {"admin"}}));

  ASSERT_EQ(c.requests.size(), 5u);
  // Methods in the fixed order within a path, paths in document order.
  std::vector<std::string> seen;
  for (const ApiRequest& r : c.requests) seen.push_back(std::string(to_string(r.method)) + " " + r.name);
  // Within /pets/{petId}, GET precedes DELETE although delete is written first. An operation with
  // neither summary nor operationId is named "METHOD path". Duplicate names such as "List pets"
  // are kept as they are.
  EXPECT_EQ(seen, (std::vector<std::string>{"GET List pets", "POST createPet", "GET GET /pets/{petId}",
                                            "DELETE List pets", "OPTIONS Users options"}));
  // Five distinct ids show that each request draws its own.
  std::set<std::string> ids;
  for (const ApiRequest& r : c.requests) ids.insert(to_string(r.id));
  EXPECT_EQ(ids.size(), 5u);

  const ApiRequest& list = c.requests[0];
  EXPECT_EQ(list.url, "{{base_url}}/pets");
  EXPECT_EQ(list.folder_path, (FolderPath{"pets"}));
  // The path-level Limit row comes first, enabled because it is required, with "1" for an integer
  // schema without an example. The optional tag row is disabled and valued "string" from its type.
  // A blank row ends the list.
  EXPECT_EQ(json_to_compact_text(api_request_to_json_value(list)["params"]),
            R"([{"enabled":true,"key":"limit","value":"1"},{"enabled":false,"key":"tag","value":"string"},{"enabled":true,"key":"","value":""}])");
  // The root requirement applies when the operation declares none, and the bearer scheme becomes a
  // reference to the bearer_token variable.
  EXPECT_EQ(list.auth, AuthConfig(AuthBearer{"{{bearer_token}}"}));

  const ApiRequest& create = c.requests[1];
  EXPECT_EQ(create.auth, AuthConfig(AuthBasic{"{{basic_user}}", "{{basic_pass}}"}));
  EXPECT_EQ(create.body.body_type, BodyType::Json);
  // The body is schema-built JSON indented by two spaces. The owner property refers back to Pet
  // and stops at {} instead of expanding forever.
  EXPECT_EQ(create.body.raw, "{\n  \"id\": 1,\n  \"name\": \"string\",\n  \"owner\": {}\n}");

  // An empty security list on the operation overrides the root requirement and leaves no auth.
  EXPECT_EQ(c.requests[2].auth, AuthConfig(AuthNone{}));
  EXPECT_EQ(c.requests[2].folder_path, (FolderPath{"pets"}));
  EXPECT_EQ(c.requests[3].auth, AuthConfig(AuthApiKey{"X-Key", "{{api_key}}", AddTo::Header}));
  EXPECT_EQ(c.requests[4].folder_path, (FolderPath{"admin"}));
  for (const ApiRequest& r : c.requests) {
    ASSERT_FALSE(r.headers.empty());
    // Every request ends with an Accept: application/json row followed by a blank row, and carries
    // exactly one extractor.
    EXPECT_EQ(r.headers[r.headers.size() - 2], key_value_new("Accept", "application/json"));
    EXPECT_EQ(r.headers.back(), KeyValue{});
    EXPECT_EQ(r.extractors.size(), 1u);
  }

  ASSERT_TRUE(result->environment.has_value());
  const Environment& env = *result->environment;
  EXPECT_EQ(env.name, "Pet Store Env");
  // base_url comes first, then one variable per scheme in order of first use, then a blank row.
  // The last flag is true for the token, password and key but false for basic_user and base_url.
  EXPECT_EQ(env.variables,
            (std::vector<EnvVar>{EnvVar{true, "base_url", "https://petstore.test/api", false},
                                 EnvVar{true, "bearer_token", "", true}, EnvVar{true, "basic_user", "", false},
                                 EnvVar{true, "basic_pass", "", true}, EnvVar{true, "api_key", "", true}, EnvVar{}}));
  // The environment draws an id of its own, never the collection's.
  EXPECT_NE(env.id, c.id);
}

// The same document as JSON text reads to the same result.
TEST(ImportDocument, JsonAndYamlAgree) {
  // formData parameters under a form-encoded consumes type become url-encoded body rows valued
  // from their default. An apiKey scheme in query maps to AddTo::Query.
  const std::string json = R"({"swagger":"2.0","info":{"title":"Shop"},"host":"shop.test","basePath":"/v1",
    "securityDefinitions":{"k":{"type":"apiKey","name":"key","in":"query"}},"security":[{"k":[]}],
    "paths":{"/orders":{"post":{"summary":"Add","consumes":["application/x-www-form-urlencoded"],
      "parameters":[{"name":"qty","in":"formData","type":"integer","default":2}]}}}})";
  const std::string yaml = R"(swagger: "2.0"
info: {title: Shop}
host: shop.test
basePath: /v1
securityDefinitions:
  k: {type: apiKey, name: key, in: query}
security: [{k: []}]
paths:
  /orders:
    post:
      summary: Add
      consumes: [application/x-www-form-urlencoded]
      parameters:
        - {name: qty, in: formData, type: integer, default: 2}
)";
  auto a = import_openapi(json, std::nullopt, false);
  auto b = import_openapi(yaml, std::nullopt, false);
  ASSERT_TRUE(a.has_value()) << a.error();
  ASSERT_TRUE(b.has_value()) << b.error();
  ASSERT_EQ(a->collection.requests.size(), 1u);
  ApiRequest ra = a->collection.requests[0], rb = b->collection.requests[0];
  // Ids are random, so rb takes ra's id before the whole requests are compared.
  rb.id = ra.id;
  EXPECT_EQ(ra, rb);
  EXPECT_EQ(ra.url, "https://shop.test/v1/orders");
  EXPECT_EQ(ra.auth, AuthConfig(AuthApiKey{"key", "{{api_key}}", AddTo::Query}));
  EXPECT_EQ(ra.body.body_type, BodyType::FormUrlEncoded);
  EXPECT_EQ(ra.body.url_encoded,
            (std::vector<KeyValue>{KeyValue{true, "qty", "2", ""}, KeyValue{}}));
  EXPECT_EQ(a->collection.name, "Shop");
  // With no tags, the folder comes from the path's first segment, "orders".
  EXPECT_EQ(a->collection.folders, (std::vector<FolderPath>{{"orders"}}));
  EXPECT_FALSE(a->environment.has_value());
}

TEST(ImportDocument, DefaultNamesAndRootSecurity) {
  // An empty first requirement means no default authentication.
  auto result = import_openapi(R"({"openapi":"3.1.0","info":{"title":"  "},
      "components":{"securitySchemes":{"b":{"type":"http","scheme":"bearer"}}},
      "security":[{},{"b":[]}],
      "paths":{"/a":{"get":{"summary":"Same"},"put":{"summary":"Same","security":[{"b":[]}]}}}})",
                               std::nullopt, true);
  ASSERT_TRUE(result.has_value()) << result.error();
  // A blank title falls back to "Imported OpenAPI", and the environment name adds " Env" to it.
  EXPECT_EQ(result->collection.name, "Imported OpenAPI");
  EXPECT_EQ(result->collection.description, "");
  EXPECT_EQ(result->environment->name, "Imported OpenAPI Env");
  ASSERT_EQ(result->collection.requests.size(), 2u);
  EXPECT_EQ(result->collection.requests[0].name, "Same");
  EXPECT_EQ(result->collection.requests[1].name, "Same");
  // Equal summaries give equal names but separate ids.
  EXPECT_NE(result->collection.requests[0].id, result->collection.requests[1].id);
  EXPECT_EQ(result->collection.requests[0].auth, AuthConfig(AuthNone{}));
  // The PUT's own requirement replaces the root list, so it gets bearer even though the GET gets
  // none.
  EXPECT_EQ(result->collection.requests[1].auth, AuthConfig(AuthBearer{"{{bearer_token}}"}));
  // base_url, then the variable of the first use, then the blank row.
  EXPECT_EQ(result->environment->variables,
            (std::vector<EnvVar>{EnvVar{true, "base_url", "https://api.example.com", false},
                                 EnvVar{true, "bearer_token", "", true}, EnvVar{}}));
}

TEST(ImportDocument, ByteOrderMarkIsSkipped) {
  // Both the JSON reader and the YAML reader must accept text that starts with the UTF-8
  // byte-order mark.
  for (const char* text : {"\xEF\xBB\xBF{\"openapi\":\"3.0.0\",\"paths\":{\"/a\":{\"get\":{}}}}",
                           "\xEF\xBB\xBFopenapi: 3.0.0\npaths:\n  /a:\n    get: {}\n"}) {
    auto result = import_openapi(text, std::nullopt, false);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->collection.requests.size(), 1u);
  }
}

TEST(ImportDocument, DocumentsOver64MiBAreRefused) {
  std::string text = R"({"openapi":"3.0.0","paths":{"/a":{"get":{}}},"x":")";
  // Padding brings the text one byte past kOpenApiMaxBytes before the closing two bytes are added,
  // so the refused text is valid JSON three bytes over the bound.
  text.append(kOpenApiMaxBytes - text.size() + 1, 'a');
  text += "\"}";
  auto result = import_openapi(text, std::nullopt, false);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Tài liệu OpenAPI quá lớn (hơn 64 MiB).");
}

// YAML reads 2.0, 8443 and true as numbers and booleans; the importer takes their text.
TEST(ImportDocument, NumericScalarsCountAsTheirText) {
  // swagger: 2.0 read as a YAML number still counts as version text "2.0". enum and default given
  // as numbers give the row value "1", and the integer property n gives 1 in the body.
  auto swagger = import_openapi(R"(swagger: 2.0
info: {title: Legacy}
host: legacy.test
basePath: /v1
schemes: [http]
securityDefinitions:
  key: {type: apiKey, name: X-Key, in: header}
security: [{key: []}]
paths:
  /items:
    post:
      parameters:
        - {name: body, in: body, schema: {type: object, properties: {n: {type: integer}}}}
        - {name: mode, in: query, type: string, enum: [1, 2], default: 1}
)",
                                std::nullopt, false);
  ASSERT_TRUE(swagger.has_value()) << swagger.error();
  const ApiRequest& post = swagger->collection.requests.at(0);
  EXPECT_EQ(post.url, "http://legacy.test/v1/items");
  EXPECT_EQ(post.body.body_type, BodyType::Json);
  EXPECT_EQ(post.body.raw, "{\n  \"n\": 1\n}");
  EXPECT_EQ(post.auth, AuthConfig(AuthApiKey{"X-Key", "{{api_key}}", AddTo::Header}));
  EXPECT_EQ(post.params.at(0).key, "mode");
  EXPECT_EQ(post.params.at(0).value, "1");

  auto servers = import_openapi(R"(openapi: 3.0.3
servers:
  - url: "https://{host}:{port}/{tls}/v{version}"
    variables: {host: {default: api.test}, port: {default: 8443}, tls: {default: true}, version: {default: 1.10}}
paths: {/a: {get: {parameters: [{name: v, in: query, example: 2.50}]}}}
)",
                                std::nullopt, true);
  ASSERT_TRUE(servers.has_value()) << servers.error();
  // 8443, true and 1.10 are substituted as written; 1.10 keeps its trailing zero rather than
  // becoming 1.1. The example 2.50 below keeps it likewise.
  EXPECT_EQ(servers->environment->variables.at(0).value, "https://api.test:8443/true/v1.10");
  EXPECT_EQ(servers->collection.requests.at(0).params.at(0).value, "2.50");

  // A number that is no 2.x version stays OpenAPI 3.
  auto three = import_openapi("swagger: 3.0\nhost: ignored.test\npaths: {/a: {get: {}}}\n", std::nullopt, false);
  ASSERT_TRUE(three.has_value()) << three.error();
  // host is a Swagger-only field, so here it is ignored and the url starts with
  // kPlaceholderBaseUrl.
  EXPECT_EQ(three->collection.requests.at(0).url, std::string(kPlaceholderBaseUrl) + "/a");
}

TEST(ImportDocument, DeepTagsAreCut) {
  std::string tag;
  // 5000 segments far exceed kMaxFolderDepth. Both the declared folder and the request's folder
  // path are cut to that depth instead of failing the import.
  for (int i = 0; i < 5000; ++i) tag += "a/";
  auto result = import_openapi(R"({"openapi":"3.0.0","tags":[{"name":")" + tag + R"("}],"paths":{"/a":{"get":{"tags":[")" +
                                   tag + R"("]}}}})",
                               std::nullopt, false);
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_EQ(result->collection.folders.size(), 1u);
  EXPECT_EQ(result->collection.folders[0].size(), kMaxFolderDepth);
  EXPECT_EQ(result->collection.requests.at(0).folder_path.size(), kMaxFolderDepth);
}

TEST(ImportDocument, ASummaryNamingTooManyFoldersIsRefused) {
  // Without a tag or a path segment the request stays at the root, where a
  // name "A / B / Leaf" places it in folders.
  auto document = [](std::size_t folders) {
    std::string summary;
    for (std::size_t i = 0; i < folders; ++i) summary += "f / ";
    return R"({"openapi":"3.0.0","paths":{"/":{"get":{"summary":")" + summary + R"(leaf"}}}})";
  };
  // A summary naming exactly kMaxFolderDepth folders imports. One more folder turns the whole
  // import into an error.
  auto at_bound = import_openapi(document(kMaxFolderDepth), std::nullopt, false);
  ASSERT_TRUE(at_bound.has_value()) << at_bound.error();
  auto deeper = import_openapi(document(kMaxFolderDepth + 1), std::nullopt, false);
  ASSERT_FALSE(deeper.has_value());
  EXPECT_EQ(deeper.error(), "Folder lồng quá sâu: tối đa 32 cấp.");
}

TEST(ImportDocument, ReferencesIntoOtherDocumentsAreCounted) {
  auto result = import_openapi(R"({"openapi":"3.0.0","paths":{
      "/a":{"get":{"parameters":[{"$ref":"common.yaml#/parameters/Limit"}]}},
      "/b":{"$ref":"paths/b.yaml"},
      "/c":{"post":{"requestBody":{"content":{"application/json":{"schema":{"$ref":"https://other.test/s.json#/Pet"}}}}}}}})",
                               std::nullopt, false);
  ASSERT_TRUE(result.has_value()) << result.error();
  // The operations that can be read are kept; the one behind the missing path item is not there.
  EXPECT_EQ(result->collection.requests.size(), 2u);
  // The three skipped refs are a parameter in another file, a whole path item, and a schema given
  // by absolute address.
  EXPECT_EQ(result->skipped_refs, 3u);
  EXPECT_EQ(skipped_refs_message(result->skipped_refs),
            "Đã bỏ qua 3 tham chiếu `$ref` tới tài liệu khác (không đọc được hoặc không được phép).");
  // A count of zero gives an empty text.
  EXPECT_EQ(skipped_refs_message(0), "");
}

// TRACE operations are not imported, and the import's message counts them.
TEST(ImportDocument, TraceOperationsAreCounted) {
  // The trace under /b sits behind a local $ref and still counts. The string under /c's trace is
  // no operation and is not counted, and /c's external parameter ref adds one skipped ref.
  auto result = import_openapi(R"({"openapi":"3.0.0","paths":{
      "/a":{"get":{},"trace":{}},
      "/b":{"trace":{"$ref":"#/components/x-ops/t"}},
      "/c":{"trace":"not an operation","post":{"parameters":[{"$ref":"common.yaml#/Limit"}]}}},
    "components":{"x-ops":{"t":{"summary":"T"}}}})",
                               std::nullopt, false);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->collection.requests.size(), 2u);
  EXPECT_EQ(result->skipped_trace, 2u);
  // Parts are joined by one space, refs before TRACE, and each part drops out when its count is
  // zero.
  EXPECT_EQ(openapi_import_message(*result),
            "Đã bỏ qua 1 tham chiếu `$ref` tới tài liệu khác (không đọc được hoặc không được phép). "
            "Đã bỏ qua 2 thao tác TRACE (Sorvel không gửi method TRACE).");
  result->skipped_refs = 0;
  EXPECT_EQ(openapi_import_message(*result), "Đã bỏ qua 2 thao tác TRACE (Sorvel không gửi method TRACE).");
  result->skipped_trace = 0;
  EXPECT_EQ(openapi_import_message(*result), "");
}

// Pasted text cannot reach the files its paths refer to: the import says
// so, and where the document can be read whole.
TEST(ImportDocument, PastedPathsThatAreAllInOtherFiles) {
  // Two path items refer to other files and one to a local node that does not exist, so no
  // operation can be read from pasted text.
  const Json split = Json::parse(R"({"openapi":"3.0.0","info":{"title":"Split"},"paths":{
      "/users":{"$ref":"paths/users.yaml"},
      "/orders":{"$ref":"paths/orders.yaml#/orders"},
      "/local":{"$ref":"#/components/x-items/none"}}})");
  const std::string pasted_message =
      "Không tìm thấy HTTP endpoint nào trong tài liệu OpenAPI / Swagger: các endpoint nằm ở file khác mà tài liệu "
      "tham chiếu tới (`$ref`), và nội dung dán vào không đọc được file khác. Hãy chọn file tài liệu bằng hộp thoại "
      "hoặc nhập địa chỉ URL của nó.";
  // The fourth argument marks pasted text. The longer message appears only then, and only when
  // paths refer to other files.
  auto pasted = import_openapi_document(split, std::nullopt, false, true);
  ASSERT_FALSE(pasted.has_value());
  EXPECT_EQ(pasted.error(), pasted_message);
  // A picked file or an address had its chance to read them.
  auto picked = import_openapi_document(split, std::nullopt, false, false);
  ASSERT_FALSE(picked.has_value());
  EXPECT_EQ(picked.error(), no_endpoint);
  // Paths without such references: the plain message.
  auto empty = import_openapi_document(Json::parse(R"({"openapi":"3.0.0","paths":{"/a":{}}})"), std::nullopt, false, true);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), no_endpoint);
}

TEST(ImportDocument, SelfReferencingDocumentsEnd) {
  // Path items and operations that refer to themselves or each other.
  auto result = import_openapi(R"({"openapi":"3.0.0","paths":{
      "/loop":{"$ref":"#/paths/~1loop"},
      "/a":{"get":{"$ref":"#/paths/~1a/get"},"post":{"$ref":"#/x"}},
      "/b":{"get":{"summary":"B","requestBody":{"$ref":"#/paths/~1b/get/requestBody"},
            "parameters":[{"$ref":"#/paths/~1b/get/parameters/0"}]}}},
      "x":{"summary":"X","requestBody":{"content":{"application/json":{"schema":{"$ref":"#/x/requestBody/content/application~1json/schema"}}}}}})",
                               std::nullopt, false);
  ASSERT_TRUE(result.has_value()) << result.error();
  // A reference chain that never ends stops at an object: it counts as an
  // operation without fields of its own.
  ASSERT_EQ(result->collection.requests.size(), 3u);
  // /loop yields nothing. /a's get refers to itself and ends as a fieldless operation named "GET
  // /a". Its post resolves to x, named "X", whose self-referring schema gives "{}". /b keeps its
  // summary despite a self-referring body and parameter.
  EXPECT_EQ(result->collection.requests[0].name, "GET /a");
  EXPECT_EQ(result->collection.requests[1].name, "X");
  EXPECT_EQ(result->collection.requests[1].body.raw, "{}");
  EXPECT_EQ(result->collection.requests[2].name, "B");
}

// ---- Servers of path items and operations -----------------------------------------

struct OperationServerCase {
  std::string label;
  std::string document;
  bool use_env_var;
  std::vector<std::string> urls;  // of the requests, in order
};

class OperationServers : public ::testing::TestWithParam<OperationServerCase> {};

TEST_P(OperationServers, Urls) {
  const OperationServerCase& c = GetParam();
  // Every case is imported with a source address, so relative servers such as "/v2" have an origin
  // to join.
  auto result = import_openapi(c.document, "https://docs.shop.test/openapi.json", c.use_env_var);
  ASSERT_TRUE(result.has_value()) << c.label << ": " << result.error();
  std::vector<std::string> urls;
  for (const ApiRequest& request : result->collection.requests) urls.push_back(request.url);
  EXPECT_EQ(urls, c.urls) << c.label;
}

// Precedence runs operation servers, then path-item servers, then document servers. An empty list
// or a first server without url falls through to the next level. A '//' url takes https from the
// source.
const std::string upload_servers = R"({"openapi":"3.0.3","servers":[{"url":"https://api.shop.test/v1/"}],"paths":{
  "/files":{"servers":[{"url":"https://files.shop.test/v1"}],
    "get":{},
    "post":{"servers":[{"url":"https://{region}.upload.shop.test/","variables":{"region":{"default":"eu"}}}]},
    "put":{"servers":[]}},
  "/items":{"get":{"servers":[{"description":"no url"}]},"post":{"servers":[{"url":"/v2"}]},
    "put":{"servers":[{"url":"https://api.shop.test/v1"}]}},
  "/mirror":{"servers":[{"url":"//mirror.shop.test/v1"}],"get":{}}}})";

// A scheme differing from the document's writes the url out. A list containing the document's
// scheme, or holding no text scheme, keeps {{base_url}}.
const std::string swagger_schemes_doc = R"({"swagger":"2.0","host":"api.shop.test","basePath":"/v2","schemes":["https"],"paths":{
  "/x":{"get":{"schemes":["http"]},"post":{"schemes":["https","http"]},"put":{"schemes":[1]}}}})";

// With the environment, a url equal to the document server, even repeated on an operation, becomes
// {{base_url}} while others are written out. Without it every url is absolute.
INSTANTIATE_TEST_SUITE_P(
    Cases, OperationServers,
    ::testing::Values(
        OperationServerCase{"with the environment", upload_servers, true,
                            {"https://files.shop.test/v1/files", "https://eu.upload.shop.test/files",
                             "https://files.shop.test/v1/files", "{{base_url}}/items",
                             "https://docs.shop.test/v2/items", "{{base_url}}/items", "https://mirror.shop.test/v1/mirror"}},
        OperationServerCase{"without it", upload_servers, false,
                            {"https://files.shop.test/v1/files", "https://eu.upload.shop.test/files",
                             "https://files.shop.test/v1/files", "https://api.shop.test/v1/items",
                             "https://docs.shop.test/v2/items", "https://api.shop.test/v1/items",
                             "https://mirror.shop.test/v1/mirror"}},
        OperationServerCase{"swagger operation schemes", swagger_schemes_doc, true,
                            {"http://api.shop.test/v2/x", "{{base_url}}/x", "{{base_url}}/x"}}));

// ---- Keys in cookies ---------------------------------------------------------------

TEST(ImportDocument, DefaultKeyInACookieIsACookieRow) {
  // An apiKey scheme in a cookie becomes a first Cookie header row "name={{api_key}}" instead of
  // an auth setting. The environment still gets a secret api_key variable.
  auto result = import_openapi(R"(openapi: 3.0.3
components:
  securitySchemes:
    cookieAuth: {type: apiKey, in: cookie, name: JSESSIONID}
security:
  - cookieAuth: []
paths:
  /me:
    get: {}
)",
                               std::nullopt, true);
  ASSERT_TRUE(result.has_value()) << result.error();
  const ApiRequest& request = result->collection.requests.at(0);
  EXPECT_TRUE(std::holds_alternative<AuthNone>(request.auth));
  ASSERT_FALSE(request.headers.empty());
  EXPECT_EQ(request.headers[0], (KeyValue{true, "Cookie", "JSESSIONID={{api_key}}", ""}));
  for (const KeyValue& row : request.headers) EXPECT_NE(row.key, "JSESSIONID");
  ASSERT_TRUE(result->environment.has_value());
  EXPECT_EQ(result->environment->variables.at(1), (EnvVar{true, "api_key", "", true}));
}

}  // namespace
}  // namespace sorvel
