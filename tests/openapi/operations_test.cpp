/*
 * Tests the OpenAPI 3 and Swagger 2 import with table-driven gtest cases. Each case parses a small
 * JSON document and runs one conversion: security schemes to auth, a path to a folder, or an
 * operation to an ApiRequest. It then compares a compact text rendering of the result with an
 * expected string. openapi_security_schemes is always called first, because its scheme map is an
 * input to both security_to_auth and openapi_operation_to_request. The EnvVar vector and
 * Collection handed to the code under test are appended to, and they are read back afterwards to
 * check added variables and recorded folders.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/json_write.hpp"
#include "openapi/operations.hpp"

namespace sorvel {
namespace {

using Json = nlohmann::ordered_json;

// Renders an AuthConfig through the model's own JSON writer in compact form. The expected values
// can therefore be the literal bearer, basic and none strings below, or inline api_key objects
// whose key order matches the writer's.
std::string auth_text(const AuthConfig& auth) { return json_to_compact_text(auth_to_json_value(auth)); }

// Flattens variables to "key;" per entry, with "(secret)" after secret ones. For example, base_url
// (not secret) followed by api_key (secret) gives "base_url;api_key(secret);". Order is kept, so
// the text also checks the order in which keys were appended.
std::string vars_text(const std::vector<EnvVar>& variables) {
  std::string out;
  // The ternary yields a const char*, which is appended to the std::string sum, so the whole
  // expression stays a std::string.
  for (const EnvVar& v : variables) out += v.key + (v.secret ? "(secret)" : "") + ";";
  return out;
}

// ---- Security schemes and requirements -------------------------------------

struct SecurityCase {
  // Streamed after each EXPECT_EQ, so a failing instance of the parameterised test names its case.
  std::string label;
  // Selects which declaration block openapi_security_schemes reads. The two mode cases show that
  // securityDefinitions is used only when true, and components.securitySchemes only when false.
  bool swagger;
  std::string root;          // with the declarations
  // An empty string makes the test pass a null pointer rather than a parsed JSON null, so "absent"
  // and "[]" are two distinct inputs.
  std::string requirements;  // "" for an absent key
  std::string expect_auth;   // compact JSON of the auth
  std::string expect_vars;   // keys added, in order
};

// Empty fixture; each SecurityCase instantiated below is one run of the Auth test.
class SecurityToAuth : public ::testing::TestWithParam<SecurityCase> {};

TEST_P(SecurityToAuth, Auth) {
  const SecurityCase& c = GetParam();
  // Json::parse throws on malformed text, so a broken root literal fails the case with an
  // exception rather than an assertion.
  Json root = Json::parse(c.root);
  SecuritySchemes schemes = openapi_security_schemes(root, c.swagger);
  // Seeds one non-secret variable so every case also shows that new keys are appended after
  // existing entries and that base_url is left untouched. That is why the expected text is
  // "base_url;" plus the keys the case adds.
  std::vector<EnvVar> variables{EnvVar{true, "base_url", "x", false}};
  Json requirements = c.requirements.empty() ? Json() : Json::parse(c.requirements);
  // A null pointer stands for a document without a security key. The table expects that to give
  // none, the same as an empty list or a value that is not a list.
  AuthConfig auth = security_to_auth(c.requirements.empty() ? nullptr : &requirements, schemes, variables);
  // Comparing the compact text checks the auth type and every field in one assertion.
  EXPECT_EQ(auth_text(auth), c.expect_auth) << c.label;
  // When no auth is produced, expect_vars is empty, so nothing beyond base_url may be added.
  EXPECT_EQ(vars_text(variables), "base_url;" + c.expect_vars) << c.label;
}

// OpenAPI 3 declarations covering mixed-case http schemes, each apiKey location, an apiKey without
// a name, one with an empty name, an unsupported type, a $ref into a sibling x-schemes block, and
// an entry without a type. The cases show that the scheme word (Bearer) and the location (Query)
// are matched without regard to case.
const std::string oa3_schemes = R"({"components":{"securitySchemes":{
  "bearerAuth":{"type":"http","scheme":"Bearer"},
  "basicAuth":{"type":"http","scheme":"basic"},
  "digest":{"type":"http","scheme":"digest"},
  "oauth":{"type":"oauth2"},
  "oidc":{"type":"openIdConnect"},
  "headerKey":{"type":"apiKey","name":"X-Token","in":"header"},
  "queryKey":{"type":"apiKey","name":"key","in":"Query"},
  "cookieKey":{"type":"apiKey","name":"sid","in":"cookie"},
  "authHeader":{"type":"apiKey","name":"AUTHORIZATION","in":"header"},
  "unnamed":{"type":"apiKey","in":"header"},
  "emptyName":{"type":"apiKey","name":"","in":"header"},
  "mutual":{"type":"mutualTLS"},
  "byRef":{"$ref":"#/components/x-schemes/k"},
  "untyped":{"scheme":"basic"}},
  "x-schemes":{"k":{"type":"apiKey","name":"X-Ref","in":"header"}}}})";

// Swagger 2 declarations, where basic is a type of its own rather than an http scheme, and oauth2
// carries a flow instead of flows.
const std::string swagger_schemes = R"({"securityDefinitions":{
  "basic":{"type":"basic"},
  "key":{"type":"apiKey","name":"api_key","in":"query"},
  "oauth":{"type":"oauth2","flow":"implicit"}}})";

// Tokens and credentials are {{...}} placeholders naming the variables that security_to_auth adds.
// For example, bearer yields bearer_token marked secret, and basic yields basic_user (not secret)
// and basic_pass (secret).
const std::string bearer = R"({"type":"bearer","token":"{{bearer_token}}"})";
const std::string basic = R"({"type":"basic","username":"{{basic_user}}","password":"{{basic_pass}}"})";
const std::string none = R"({"type":"none"})";

// Within the requirement list, the first object holding a declared scheme decides; undeclared
// names and non-object entries are skipped, and an empty object means no auth and ends the search.
// oauth2, openIdConnect, and an apiKey named Authorization in any case all become bearer. A cookie
// key becomes a Cookie header "name={{api_key}}". A key without a name defaults to X-API-Key,
// while an empty name is kept empty. Unknown or untyped schemes give none and add no variable.
INSTANTIATE_TEST_SUITE_P(
    Cases, SecurityToAuth,
    ::testing::Values(
        SecurityCase{"absent", false, oa3_schemes, "", none, ""},
        SecurityCase{"empty list", false, oa3_schemes, "[]", none, ""},
        SecurityCase{"not a list", false, oa3_schemes, R"({"bearerAuth":[]})", none, ""},
        SecurityCase{"http bearer any case", false, oa3_schemes, R"([{"bearerAuth":[]}])", bearer, "bearer_token(secret);"},
        SecurityCase{"http basic", false, oa3_schemes, R"([{"basicAuth":[]}])", basic,
                     "basic_user;basic_pass(secret);"},
        SecurityCase{"other http scheme records nothing", false, oa3_schemes, R"([{"digest":[]}])", none, ""},
        SecurityCase{"oauth2", false, oa3_schemes, R"([{"oauth":["read"]}])", bearer, "bearer_token(secret);"},
        SecurityCase{"openIdConnect", false, oa3_schemes, R"([{"oidc":[]}])", bearer, "bearer_token(secret);"},
        SecurityCase{"api key header", false, oa3_schemes, R"([{"headerKey":[]}])",
                     R"({"type":"api_key","key":"X-Token","value":"{{api_key}}","add_to":"header"})", "api_key(secret);"},
        SecurityCase{"api key query any case", false, oa3_schemes, R"([{"queryKey":[]}])",
                     R"({"type":"api_key","key":"key","value":"{{api_key}}","add_to":"query"})", "api_key(secret);"},
        SecurityCase{"api key in a cookie is sent as the Cookie header", false, oa3_schemes, R"([{"cookieKey":[]}])",
                     R"({"type":"api_key","key":"Cookie","value":"sid={{api_key}}","add_to":"header"})", "api_key(secret);"},
        SecurityCase{"api key named Authorization", false, oa3_schemes, R"([{"authHeader":[]}])", bearer,
                     "bearer_token(secret);"},
        SecurityCase{"api key without name", false, oa3_schemes, R"([{"unnamed":[]}])",
                     R"({"type":"api_key","key":"X-API-Key","value":"{{api_key}}","add_to":"header"})", "api_key(secret);"},
        SecurityCase{"api key with empty name", false, oa3_schemes, R"([{"emptyName":[]}])",
                     R"({"type":"api_key","key":"","value":"{{api_key}}","add_to":"header"})", "api_key(secret);"},
        SecurityCase{"scheme by reference", false, oa3_schemes, R"([{"byRef":[]}])",
                     R"({"type":"api_key","key":"X-Ref","value":"{{api_key}}","add_to":"header"})", "api_key(secret);"},
        SecurityCase{"unknown type", false, oa3_schemes, R"([{"mutual":[]}])", none, ""},
        SecurityCase{"untyped", false, oa3_schemes, R"([{"untyped":[]}])", none, ""},
        SecurityCase{"undeclared skipped", false, oa3_schemes, R"([{"nope":[]},{"basicAuth":[]}])", basic,
                     "basic_user;basic_pass(secret);"},
        SecurityCase{"first known key decides", false, oa3_schemes, R"([{"nope":[],"oauth":[],"basicAuth":[]}])", bearer,
                     "bearer_token(secret);"},
        SecurityCase{"empty requirement means none", false, oa3_schemes, R"([{},{"basicAuth":[]}])", none, ""},
        SecurityCase{"non-object skipped", false, oa3_schemes, R"([3,{"oauth":[]}])", bearer, "bearer_token(secret);"},
        SecurityCase{"swagger schemes ignored in openapi 3 mode", false, swagger_schemes, R"([{"basic":[]}])", none, ""},
        SecurityCase{"swagger basic", true, swagger_schemes, R"([{"basic":[]}])", basic, "basic_user;basic_pass(secret);"},
        SecurityCase{"swagger api key", true, swagger_schemes, R"([{"key":[]}])",
                     R"({"type":"api_key","key":"api_key","value":"{{api_key}}","add_to":"query"})", "api_key(secret);"},
        SecurityCase{"components ignored in swagger mode", true, oa3_schemes, R"([{"basicAuth":[]}])", none, ""}));

// ensure_env_var appends a key, with an empty value and the given secret flag, only when no entry
// has that exact key. The comparison is case-sensitive, so "A" is added beside "a". A repeat call
// with a different flag leaves the first entry as it was, so "a" stays secret.
TEST(EnsureEnvVar, AddsEachKeyOnce) {
  std::vector<EnvVar> variables;
  ensure_env_var(variables, "a", true);
  ensure_env_var(variables, "A", false);
  ensure_env_var(variables, "a", false);
  ASSERT_EQ(variables.size(), 2u);
  EXPECT_EQ(variables[0], (EnvVar{true, "a", "", true}));
  EXPECT_EQ(variables[1], (EnvVar{true, "A", "", false}));
}

// ---- Folders of paths without tags -----------------------------------------------

struct FolderCase {
  std::string path;
  FolderPath expect;
};

class FolderForPath : public ::testing::TestWithParam<FolderCase> {};

// FolderPath compares directly with a braced list, so {} in a case means the path gets no folder.
TEST_P(FolderForPath, Folder) { EXPECT_EQ(folder_for_path(GetParam().path), GetParam().expect) << GetParam().path; }

// The cases show that the folder is the first path segment left after dropping a leading "api" (in
// any case), a version marker and {template} segments. A version marker is "v" plus one to three
// digits, so v999 is dropped while v1000 and v2a are kept; a lone "v" gives no folder. Spaces
// around a segment are trimmed, original case is kept, and only one segment is taken, so "/ orders
// /items" gives just "orders".
INSTANTIATE_TEST_SUITE_P(Cases, FolderForPath,
                         ::testing::Values(FolderCase{"/api/v2/users/{id}", {"users"}},
                                           FolderCase{"/api/v1/users/{id}", {"users"}},
                                           FolderCase{"/API/V12/Pets", {"Pets"}}, FolderCase{"/api/v2", {}},
                                           FolderCase{"/v2", {}}, FolderCase{"/{id}", {}}, FolderCase{"/", {}},
                                           FolderCase{"/v", {}}, FolderCase{"/v999/x", {"x"}},
                                           FolderCase{"/v1000/x", {"v1000"}}, FolderCase{"/v2a/x", {"v2a"}},
                                           FolderCase{"/ orders /items", {"orders"}},
                                           FolderCase{"/{tenant}/apis", {"apis"}}));

// ---- Operations ----------------------------------------------------------------------

struct OperationCase {
  std::string label;
  bool swagger;
  std::string root;       // the document; the operation is paths[path][method]
  std::string path;
  std::string method;     // key under the path item
  std::string expect;     // compact JSON of the request without its id
  // Expected collection.folders as a JSON list of lists. It defaults to "[]" for cases where the
  // converter records no folder.
  std::string expect_folders = "[]";
};

class OperationToRequest : public ::testing::TestWithParam<OperationCase> {};

// Each operation case converts one operation and checks the whole request text, then the folders
// the converter added to the collection.
TEST_P(OperationToRequest, Request) {
  const OperationCase& c = GetParam();
  Json root = Json::parse(c.root);
  // Indexing a non-const ordered_json inserts null for an unknown key. The table's paths must
  // therefore match a key under "paths", or item is null.
  const Json& item = root["paths"][c.path];
  // Path-level parameters are passed apart from the operation so the converter can merge them. In
  // the parameter-order case, an operation parameter with the same name and location replaces the
  // path-level one.
  const Json* item_params = item.contains("parameters") ? &item["parameters"] : nullptr;
  std::vector<EnvVar> variables;
  // Receives the folder the converter records for the request; the final check reads
  // collection.folders.
  Collection collection = new_collection("c");
  SecuritySchemes schemes = openapi_security_schemes(root, c.swagger);
  // A distinctive default lets the expectations tell apart a request that inherits the document's
  // auth (token {{default}}) from one whose own security list replaced it.
  AuthBearer default_auth{"{{default}}"};
  // The optional result is dereferenced unchecked, so each method string in the table has to be
  // one parse_http_method accepts.
  HttpMethod method = *parse_http_method(c.method);
  // Arguments in order: document, mode, path key, path-level parameters, method, operation object,
  // URL prefix, default auth, scheme map, then the variables and collection that the call may
  // append to.
  ApiRequest request = openapi_operation_to_request(root, c.swagger, c.path, item_params, method, item[c.method],
                                                    "{{base_url}}", default_auth, schemes, variables, collection);
  Json value = api_request_to_json_value(request);
  // The request id is not stable across runs, so it is removed before the text comparison.
  value.erase("id");
  EXPECT_EQ(json_to_compact_text(value), c.expect) << c.label;
  Json folders = Json::array();
  // Each FolderPath converts to a JSON array of names, giving text like [["Admin","Users"]] for
  // one folder.
  for (const FolderPath& f : collection.folders) folders.push_back(f);
  EXPECT_EQ(json_to_compact_text(folders), c.expect_folders) << c.label;
}

// Pieces of the expected JSON.
const std::string blank_row = R"({"enabled":true,"key":"","value":""})";
// The cases show this row is added after every other header unless a header parameter named Accept
// (in any case) is declared, as in the ACCEPT case.
const std::string accept_row = R"({"enabled":true,"key":"Accept","value":"application/json"})";
const std::string default_auth = R"("auth":{"type":"bearer","token":"{{default}}"})";
// A body of type none still holds one blank url_encoded row and one blank multipart row, like the
// blank last row seen in params and headers.
const std::string no_body =
    R"("body":{"body_type":"none","raw":"","url_encoded":[{"enabled":true,"key":"","value":""}],"multipart":[{"enabled":true,"key":"","value":"","is_file":false}]})";
// A blank trailing multipart row, which also carries is_file. In the body cases, the chosen body
// fills only its own list and the other list keeps just its blank row. The exception is when a
// request body wins over Swagger form data: the form fields still fill the multipart list there.
const std::string blank_form = R"({"enabled":true,"key":"","value":"","is_file":false})";
// The closing part of every expected request: one blank extractor row whose source is body, then
// the object's closing brace.
const std::string tail = R"(,"extractors":[{"enabled":true,"source":"body","path":"","variable":"","secret":false}]})";

// Builds the expected request text in the writer's key order: name, optional folder_path, method,
// url, params, headers, auth, body, then the tail. params and headers are row texts without
// brackets, and auth and body are full "key":value pairs. For example, the "/v2" case passes an
// empty folder because that path yields none.
std::string expect(std::string name, std::string folder, std::string method, std::string url, std::string params,
                   std::string headers, std::string auth, std::string body) {
  // folder_path is written only when a folder is given, matching requests whose text has no
  // folder_path key at all.
  std::string folder_part = folder.empty() ? "" : R"("folder_path":)" + folder + ",";
  return R"({"name":")" + name + "\"," + folder_part + R"("method":")" + method + R"(","url":")" + url +
         R"(","params":[)" + params + R"(],"headers":[)" + headers + "]," + auth + "," + body + tail;
}

// Names come from the trimmed summary, then operationId, then "METHOD path", with blank text
// counted as absent. The folder is the first tag split on "/" with the parts trimmed and empty
// ones dropped; a non-text tag falls back to the path. A path without a leading "/" gets one in
// the url. Path parameters, blank names and "in":"body" are dropped in OpenAPI 3 mode. "required"
// counts only when it is boolean true. An operation's own security, even an empty list, replaces
// the default auth.
INSTANTIATE_TEST_SUITE_P(
    Cases, OperationToRequest,
    ::testing::Values(
        OperationCase{"plain get named by method and path", false, R"({"paths":{"/pets/{petId}":{"get":{}}}})",
                      "/pets/{petId}", "get",
                      expect("GET /pets/{petId}", R"(["pets"])", "GET", "{{base_url}}/pets/{petId}", blank_row,
                             accept_row + "," + blank_row, default_auth, no_body),
                      R"([["pets"]])"},
        OperationCase{"summary, then operationId", false,
                      R"({"paths":{"pets":{"delete":{"summary":"  ","operationId":" removePet ","tags":[" Admin / Users/ ","x"]}}}})",
                      "pets", "delete",
                      expect("removePet", R"(["Admin","Users"])", "DELETE", "{{base_url}}/pets", blank_row,
                             accept_row + "," + blank_row, default_auth, no_body),
                      R"([["Admin","Users"]])"},
        OperationCase{"tag that is not a text falls back to the path", false,
                      R"({"paths":{"/api/v1/users":{"get":{"summary":"List","tags":[3]}}}})", "/api/v1/users", "get",
                      expect("List", R"(["users"])", "GET", "{{base_url}}/api/v1/users", blank_row,
                             accept_row + "," + blank_row, default_auth, no_body),
                      R"([["users"]])"},
        OperationCase{"query and header parameters, replacement and order", false,
                      R"({"paths":{"/v2":{"parameters":[{"name":"limit","in":"query"},{"name":"trace","in":"header","example":"on"},{"name":"page","in":"query","required":true}],
                          "get":{"summary":"S","parameters":[{"name":"limit","in":"query","schema":{"type":"integer"},"description":"max"},{"$ref":"#/components/parameters/Sort"},{"name":" ","in":"query","example":1},{"name":"id","in":"path","required":true},{"name":"c","in":"cookie"},{"name":"b","in":"body","schema":{"type":"integer"}}]}}},
                          "components":{"parameters":{"Sort":{"name":"sort","in":"query","enum":["asc","desc"]}}}})",
                      "/v2", "get",
                      expect("S", "", "GET", "{{base_url}}/v2",
                             R"({"enabled":true,"key":"page","value":""},{"enabled":false,"key":"limit","value":"1","description":"max"},{"enabled":false,"key":"sort","value":"asc"},)" +
                                 blank_row,
                             R"({"enabled":true,"key":"trace","value":"on"},{"enabled":false,"key":"Cookie","value":"c="},)" +
                                 accept_row + "," + blank_row,
                             default_auth, no_body)},
        OperationCase{"optional parameter without example is disabled", false,
                      R"({"paths":{"/x":{"get":{"summary":"S","parameters":[{"name":"q","in":"query"},{"name":"r","in":"query","required":"yes"}]}}}})",
                      "/x", "get",
                      expect("S", R"(["x"])", "GET", "{{base_url}}/x",
                             R"({"enabled":false,"key":"q","value":""},{"enabled":false,"key":"r","value":""},)" + blank_row,
                             accept_row + "," + blank_row, default_auth, no_body),
                      R"([["x"]])"},
        OperationCase{"accept header parameter suppresses the added row", false,
                      R"({"paths":{"/x":{"get":{"summary":"S","parameters":[{"name":"ACCEPT","in":"header","example":"text/csv"}]}}}})",
                      "/x", "get",
                      expect("S", R"(["x"])", "GET", "{{base_url}}/x", blank_row,
                             R"({"enabled":true,"key":"ACCEPT","value":"text/csv"},)" + blank_row, default_auth, no_body),
                      R"([["x"]])"},
        OperationCase{"own security replaces the default; empty list means none", false,
                      R"({"paths":{"/x":{"get":{"summary":"S","security":[]}}}})", "/x", "get",
                      expect("S", R"(["x"])", "GET", "{{base_url}}/x", blank_row, accept_row + "," + blank_row,
                             R"("auth":{"type":"none"})", no_body),
                      R"([["x"]])"},
        OperationCase{"json body from the schema", false,
                      R"({"paths":{"/x":{"post":{"summary":"S","requestBody":{"$ref":"#/components/requestBodies/B"}}}},
                          "components":{"requestBodies":{"B":{"content":{"text/plain":{},"application/vnd.api+json":{"schema":{"properties":{"a":{"type":"integer"}}}}}}}}})",
                      "/x", "post",
                      expect("S", R"(["x"])", "POST", "{{base_url}}/x", blank_row,
                             R"({"enabled":true,"key":"Content-Type","value":"application/vnd.api+json"},)" + accept_row +
                                 "," + blank_row,
                             default_auth,
                             R"("body":{"body_type":"json","raw":"{\n  \"a\": 1\n}","url_encoded":[)" + blank_row +
                                 R"(],"multipart":[)" + blank_form + "]}"),
                      R"([["x"]])"},
        OperationCase{"json body: text example unchanged, charset media type", false,
                      R"({"paths":{"/x":{"post":{"summary":"S","requestBody":{"content":{"Application/JSON; charset=utf-8":{"example":"raw text"}}}}}}})",
                      "/x", "post",
                      expect("S", R"(["x"])", "POST", "{{base_url}}/x", blank_row, accept_row + "," + blank_row,
                             default_auth,
                             R"("body":{"body_type":"json","raw":"raw text","url_encoded":[)" + blank_row +
                                 R"(],"multipart":[)" + blank_form + "]}"),
                      R"([["x"]])"},
        OperationCase{"json body without example or schema; */* counts as json", false,
                      R"({"paths":{"/x":{"put":{"summary":"S","requestBody":{"content":{"text/csv":{},"*/*":{}}}}}}})",
                      "/x", "put",
                      expect("S", R"(["x"])", "PUT", "{{base_url}}/x", blank_row, accept_row + "," + blank_row,
                             default_auth,
                             R"("body":{"body_type":"json","raw":"{\n}","url_encoded":[)" + blank_row +
                                 R"(],"multipart":[)" + blank_form + "]}"),
                      R"([["x"]])"},
        OperationCase{"json body with a null example", false,
                      R"({"paths":{"/x":{"put":{"summary":"S","requestBody":{"content":{"application/json":{"example":null}}}}}}})",
                      "/x", "put",
                      expect("S", R"(["x"])", "PUT", "{{base_url}}/x", blank_row, accept_row + "," + blank_row,
                             default_auth,
                             R"("body":{"body_type":"json","raw":"null","url_encoded":[)" + blank_row +
                                 R"(],"multipart":[)" + blank_form + "]}"),
                      R"([["x"]])"},
        OperationCase{"multipart body", false,
                      R"({"paths":{"/x":{"post":{"summary":"S","requestBody":{"content":{"multipart/form-data; boundary=x":{"schema":{"$ref":"#/s"}}}}}}},
                          "s":{"required":["file","n"],"properties":{"file":{"type":"string","format":"binary"},"files":{"type":"array","items":{"$ref":"#/bin"}},"raw":{"format":"byte"},"n":{"type":"integer"}}},
                          "bin":{"type":"string","format":"binary"}})",
                      "/x", "post",
                      expect("S", R"(["x"])", "POST", "{{base_url}}/x", blank_row, accept_row + "," + blank_row,
                             default_auth,
                             R"("body":{"body_type":"multipart","raw":"","url_encoded":[)" + blank_row +
                                 R"(],"multipart":[{"enabled":true,"key":"file","value":"","is_file":true},{"enabled":false,"key":"files","value":"","is_file":true},{"enabled":false,"key":"raw","value":"","is_file":true},{"enabled":true,"key":"n","value":"1","is_file":false},)" +
                                 blank_form + "]}"),
                      R"([["x"]])"},
        OperationCase{"form body", false,
                      R"({"paths":{"/x":{"post":{"summary":"S","requestBody":{"content":{"application/x-www-form-urlencoded":{"schema":{"required":["a"],"properties":{"a":{"type":"boolean"},"b":{"type":"object","properties":{"c":{"type":"integer"}}}}}}}}}}}})",
                      "/x", "post",
                      expect("S", R"(["x"])", "POST", "{{base_url}}/x", blank_row, accept_row + "," + blank_row,
                             default_auth,
                             R"("body":{"body_type":"form_url_encoded","raw":"","url_encoded":[{"enabled":true,"key":"a","value":"true"},{"enabled":false,"key":"c","value":"1"},)" +
                                 blank_row + R"(],"multipart":[)" + blank_form + "]}"),
                      R"([["x"]])"},
        OperationCase{"other media type: raw text and a Content-Type row before Accept", false,
                      R"({"paths":{"/x":{"post":{"summary":"S","requestBody":{"content":{"text/plain":{"example":"hi"}}}}}}})",
                      "/x", "post",
                      expect("S", R"(["x"])", "POST", "{{base_url}}/x", blank_row,
                             R"({"enabled":true,"key":"Content-Type","value":"text/plain"},)" + accept_row + "," + blank_row,
                             default_auth,
                             R"("body":{"body_type":"raw_text","raw":"hi","url_encoded":[)" + blank_row +
                                 R"(],"multipart":[)" + blank_form + "]}"),
                      R"([["x"]])"},
        OperationCase{"declared content-type header is kept", false,
                      R"({"paths":{"/x":{"post":{"summary":"S","parameters":[{"name":"content-type","in":"header","example":"text/xml"}],"requestBody":{"content":{"text/xml":{"example":{"a":1}}}}}}}})",
                      "/x", "post",
                      expect("S", R"(["x"])", "POST", "{{base_url}}/x", blank_row,
                             R"({"enabled":true,"key":"content-type","value":"text/xml"},)" + accept_row + "," + blank_row,
                             default_auth,
                             R"("body":{"body_type":"raw_text","raw":"{\"a\":1}","url_encoded":[)" + blank_row +
                                 R"(],"multipart":[)" + blank_form + "]}"),
                      R"([["x"]])"},
        OperationCase{"empty content changes nothing", false,
                      R"({"paths":{"/x":{"post":{"summary":"S","requestBody":{"content":{}}}}}})", "/x", "post",
                      expect("S", R"(["x"])", "POST", "{{base_url}}/x", blank_row, accept_row + "," + blank_row,
                             default_auth, no_body),
                      R"([["x"]])"},
        OperationCase{"swagger body parameter", true,
                      R"({"paths":{"/x":{"post":{"summary":"S","parameters":[{"name":"body","in":"body","schema":{"type":"array","items":{"type":"string"}}}]}}}})",
                      "/x", "post",
                      expect("S", R"(["x"])", "POST", "{{base_url}}/x", blank_row, accept_row + "," + blank_row,
                             default_auth,
                             R"("body":{"body_type":"json","raw":"[\n  \"string\"\n]","url_encoded":[)" + blank_row +
                                 R"(],"multipart":[)" + blank_form + "]}"),
                      R"([["x"]])"},
        OperationCase{"body parameter ignored in openapi 3 mode", false,
                      R"({"paths":{"/x":{"post":{"summary":"S","parameters":[{"name":"body","in":"body","schema":{"type":"integer"}},{"name":"f","in":"formData"}]}}}})",
                      "/x", "post",
                      expect("S", R"(["x"])", "POST", "{{base_url}}/x", blank_row, accept_row + "," + blank_row,
                             default_auth, no_body),
                      R"([["x"]])"},
        OperationCase{"swagger form data url-encoded", true,
                      R"({"consumes":["application/x-www-form-urlencoded"],"paths":{"/x":{"post":{"summary":"S","parameters":[{"name":"a","in":"formData","default":"z"},{"name":"b","in":"formData"},{"name":"c","in":"formData","required":true}]}}}})",
                      "/x", "post",
                      expect("S", R"(["x"])", "POST", "{{base_url}}/x", blank_row, accept_row + "," + blank_row,
                             default_auth,
                             R"("body":{"body_type":"form_url_encoded","raw":"","url_encoded":[{"enabled":true,"key":"a","value":"z"},{"enabled":false,"key":"b","value":""},{"enabled":true,"key":"c","value":""},)" +
                                 blank_row + R"(],"multipart":[)" + blank_form + "]}"),
                      R"([["x"]])"},
        OperationCase{"swagger form data with a file is multipart", true,
                      R"({"paths":{"/x":{"post":{"summary":"S","consumes":["application/x-www-form-urlencoded"],"parameters":[{"name":"a","in":"formData","default":"z"},{"name":"f","in":"formData","type":"file","default":"no"}]}}}})",
                      "/x", "post",
                      expect("S", R"(["x"])", "POST", "{{base_url}}/x", blank_row, accept_row + "," + blank_row,
                             default_auth,
                             R"("body":{"body_type":"multipart","raw":"","url_encoded":[)" + blank_row +
                                 R"(],"multipart":[{"enabled":true,"key":"a","value":"z","is_file":false},{"enabled":false,"key":"f","value":"","is_file":true},)" +
                                 blank_form + "]}"),
                      R"([["x"]])"},
        OperationCase{"operation consumes hides the root one", true,
                      R"({"consumes":["application/x-www-form-urlencoded"],"paths":{"/x":{"post":{"summary":"S","consumes":"text","parameters":[{"name":"a","in":"formData"}]}}}})",
                      "/x", "post",
                      expect("S", R"(["x"])", "POST", "{{base_url}}/x", blank_row, accept_row + "," + blank_row,
                             default_auth,
                             R"("body":{"body_type":"multipart","raw":"","url_encoded":[)" + blank_row +
                                 R"(],"multipart":[{"enabled":false,"key":"a","value":"","is_file":false},)" + blank_form +
                                 "]}"),
                      R"([["x"]])"},
        OperationCase{"request body wins over swagger form data", true,
                      R"({"paths":{"/x":{"post":{"summary":"S","parameters":[{"name":"a","in":"formData"}],"requestBody":{"content":{"application/json":{"example":{"k":true}}}}}}}})",
                      "/x", "post",
                      expect("S", R"(["x"])", "POST", "{{base_url}}/x", blank_row, accept_row + "," + blank_row,
                             default_auth,
                             R"("body":{"body_type":"json","raw":"{\n  \"k\": true\n}","url_encoded":[)" + blank_row +
                                 R"(],"multipart":[{"enabled":false,"key":"a","value":"","is_file":false},)" + blank_form +
                                 "]}"),
                      R"([["x"]])"}));

}  // namespace
}  // namespace sorvel

namespace sorvel {
namespace {

// ---- Rows a server accepts: serialisation, optional rows, Content-Type -------

// "key=value" rows joined by "&", a disabled row marked with "!", blank rows left out.
std::string rows_text(const std::vector<KeyValue>& rows) {
  // Blank rows are skipped so the trailing blank row of each list does not appear. For example,
  // rows {enabled a=1}, {disabled b=""} and a blank row give "a=1&!b=".
  std::string out;
  for (const KeyValue& row : rows) {
    if (row.key.empty() && row.value.empty()) continue;
    if (!out.empty()) out += "&";
    out += (row.enabled ? "" : "!") + row.key + "=" + row.value;
  }
  return out;
}

struct RowsCase {
  std::string label;
  bool swagger;
  std::string operation;  // the operation object under POST /x
  std::string expect;     // "params | headers | body type | url-encoded rows"
  // Appended verbatim after the paths object inside the root, so it has to start with a comma. The
  // cases use it for components or a document-level consumes.
  std::string root_extra = "";
};

// The request of the case's operation under POST /x.
ApiRequest post_request(const RowsCase& c) {
  // Builds {"paths":{"/x":{"post":OPERATION}}EXTRA}, so each case writes only the operation object
  // and any extra root members.
  Json root = Json::parse(R"({"paths":{"/x":{"post":)" + c.operation + "}}" + c.root_extra + "}");
  std::vector<EnvVar> variables;
  Collection collection = new_collection("c");
  // Passes no path-level parameters, AuthNone as the default, and an empty scheme map. Headers
  // therefore hold only what parameters and the body add, plus Accept. The variables and
  // collection are local and dropped after the call.
  return openapi_operation_to_request(root, c.swagger, "/x", nullptr, HttpMethod::Post, root["paths"]["/x"]["post"],
                                      "{{base_url}}", AuthNone{}, {}, variables, collection);
}

class RequestRows : public ::testing::TestWithParam<RowsCase> {};

TEST_P(RequestRows, Rows) {
  const RowsCase& c = GetParam();
  // Each row case compresses the request into "params | headers | body type | url-encoded rows",
  // so one string shows how parameters were split and serialised.
  ApiRequest request = post_request(c);
  std::vector<KeyValue> headers;
  // Accept rows are filtered out so the header column shows only parameter and Content-Type rows.
  for (const KeyValue& h : request.headers)
    if (h.key != "Accept") headers.push_back(h);
  // The body type is read from the JSON form to get its serialised name, such as form_url_encoded,
  // rather than the enum value.
  Json body_type = api_request_to_json_value(request)["body"]["body_type"];
  EXPECT_EQ(rows_text(request.params) + " | " + rows_text(headers) + " | " + body_type.get<std::string>() + " | " +
                rows_text(request.body.url_encoded),
            c.expect)
      << c.label;
}

// By default, form style explodes: a list repeats the key and an object spreads its members as
// keys. With explode false, values join with commas, and an object becomes key,value pairs.
// deepObject writes name[key] at each depth, and name[] for list items. spaceDelimited and
// pipeDelimited join with those characters. Header lists join with commas, and exploded header
// objects with k=v pairs. Swagger collectionFormat multi repeats the key, the default joins with
// commas, and pipes uses "|". A name already ending in [] is kept.
INSTANTIATE_TEST_SUITE_P(
    Serialisation, RequestRows,
    ::testing::Values(
        RowsCase{"deepObject", false,
                 R"({"parameters":[{"name":"created","in":"query","style":"deepObject","example":{"gt":1,"lte":{"day":5}}}]})",
                 "created[gt]=1&created[lte][day]=5 |  | none | "},
        RowsCase{"form exploded list (the default)", false,
                 R"({"parameters":[{"name":"expand","in":"query","example":["a","b"]}]})", "expand=a&expand=b |  | none | "},
        RowsCase{"list by its schema example", false,
                 R"({"parameters":[{"name":"ids","in":"query","required":true,"schema":{"type":"array","items":{"type":"integer"}}}]})",
                 "ids=1 |  | none | "},
        RowsCase{"name with brackets keeps them", false,
                 R"({"parameters":[{"name":"expand[]","in":"query","example":["a","b"]}]})", "expand[]=a&expand[]=b |  | none | "},
        RowsCase{"deepObject list", false,
                 R"({"parameters":[{"name":"expand","in":"query","style":"deepObject","explode":true,"example":["a","b"]}]})",
                 "expand[]=a&expand[]=b |  | none | "},
        RowsCase{"form not exploded", false,
                 R"({"parameters":[{"name":"ids","in":"query","explode":false,"example":[1,2]},{"name":"color","in":"query","explode":false,"example":{"R":100,"G":200}}]})",
                 "ids=1,2&color=R,100,G,200 |  | none | "},
        RowsCase{"form exploded object", false,
                 R"({"parameters":[{"name":"filter","in":"query","example":{"a":1,"b":"x"}}]})", "a=1&b=x |  | none | "},
        RowsCase{"space and pipe delimited", false,
                 R"({"parameters":[{"name":"s","in":"query","style":"spaceDelimited","example":[1,2]},{"name":"p","in":"query","style":"pipeDelimited","example":[1,2]}]})",
                 "s=1 2&p=1|2 |  | none | "},
        RowsCase{"header list and object", false,
                 R"({"parameters":[{"name":"X-Ids","in":"header","example":[1,2]},{"name":"X-Map","in":"header","explode":true,"example":{"a":1,"b":2}}]})",
                 " | X-Ids=1,2&X-Map=a=1,b=2 | none | "},
        RowsCase{"swagger collection formats", true,
                 R"({"parameters":[{"name":"m","in":"query","type":"array","collectionFormat":"multi","default":["a","b"]},{"name":"c","in":"query","type":"array","default":["a","b"]},{"name":"p","in":"query","type":"array","collectionFormat":"pipes","default":["a","b"]}]})",
                 "m=a&m=b&c=a,b&p=a|b |  | none | "},
        RowsCase{"form body object and list", false,
                 R"({"requestBody":{"content":{"application/x-www-form-urlencoded":{"schema":{"properties":{"tags":{"type":"array","items":{"type":"string"},"example":["a","b"]},"meta":{"type":"object","example":{"k":"v"}}}},"encoding":{"meta":{"style":"deepObject","explode":true}}}}}})",
                 " |  | form_url_encoded | tags=a&tags=b&meta[k]=v"},
        RowsCase{"swagger form data list", true,
                 R"({"consumes":["application/x-www-form-urlencoded"],"parameters":[{"name":"ids","in":"formData","type":"array","collectionFormat":"multi","items":{"type":"integer"},"default":[1,2]}]})",
                 " |  | form_url_encoded | ids=1&ids=2"}));

// A parameter with no value from the document gets a type-based hint (integer 1, string "string",
// boolean true, the first enum value) and is disabled unless required. Values the document gives
// through example, examples, a schema default, or a referenced schema's example are enabled. The
// same rule holds for Swagger type-only parameters, header parameters and formData fields.
INSTANTIATE_TEST_SUITE_P(
    OptionalRows, RequestRows,
    ::testing::Values(
        RowsCase{"optional without example: disabled, value kept as a hint", false,
                 R"({"parameters":[{"name":"limit","in":"query","schema":{"type":"integer"}},{"name":"X-Trace","in":"header","schema":{"type":"string"}}]})",
                 "!limit=1 | !X-Trace=string | none | "},
        RowsCase{"required without example: enabled", false,
                 R"({"parameters":[{"name":"limit","in":"query","required":true,"schema":{"type":"integer"}}]})",
                 "limit=1 |  | none | "},
        RowsCase{"examples and defaults of the document: enabled", false,
                 R"({"parameters":[{"name":"a","in":"query","example":"x"},{"name":"b","in":"query","schema":{"type":"integer","default":20}},{"name":"c","in":"query","examples":{"one":{"value":7}}},{"name":"d","in":"query","schema":{"$ref":"#/components/schemas/Page"}}]})",
                 "a=x&b=20&c=7&d=3 |  | none | ", R"(,"components":{"schemas":{"Page":{"type":"integer","example":3}}})"},
        RowsCase{"enum alone is no example", false,
                 R"({"parameters":[{"name":"order","in":"query","schema":{"enum":["asc","desc"]}}]})", "!order=asc |  | none | "},
        RowsCase{"swagger type-only parameters", true,
                 R"({"parameters":[{"name":"limit","in":"query","type":"integer"},{"name":"since","in":"query","type":"string","format":"date-time","required":true},{"name":"size","in":"query","type":"integer","default":10},{"name":"flag","in":"header","type":"boolean"}]})",
                 "!limit=1&since=2026-01-01T00:00:00Z&size=10 | !flag=true | none | "},
        RowsCase{"swagger optional form field", true,
                 R"({"consumes":["application/x-www-form-urlencoded"],"parameters":[{"name":"note","in":"formData","type":"string"},{"name":"id","in":"formData","type":"integer","required":true}]})",
                 " |  | form_url_encoded | !note=string&id=1"}));

INSTANTIATE_TEST_SUITE_P(
    ContentType, RequestRows,
    ::testing::Values(
        RowsCase{"json-patch media type is declared", false,
                 R"({"requestBody":{"content":{"application/json-patch+json":{"schema":{"type":"array","items":{"type":"object"}}}}}})",
                 " | Content-Type=application/json-patch+json | json | "},
        RowsCase{"plain json present: no row", false,
                 R"({"requestBody":{"content":{"application/merge-patch+json":{},"application/json":{}}}})", " |  | json | "},
        RowsCase{"any media type: no row", false, R"({"requestBody":{"content":{"*/*":{}}}})", " |  | json | "},
        RowsCase{"swagger consumes a json-shaped type", true,
                 R"({"consumes":["application/merge-patch+json"],"parameters":[{"name":"b","in":"body","schema":{"type":"object"}}]})",
                 " | Content-Type=application/merge-patch+json | json | "},
        RowsCase{"swagger root consumes with plain json", true,
                 R"({"parameters":[{"name":"b","in":"body","schema":{"type":"object"}}]})", " |  | json | ",
                 R"(,"consumes":["application/json-patch+json","application/json"])"},
        RowsCase{"swagger form consumes without body parameters: no body, no Content-Type", true,
                 R"({"consumes":["application/x-www-form-urlencoded"],"parameters":[{"name":"q","in":"query","type":"string","required":true}]})",
                 "q=string |  | none | "}));

// ---- Bodies: optional fields, lists and objects, JSON Patch -----------------

// Body rows as "key=value" joined by "&": "!" marks a disabled row, "@" a file row.
std::string body_text(const ApiRequest& request) {
  std::string out;
  auto add = [&](bool enabled, bool file, const std::string& key, const std::string& value) {
    // Blank rows are skipped so the trailing blank row of each list is left out of the text.
    if (key.empty() && value.empty()) return;
    if (!out.empty()) out += "&";
    out += std::string(enabled ? "" : "!") + (file ? "@" : "") + key + "=" + value;
  };
  // Only the list matching the body type is read. For json, raw text and none, the raw string is
  // used, which is empty for none.
  if (request.body.body_type == BodyType::Multipart)
    for (const FormField& f : request.body.multipart) add(f.enabled, f.is_file, f.key, f.value);
  else if (request.body.body_type == BodyType::FormUrlEncoded)
    for (const KeyValue& row : request.body.url_encoded) add(row.enabled, false, row.key, row.value);
  else
    out = request.body.raw;
  return out;
}

// RowsCase's expect: "Content-Type row (or empty) | body type | rows or raw text".
using BodyCase = RowsCase;

class RequestBodyRows : public ::testing::TestWithParam<BodyCase> {};

TEST_P(RequestBodyRows, Body) {
  const BodyCase& c = GetParam();
  ApiRequest request = post_request(c);
  std::string content_type;
  // The last Content-Type row is kept, and the text stays empty when none was added, as for plain
  // JSON bodies.
  for (const KeyValue& h : request.headers)
    if (h.key == "Content-Type") content_type = h.value;
  std::string type = api_request_to_json_value(request)["body"]["body_type"].get<std::string>();
  EXPECT_EQ(content_type + " | " + type + " | " + body_text(request), c.expect) << c.label;
}

// Form and multipart fields follow the parameter rule. A field with a document value (a default or
// a referenced example) or listed in required is enabled; other fields get a hint and are
// disabled. File fields have empty values and are marked "@", and a required file field is
// enabled.
INSTANTIATE_TEST_SUITE_P(
    OptionalFields, RequestBodyRows,
    ::testing::Values(
        BodyCase{"form: optional fields without a value of the document are off", false,
                 R"({"requestBody":{"content":{"application/x-www-form-urlencoded":{"schema":{"type":"object","required":["name"],"properties":{
                     "name":{"type":"string"},"note":{"type":"string"},"limit":{"type":"integer","default":10},"tag":{"$ref":"#/components/schemas/Tag"},"order":{"enum":["asc","desc"]}}}}}}})",
                 " | form_url_encoded | name=string&!note=string&limit=10&tag=x&!order=asc",
                 R"(,"components":{"schemas":{"Tag":{"type":"string","example":"x"}}})"},
        BodyCase{"multipart: optional text and file fields are off", false,
                 R"({"requestBody":{"content":{"multipart/form-data":{"schema":{"type":"object","required":["file","purpose"],"properties":{
                     "file":{"type":"string","format":"binary"},"thumb":{"type":"string","format":"binary"},"purpose":{"type":"string","enum":["avatar"]},"note":{"type":"string"}}}}}}})",
                 " | multipart | @file=&!@thumb=&purpose=avatar&!note=string"},
        BodyCase{"swagger multipart form data", true,
                 R"({"consumes":["multipart/form-data"],"parameters":[{"name":"file","in":"formData","type":"file","required":true},{"name":"note","in":"formData","type":"string"},{"name":"id","in":"formData","type":"integer","required":true},{"name":"lang","in":"formData","type":"string","default":"vi"}]})",
                 " | multipart | @file=&!note=string&id=1&lang=vi"}));

// With deepObject encoding, properties expand under name[...], list items use name[], and lists of
// objects are indexed as name[0][...]. Rows expanded from one field share that field's enabled
// state, so the inner rows of an optional object are all off. Multipart object examples without an
// encoding use name[...] brackets, while a form exploded object spreads its members as top-level
// keys. Parts that yield nothing are left out, including nested values in delimited lists. A field
// left with no rows becomes one disabled row with an empty value.
INSTANTIATE_TEST_SUITE_P(
    ListsAndObjects, RequestBodyRows,
    ::testing::Values(
        BodyCase{"multipart fields encoded as deep objects", false,
                 R"({"requestBody":{"content":{"multipart/form-data":{"schema":{"type":"object","required":["file","purpose"],"properties":{
                     "expand":{"type":"array","items":{"type":"string"}},
                     "file":{"type":"string","format":"binary"},
                     "file_link_data":{"type":"object","required":["create"],"properties":{"create":{"type":"boolean"},"expires_at":{"type":"integer"},"metadata":{"type":"object","additionalProperties":{"type":"string"}}}},
                     "purpose":{"type":"string","example":"dispute_evidence"}}},
                   "encoding":{"expand":{"explode":true,"style":"deepObject"},"file_link_data":{"explode":true,"style":"deepObject"}}}}}})",
                 " | multipart | !expand[]=string&@file=&!file_link_data[create]=true&!file_link_data[expires_at]=1&purpose=dispute_evidence"},
        BodyCase{"multipart list and object without an encoding", false,
                 R"({"requestBody":{"content":{"multipart/form-data":{"schema":{"type":"object","properties":{
                     "tags":{"type":"array","items":{"type":"string"},"example":["a","b"]},
                     "meta":{"type":"object","example":{"k":"v","deep":{"n":1}}},
                     "labels":{"type":"array","items":{"type":"string"}}}}}}}})",
                 " | multipart | tags=a&tags=b&meta[k]=v&meta[deep][n]=1&!labels=string"},
        BodyCase{"form deep object with nothing to send is one disabled row", false,
                 R"({"requestBody":{"content":{"application/x-www-form-urlencoded":{"schema":{"type":"object","required":["meta"],"properties":{
                     "meta":{"type":"object","properties":{"tags":{"type":"object"},"ids":{"type":"array"}}}}},
                   "encoding":{"meta":{"style":"deepObject","explode":true}}}}}})",
                 " | form_url_encoded | !meta="},
        BodyCase{"form deep object list of objects is indexed", false,
                 R"({"requestBody":{"content":{"application/x-www-form-urlencoded":{"schema":{"type":"object","required":["items"],"properties":{
                     "items":{"type":"array","items":{"type":"object","properties":{"price":{"type":"string","example":"price_1"},"quantity":{"type":"integer"}}}}}},
                   "encoding":{"items":{"style":"deepObject","explode":true}}}}}})",
                 " | form_url_encoded | items[0][price]=price_1&items[0][quantity]=1"},
        BodyCase{"form exploded object keeps nested values bracketed", false,
                 R"({"requestBody":{"content":{"application/x-www-form-urlencoded":{"schema":{"type":"object","properties":{
                     "address":{"type":"object","example":{"city":"Hanoi","geo":{"lat":21}}}}}}}}})",
                 " | form_url_encoded | city=Hanoi&geo[lat]=21"},
        BodyCase{"form delimited object leaves nested values out", false,
                 R"({"requestBody":{"content":{"application/x-www-form-urlencoded":{"schema":{"type":"object","properties":{
                     "ids":{"type":"array","example":[1,[2],{"a":3},4]},"only":{"type":"array","example":[[1]]}}},
                   "encoding":{"ids":{"style":"form","explode":false},"only":{"style":"pipeDelimited"}}}}}})",
                 " | form_url_encoded | ids=1,4&!only="}));

// A form or multipart body whose schema is composed: rows from the merged
// or chosen schema, as the JSON body takes its example.
const std::string form_schemas = R"(,"components":{"schemas":{
  "Base":{"type":"object","required":["name"],"properties":{"name":{"type":"string"}}},
  "Upload":{"allOf":[{"$ref":"#/components/schemas/Base"},{"type":"object","required":["file"],"properties":{"file":{"type":"string","format":"binary"}}}]},
  "Grant":{"oneOf":[{"$ref":"#/components/schemas/CodeGrant"},{"type":"object","properties":{"refresh_token":{"type":"string"}}}]},
  "CodeGrant":{"type":"object","required":["grant_type","code"],"properties":{"grant_type":{"type":"string","enum":["authorization_code"]},"code":{"type":"string"}}}}})";

// allOf members, references included, are merged with the schema's own properties and required
// list, while oneOf and anyOf contribute the chosen member (the first, in these cases). Rows come
// in the order allOf members, own properties, then the chosen member. A member's required list
// enables its fields, and an enum supplies its first value.
INSTANTIATE_TEST_SUITE_P(
    ComposedSchemas, RequestBodyRows,
    ::testing::Values(
        BodyCase{"multipart: a reference to allOf", false,
                 R"({"requestBody":{"content":{"multipart/form-data":{"schema":{"$ref":"#/components/schemas/Upload"}}}}})",
                 " | multipart | name=string&@file=", form_schemas},
        BodyCase{"form: a reference to oneOf takes the chosen member", false,
                 R"({"requestBody":{"content":{"application/x-www-form-urlencoded":{"schema":{"$ref":"#/components/schemas/Grant"}}}}})",
                 " | form_url_encoded | grant_type=authorization_code&code=string", form_schemas},
        BodyCase{"form: anyOf inline", false,
                 R"({"requestBody":{"content":{"application/x-www-form-urlencoded":{"schema":{"anyOf":[{"type":"object","required":["q"],"properties":{"q":{"type":"string"}}}]}}}}})",
                 " | form_url_encoded | q=string"},
        BodyCase{"multipart: own properties beside allOf and oneOf", false,
                 R"({"requestBody":{"content":{"multipart/form-data":{"schema":{"type":"object","required":["note"],"properties":{"note":{"type":"string"}},
                     "allOf":[{"$ref":"#/components/schemas/Base"}],"oneOf":[{"required":["file"],"properties":{"file":{"type":"string","format":"binary"}}}]}}}}})",
                 " | multipart | name=string&note=string&@file=", form_schemas}));

// Swagger 2: a body parameter goes out as "consumes" says: JSON when it
// names JSON, else its first type.
INSTANTIATE_TEST_SUITE_P(
    SwaggerConsumes, RequestBodyRows,
    ::testing::Values(
        BodyCase{"XML only", true,
                 R"({"consumes":["application/xml"],"parameters":[{"name":"b","in":"body","schema":{"type":"object","properties":{"n":{"type":"integer"}}}}]})",
                 "application/xml | raw_text | {\n  \"n\": 1\n}"},
        BodyCase{"XML and JSON", true,
                 R"({"consumes":["application/xml","application/json"],"parameters":[{"name":"b","in":"body","schema":{"type":"object","properties":{"n":{"type":"integer"}}}}]})",
                 " | json | {\n  \"n\": 1\n}"},
        BodyCase{"the operation's text type over the document's JSON", true,
                 R"({"consumes":["text/plain"],"parameters":[{"name":"b","in":"body","schema":{"type":"string"}}]})",
                 "text/plain | raw_text | string", R"(,"consumes":["application/json"])"},
        BodyCase{"any type", true, R"({"consumes":["*/*"],"parameters":[{"name":"b","in":"body","schema":{"type":"integer"}}]})",
                 " | json | 1"},
        BodyCase{"no consumes", true, R"({"parameters":[{"name":"b","in":"body","schema":{"type":"integer"}}]})",
                 " | json | 1"}));

// Among JSON-shaped types, plain application/json is taken first, then merge-patch+json, and
// json-patch+json last. When only JSON Patch is offered, a list example is kept as is, and
// anything else becomes an empty list "[]", since a JSON Patch document is an array of operations.
// Swagger consumes lists follow the same preference.
INSTANTIATE_TEST_SUITE_P(
    JsonPatch, RequestBodyRows,
    ::testing::Values(
        BodyCase{"merge patch taken over JSON Patch", false,
                 R"({"requestBody":{"content":{"application/json-patch+json":{"schema":{"type":"array","items":{"type":"object"}}},"application/merge-patch+json":{"schema":{"type":"object","properties":{"name":{"type":"string"}}}}}}})",
                 "application/merge-patch+json | json | {\n  \"name\": \"string\"\n}"},
        BodyCase{"plain JSON taken over JSON Patch", false,
                 R"({"requestBody":{"content":{"application/json-patch+json":{},"application/json":{"example":{"a":1}}}}})",
                 " | json | {\n  \"a\": 1\n}"},
        BodyCase{"JSON Patch alone: an object schema gives a list", false,
                 R"({"requestBody":{"content":{"application/json-patch+json":{"schema":{"type":"object","properties":{"op":{"type":"string"}}}}}}})",
                 "application/json-patch+json | json | []"},
        BodyCase{"JSON Patch alone without a schema", false,
                 R"({"requestBody":{"content":{"application/json-patch+json":{}}}})", "application/json-patch+json | json | []"},
        BodyCase{"JSON Patch alone: a list example is kept", false,
                 R"({"requestBody":{"content":{"application/json-patch+json":{"example":[{"op":"remove","path":"/a"}]}}}})",
                 "application/json-patch+json | json | [\n  {\n    \"op\": \"remove\",\n    \"path\": \"/a\"\n  }\n]"},
        BodyCase{"swagger consumes JSON Patch and merge patch", true,
                 R"({"consumes":["application/json-patch+json","application/merge-patch+json"],"parameters":[{"name":"b","in":"body","schema":{"type":"object","properties":{"n":{"type":"integer"}}}}]})",
                 "application/merge-patch+json | json | {\n  \"n\": 1\n}"},
        BodyCase{"swagger consumes JSON Patch only", true,
                 R"({"consumes":["application/json-patch+json"],"parameters":[{"name":"b","in":"body","schema":{"type":"object"}}]})",
                 "application/json-patch+json | json | []"}));

// ---- Cookies -------------------------------------------------------------------

TEST(CookieParameters, OneCookieRowAndOneRowOfHints) {
  // Cookie parameters are gathered into header rows. Enabled ones (required or with an example)
  // join one Cookie row as name=value pairs separated by "; ", and disabled hints share a second
  // Cookie row. Both rows follow the other header parameters and come before Accept.
  Json root = Json::parse(R"({"paths":{"/x":{"get":{"parameters":[
    {"name":"session","in":"cookie","required":true,"schema":{"type":"string"},"description":"login"},
    {"name":"lang","in":"cookie","schema":{"type":"string"}},
    {"name":"theme","in":"cookie","example":"dark"},
    {"name":"X-Id","in":"header","example":"7"}]}}}})");
  std::vector<EnvVar> variables;
  Collection collection = new_collection("c");
  // No schemes and AuthNone are passed, so every header row here comes from parameters apart from
  // Accept and the blank last row.
  ApiRequest request = openapi_operation_to_request(root, false, "/x", nullptr, HttpMethod::Get, root["paths"]["/x"]["get"],
                                                    "{{base_url}}", AuthNone{}, {}, variables, collection);
  // The whole header list is compared, so the order of the rows, their flags and their values are
  // all fixed.
  std::vector<KeyValue> expected{{true, "X-Id", "7", ""},
                                 {true, "Cookie", "session=string; theme=dark", ""},
                                 {false, "Cookie", "lang=string", ""},
                                 {true, "Accept", "application/json", ""},
                                 {true, "", "", ""}};
  EXPECT_EQ(request.headers, expected);
}

// Through an operation, an apiKey scheme located in a cookie (location matched in any case) is not
// kept as auth: auth stays none and the key joins the Cookie header row as name={{api_key}}. An
// Authorization name does not turn it into bearer here, unlike a header key. The operation passes
// AuthNone as default, so any auth in the result would have to come from the scheme.
TEST(CookieParameters, AKeyInACookieJoinsTheCookieRow) {
  Json root = Json::parse(R"({"components":{"securitySchemes":{"session":{"type":"apiKey","in":"cookie","name":"SESSIONID"},
      "token":{"type":"apiKey","in":"Cookie","name":"Authorization"}}},
    "paths":{"/x":{"get":{"security":[{"session":[]}],"parameters":[{"name":"csrf","in":"cookie","required":true,"example":"t"}]},
                   "put":{"security":[{"token":[]}]}}}})");
  // The mode flag is false, so the map is built from components.securitySchemes.
  SecuritySchemes schemes = openapi_security_schemes(root, false);
  std::vector<EnvVar> variables;
  Collection collection = new_collection("c");
  ApiRequest get = openapi_operation_to_request(root, false, "/x", nullptr, HttpMethod::Get, root["paths"]["/x"]["get"],
                                                "{{base_url}}", AuthNone{}, schemes, variables, collection);
  EXPECT_EQ(auth_text(get.auth), none);
  ASSERT_GE(get.headers.size(), 1u);
  // The key pair comes first, then the csrf cookie parameter, joined with "; " in the single
  // enabled Cookie row.
  EXPECT_EQ(get.headers[0], (KeyValue{true, "Cookie", "SESSIONID={{api_key}}; csrf=t", ""}));
  ApiRequest put = openapi_operation_to_request(root, false, "/x", nullptr, HttpMethod::Put, root["paths"]["/x"]["put"],
                                                "{{base_url}}", AuthNone{}, schemes, variables, collection);
  EXPECT_EQ(auth_text(put.auth), none);
  ASSERT_GE(put.headers.size(), 1u);
  // With no cookie parameters, the row holds only the key pair.
  EXPECT_EQ(put.headers[0], (KeyValue{true, "Cookie", "Authorization={{api_key}}", ""}));
  // Both calls share one variables vector, and api_key appears once, as a secret, although both
  // operations use a cookie key.
  EXPECT_EQ(vars_text(variables), "api_key(secret);");
}

}  // namespace
}  // namespace sorvel
