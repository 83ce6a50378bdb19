// "/rpc/import/openapi" through a real loopback server: pasted text, a
// document downloaded from a local HTTP server, and a file picked in the
// scripted dialog; what is saved, what is answered.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/json_write.hpp"
#include "openapi/import_openapi.hpp"
#include "routes/openapi_route.hpp"
#include "send_test_server.hpp"
#include "storage/record_writes.hpp"
#include "support/local_http_server.hpp"

namespace sorvel::test {
namespace {

// This OpenAPI 3 JSON has one server, a bearer scheme applied globally, and two operations on
// /pets, so an import of it reports a count of 2 and the server URL becomes the environment's
// first variable.
const std::string kPetsJson = R"({"openapi":"3.0.0","info":{"title":"Pets"},
  "servers":[{"url":"https://pets.test/v1"}],
  "components":{"securitySchemes":{"b":{"type":"http","scheme":"bearer"}}},
  "security":[{"b":[]}],
  "paths":{"/pets":{"get":{"summary":"List"},"post":{"summary":"Add"}}}})";

const std::string kShopYaml = R"(swagger: "2.0"
info:
  title: Shop
basePath: /api
paths:
  /orders:
    get:
      summary: Orders
)";

// Binary mode writes the bytes as they are, with no newline translation, so the invalid UTF-8 and
// size cases see exactly what was written.
void write_file(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out << bytes;
}

// Every body holds all four fields, with JSON null for an absent url or content; use_env_var is
// always true here, and tests that need false set it afterwards.
Json import_body(std::optional<std::string> url, std::optional<std::string> content, bool pick_file = false) {
  Json body = Json::object();
  body["pick_file"] = pick_file;
  body["url"] = url ? Json(*url) : Json(nullptr);
  body["content"] = content ? Json(*content) : Json(nullptr);
  body["use_env_var"] = true;
  return body;
}

// Members are built in the order they are declared, so folder exists before server is built on
// folder.path().
class OpenApiRoute : public ::testing::Test {
 protected:
  SendTempFolder folder;
  SendTestServer server{folder.path()};
  LocalHttpServer docs;

  ScriptedFileDialogs& dialogs() {
    // A dynamic_cast to a reference throws std::bad_cast if the server's dialogs service is not a
    // ScriptedFileDialogs.
    return dynamic_cast<ScriptedFileDialogs&>(*server.state().services.dialogs);
  }
  // Each call goes through the real loopback server, not a direct function call.
  SendReply call(const Json& body) { return server.post_json("/rpc/import/openapi", body); }
};

// ---- Successful imports -----------------------------------------------------

TEST_F(OpenApiRoute, PastedContentIsImportedSavedAndActivated) {
  SendReply reply = call(import_body(std::nullopt, kPetsJson));
  ASSERT_EQ(reply.status, 200);
  Json json = reply.json();
  // keys_of returns the keys in order, so this pins both the set of reply fields and their order.
  EXPECT_EQ(keys_of(json), (std::vector<std::string>{"ok", "collections", "environments", "active_env_id",
                                                     "collection_id", "name", "count"}));
  EXPECT_EQ(json["ok"], true);
  EXPECT_EQ(json["name"], "Pets");
  // The count 2 is the number of operations, GET and POST on /pets.
  EXPECT_EQ(json["count"], 2);
  ASSERT_EQ(json["collections"].size(), 1u);
  EXPECT_EQ(json["collections"][0]["id"], json["collection_id"]);
  ASSERT_EQ(json["environments"].size(), 1u);
  // The environment is named after the document title with " Env" appended.
  EXPECT_EQ(json["environments"][0]["name"], "Pets Env");
  EXPECT_EQ(json["active_env_id"], json["environments"][0]["id"]);
  // In memory: the editing form, with its blank variable row.
  EXPECT_EQ(json["environments"][0]["variables"].size(), 3u);
  EXPECT_EQ(json["environments"][0]["variables"][0]["value"], "https://pets.test/v1");

  AppData data = server.data();
  ASSERT_EQ(data.collections.size(), 1u);
  EXPECT_TRUE(data.collections[0].file_stem.has_value());
  // With use_env_var on, request URLs start with the {{base_url}} placeholder instead of the
  // server URL.
  EXPECT_EQ(data.collections[0].requests[0].url, "{{base_url}}/pets");
  ASSERT_EQ(data.environments.size(), 1u);
  EXPECT_EQ(data.prefs.active_env_id, data.environments[0].id);
  EXPECT_EQ(json_file_count(server.paths().collections_dir), 1u);
  EXPECT_EQ(json_file_count(server.paths().environments_dir), 1u);
  // The workspace file is written because the new environment became active; when use_env_var is
  // false, the test below expects no such file.
  EXPECT_TRUE(std::filesystem::exists(server.paths().workspace_file));
  // Stored form: no blank rows in the file.
  Json stored_env = Json::parse(read_file_text(server.paths().environments_dir /
                                               (*data.environments[0].file_stem + ".json")));
  // The file is named from the environment's file_stem, and that stem must exist for this path to
  // be built.
  EXPECT_EQ(stored_env["variables"].size(), 2u);
}

struct BodyCase {
  std::string label;
  std::string body;          // raw request body
  int status;
  std::string expect;        // compact reply, or "" to check only ok/count
  // This is the count of environments held in memory after the call, not the count in the reply.
  std::size_t environments;  // after the call
};

class OpenApiRouteBodies : public OpenApiRoute, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(OpenApiRouteBodies, Reply) {
  const BodyCase& c = GetParam();
  // The raw body is posted as is, so text that is not JSON, or is malformed JSON, reaches the
  // route unchanged.
  SendReply reply = server.post("/rpc/import/openapi", c.body);
  EXPECT_EQ(reply.status, c.status) << c.label;
  if (!c.expect.empty()) {
    EXPECT_EQ(reply.body, c.expect) << c.label;
  } else {
    Json json = reply.json();
    EXPECT_EQ(json["ok"], true) << c.label << ": " << reply.body;
    EXPECT_EQ(json["count"], 2) << c.label;
  }
  EXPECT_EQ(server.data().environments.size(), c.environments) << c.label;
}

// `before` is pasted in verbatim and must end with a comma if it is not empty; the content is
// kPetsJson dumped as a JSON string.
std::string pets_body(const std::string& before) {
  return "{" + before + R"("content":)" + Json(kPetsJson).dump() + "}";
}

// Bad JSON, a wrong field type and a duplicate key all get 400; a missing or blank url with no
// content gets 200 with ok false. The array form fills the fields by position, in the order
// pick_file, url, content, use_env_var, and an absent use_env_var counts as true.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenApiRouteBodies,
    ::testing::Values(
        BodyCase{"not JSON", "{", 400, R"({"error":"Invalid JSON"})", 0},
        BodyCase{"wrong type", R"({"pick_file":"yes"})", 400, R"({"error":"Invalid JSON"})", 0},
        BodyCase{"field twice", R"({"url":null,"url":null})", 400, R"({"error":"Invalid JSON"})", 0},
        BodyCase{"neither url nor content", "{}", 200, R"({"ok":false,"error":"Nội dung OpenAPI / Swagger trống."})", 0},
        BodyCase{"blank url and no content", R"({"url":" \t ","content":null})", 200,
                 R"({"ok":false,"error":"Nội dung OpenAPI / Swagger trống."})", 0},
        BodyCase{"not a document", R"({"content":"[1]"})", 200,
                 R"({"ok":false,"error":"Tài liệu không phải chuẩn OpenAPI 3.x hoặc Swagger 2.0 (thiếu trường `openapi`/`swagger` hoặc `paths`)."})",
                 0},
        BodyCase{"blank url with content", pets_body(R"("url":"  ",)"), 200, "", 1},
        BodyCase{"use_env_var missing means true", pets_body(""), 200, "", 1},
        BodyCase{"use_env_var false", pets_body(R"("use_env_var":false,)"), 200, "", 0},
        BodyCase{"array form", "[false,null," + Json(kPetsJson).dump() + ",true]", 200, "", 1}));

// With no environment, the server URL is written into each request, the reply's active_env_id is
// null, and the workspace file is never written.
TEST_F(OpenApiRoute, WithoutEnvironmentTheActiveOneStays) {
  Json body = import_body(std::nullopt, kPetsJson);
  body["use_env_var"] = false;
  Json json = call(body).json();
  EXPECT_EQ(json["ok"], true);
  EXPECT_TRUE(json["active_env_id"].is_null());
  EXPECT_EQ(json["environments"], Json::array());
  EXPECT_EQ(server.data().collections.at(0).requests.at(0).url, "https://pets.test/v1/pets");
  EXPECT_FALSE(std::filesystem::exists(server.paths().workspace_file));
}

// ---- Downloads -----------------------------------------------------------------

TEST_F(OpenApiRoute, DownloadedDocumentUsesTheDownloadOrigin) {
  docs.on("/openapi.yaml", [](const SeenRequest&) { return ScriptedReply::text(kShopYaml); });
  Json json = call(import_body(docs.url("/openapi.yaml"), std::nullopt)).json();
  ASSERT_EQ(json["ok"], true) << json_to_compact_text(json);
  EXPECT_EQ(json["name"], "Shop");
  // The base URL is the origin the document was downloaded from, followed by the document's
  // basePath.
  EXPECT_EQ(json["environments"][0]["variables"][0]["value"], docs.origin() + "/api");
  ASSERT_EQ(docs.request_count(), 1u);
  SeenRequest seen = docs.requests()[0];
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, "/openapi.yaml");
  // The fetch is a single plain GET for the document, with no Authorization header.
  EXPECT_FALSE(seen.has("Authorization"));
}

TEST_F(OpenApiRoute, UrlWinsOverContentAndGivesTheOrigin) {
  docs.on("/openapi.yaml", [](const SeenRequest&) { return ScriptedReply::text(kShopYaml); });
  // The spaces around the URL are trimmed; the name "Shop" shows that the downloaded document was
  // used and the pasted Pets content was ignored.
  Json json = call(import_body("  " + docs.url("/openapi.yaml") + "  ", kPetsJson)).json();
  ASSERT_EQ(json["ok"], true);
  EXPECT_EQ(json["name"], "Shop");
}

TEST_F(OpenApiRoute, AddressWithoutSchemeIsFetchedButGivesNoOrigin) {
  docs.on("/openapi.yaml", [](const SeenRequest&) { return ScriptedReply::text(kShopYaml); });
  std::string typed = "127.0.0.1:" + std::to_string(docs.port()) + "/openapi.yaml";
  // An address typed without a scheme is still fetched, but the base URL falls back to the default
  // host followed by basePath.
  Json json = call(import_body(typed, std::nullopt)).json();
  ASSERT_EQ(json["ok"], true) << json_to_compact_text(json);
  EXPECT_EQ(docs.request_count(), 1u);
  EXPECT_EQ(json["environments"][0]["variables"][0]["value"], "https://api.example.com/api");
}

TEST_F(OpenApiRoute, InvalidUtf8InADownloadIsReplaced) {
  std::string yaml = kShopYaml;
  // The four bytes of "Shop" become "Sh" plus the byte 0xff, which is not valid UTF-8.
  yaml.replace(yaml.find("Shop"), 4, "Sh\xff");
  docs.on("/bad.yaml", [yaml](const SeenRequest&) { return ScriptedReply::text(yaml); });
  Json json = call(import_body(docs.url("/bad.yaml"), std::nullopt)).json();
  ASSERT_EQ(json["ok"], true) << json_to_compact_text(json);
  // The bad byte comes back as U+FFFD, the UTF-8 replacement character, so a download is accepted;
  // a picked file with the same fault is refused below.
  EXPECT_EQ(json["name"], "Sh\xef\xbf\xbd");
}

struct DownloadCase {
  std::string label;
  int status;
  std::string expect_error;
};

class OpenApiRouteDownloadFails : public OpenApiRoute, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(OpenApiRouteDownloadFails, Message) {
  const DownloadCase& c = GetParam();
  // The server answers "nope" with the case's status; for 200 the body reaches the parser and
  // fails as something that is not a document.
  docs.on("/openapi", [c](const SeenRequest&) { return ScriptedReply::text("nope", c.status); });
  Json json = call(import_body(docs.url("/openapi"), std::nullopt)).json();
  // The whole reply is compared, so the error must hold the HTTP status with its reason phrase,
  // and 599, which has no standard phrase, gets the placeholder shown in the case.
  EXPECT_EQ(json_to_compact_text(json), R"({"ok":false,"error":")" + c.expect_error + "\"}") << c.label;
  // A failed download must leave nothing saved.
  EXPECT_TRUE(server.data().collections.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenApiRouteDownloadFails,
    ::testing::Values(DownloadCase{"not found", 404, "Tải OpenAPI từ URL thất bại (HTTP 404 Not Found)"},
                      DownloadCase{"server error", 500, "Tải OpenAPI từ URL thất bại (HTTP 500 Internal Server Error)"},
                      DownloadCase{"no standard phrase", 599, "Tải OpenAPI từ URL thất bại (HTTP 599 <unknown status code>)"},
                      DownloadCase{"not a document", 200,
                                   "Tài liệu không phải chuẩn OpenAPI 3.x hoặc Swagger 2.0 (thiếu trường `openapi`/`swagger` hoặc `paths`)."}));

TEST_F(OpenApiRoute, RefusedConnectionIsAConnectFailure) {
  // closed_port() gives a port with no listener, so the connection is refused; only the start of
  // the message is checked, because the rest comes from the system.
  Json json = call(import_body("http://127.0.0.1:" + std::to_string(closed_port()) + "/x", std::nullopt)).json();
  EXPECT_EQ(json["ok"], false);
  EXPECT_TRUE(json["error"].get<std::string>().starts_with("Không thể kết nối tới URL OpenAPI: ")) << json["error"];
}

TEST_F(OpenApiRoute, UnparsableAddressIsAConnectFailure) {
  // The space in the host makes the URL unparsable, and that gives the same connect-failure
  // message as a refused connection.
  Json json = call(import_body("http://exa mple.test/x", std::nullopt)).json();
  EXPECT_EQ(json["ok"], false);
  EXPECT_TRUE(json["error"].get<std::string>().starts_with("Không thể kết nối tới URL OpenAPI: ")) << json["error"];
}

// ---- Picked files ------------------------------------------------------------------

TEST_F(OpenApiRoute, DismissedDialogIsCancelled) {
  // A nullopt answer stands for a dismissed dialog.
  dialogs().push_answer(std::nullopt);
  // The content is ignored once pick_file is set: the reply is only the cancelled flag and nothing
  // is imported.
  SendReply reply = call(import_body(std::nullopt, kPetsJson, true));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"cancelled":true})");
  ASSERT_EQ(dialogs().shown().size(), 1u);
  EXPECT_TRUE(server.data().collections.empty());
}

TEST_F(OpenApiRoute, PickedYamlFileIsImported) {
  std::filesystem::path file = folder.path() / "shop.yaml";
  write_file(file, kShopYaml);
  dialogs().push_answer(file);
  Json json = call(import_body(std::nullopt, std::nullopt, true)).json();
  ASSERT_EQ(json["ok"], true) << json_to_compact_text(json);
  EXPECT_EQ(json["name"], "Shop");
  // The Shop document has one operation, so the count is 1; a picked file has no origin, so the
  // base URL uses the default host.
  EXPECT_EQ(json["count"], 1);
  EXPECT_EQ(json["environments"][0]["variables"][0]["value"], "https://api.example.com/api");
  ASSERT_EQ(dialogs().shown().size(), 1u);
  EXPECT_EQ(dialogs().shown()[0].filters.at(0).name, "OpenAPI / Swagger (JSON, YAML)");
}

TEST_F(OpenApiRoute, PickedFileWithTypedUrlUsesItsOrigin) {
  std::filesystem::path file = folder.path() / "shop.yaml";
  write_file(file, kShopYaml);
  dialogs().push_answer(file);
  // With both a picked file and a URL, the environment's base URL takes the URL's origin, port
  // included, followed by the file's basePath.
  Json json = call(import_body("https://docs.shop.test:8443/a.yaml", std::nullopt, true)).json();
  ASSERT_EQ(json["ok"], true) << json_to_compact_text(json);
  EXPECT_EQ(json["environments"][0]["variables"][0]["value"], "https://docs.shop.test:8443/api");
}

struct FileCase {
  std::string label;
  // An empty optional means no file is created at the path the dialog returns.
  std::optional<std::string> bytes;  // none: the file does not exist
  bool folder = false;
  std::string expect_error;
};

class OpenApiRouteFileFails : public OpenApiRoute, public ::testing::WithParamInterface<FileCase> {};

TEST_P(OpenApiRouteFileFails, Message) {
  const FileCase& c = GetParam();
  std::filesystem::path file = folder.path() / "picked.json";
  // The folder flag is checked first: a directory is created at the picked path and no bytes are
  // written.
  if (c.folder) std::filesystem::create_directory(file);
  else if (c.bytes) write_file(file, *c.bytes);
  dialogs().push_answer(file);
  Json json = call(import_body(std::nullopt, std::nullopt, true)).json();
  EXPECT_EQ(json_to_compact_text(json), R"({"ok":false,"error":")" + c.expect_error + "\"}") << c.label;
  EXPECT_TRUE(server.data().collections.empty());
}

// Read errors carry the system's message and error number; unlike a download, a file with invalid
// UTF-8 is refused, and an empty file gets the same message as no content at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenApiRouteFileFails,
    ::testing::Values(
        FileCase{"missing", std::nullopt, false, "Không đọc được file: No such file or directory (os error 2)"},
        FileCase{"a folder", std::nullopt, true, "Không đọc được file: Is a directory (os error 21)"},
        FileCase{"not UTF-8", std::string("openapi: \xff\n"), false,
                 "Không đọc được file: stream did not contain valid UTF-8"},
        FileCase{"empty", std::string(""), false, "Nội dung OpenAPI / Swagger trống."}));

// ---- Storing -----------------------------------------------------------------------

TEST_F(OpenApiRoute, CollectionNotWrittenChangesNothing) {
  std::filesystem::remove_all(server.paths().collections_dir);
  // A regular file in place of the collections folder makes the collection write fail.
  write_file(server.paths().collections_dir, "in the way");
  Json json = call(import_body(std::nullopt, kPetsJson)).json();
  EXPECT_EQ(json["ok"], false);
  EXPECT_FALSE(json["error"].get<std::string>().empty());
  AppData data = server.data();
  EXPECT_TRUE(data.collections.empty());
  EXPECT_TRUE(data.environments.empty());
  // When the collection cannot be written, the whole import is dropped: no collection and no
  // environment are held, and the active environment is left unset.
  EXPECT_FALSE(data.prefs.active_env_id.has_value());
}

// The environment the collection's {{base_url}} needs is held like any other:
// kept and active, told as not written, and written once it can be.
TEST_F(OpenApiRoute, EnvironmentNotWrittenIsHeldAndWrittenLater) {
  std::filesystem::remove_all(server.paths().environments_dir);
  // Here only the environment write fails, while the collection is written.
  write_file(server.paths().environments_dir, "in the way");
  Json json = call(import_body(std::nullopt, kPetsJson)).json();
  EXPECT_EQ(json["ok"], true);
  ASSERT_EQ(json["environments"].size(), 1u);
  const Json environment = json["environments"][0];
  EXPECT_EQ(json["active_env_id"], environment["id"]);
  // The import still succeeds; save_error is the last key of the reply, after the usual fields,
  // and unwritten lists the environment by kind and name.
  ASSERT_TRUE(json.contains("save_error"));
  EXPECT_EQ(keys_of(json).back(), "save_error");
  EXPECT_EQ(json["unwritten"]["count"], 1);
  EXPECT_EQ(json["unwritten"]["items"][0]["kind"], "environment");
  EXPECT_EQ(json["unwritten"]["items"][0]["name"], environment["name"]);
  AppData data = server.data();
  EXPECT_EQ(data.collections.size(), 1u);
  ASSERT_EQ(data.environments.size(), 1u);

  // Once the blocking file is removed, write_unwritten runs under the state's data lock; the
  // directory_iterator below would throw if the folder had not been created again.
  std::filesystem::remove(server.paths().environments_dir);
  server.state().with_data([&](AppData& held) { write_unwritten(server.paths(), held); });
  EXPECT_TRUE(server.data().unwritten.empty());
  std::string written;
  for (const auto& entry : std::filesystem::directory_iterator(server.paths().environments_dir)) {
    std::ifstream in(entry.path());
    written.append(std::istreambuf_iterator<char>(in), {});
  }
  // The written file must contain the base_url variable that the collection's requests refer to.
  EXPECT_NE(written.find("\"base_url\""), std::string::npos) << written;
}

TEST_F(OpenApiRoute, NewCollectionComesLast) {
  // The Shop import runs first, so the Pets collection and its environment land at index 1.
  ASSERT_EQ(call(import_body(std::nullopt, kShopYaml)).json()["ok"], true);
  Json json = call(import_body(std::nullopt, kPetsJson)).json();
  ASSERT_EQ(json["collections"].size(), 2u);
  EXPECT_EQ(json["collections"][1]["name"], "Pets");
  EXPECT_EQ(json["collections"][1]["id"], json["collection_id"]);
  EXPECT_EQ(json["environments"].size(), 2u);
  // Each import makes its own environment active, so the later one replaces the first as active.
  EXPECT_EQ(json["active_env_id"], json["environments"][1]["id"]);
}

}  // namespace
}  // namespace sorvel::test

namespace sorvel::test {
namespace {

// ---- References into other documents ----------------------------------------------

const std::string kTwoFileMain = R"(openapi: 3.0.0
info: {title: Split}
paths:
  /pets:
    get:
      parameters:
        - $ref: 'common.yaml#/components/parameters/Limit'
        - $ref: '../outside.yaml#/p'
)";
// The Limit parameter's example 25 becomes the param value when the reference from main.yaml is
// followed.
const std::string kTwoFileCommon = R"(components:
  parameters:
    Limit: {name: limit, in: query, example: 25}
)";

TEST_F(OpenApiRoute, PickedFileFollowsReferencesBesideIt) {
  std::filesystem::path api = folder.path() / "api";
  std::filesystem::create_directory(api);
  write_file(api / "main.yaml", kTwoFileMain);
  write_file(api / "common.yaml", kTwoFileCommon);
  // This file really exists, so skipping the "../" reference shows that files outside the picked
  // file's folder are refused, not merely missing.
  write_file(folder.path() / "outside.yaml", R"(p: {name: secret, in: query, example: leaked})");
  dialogs().push_answer(api / "main.yaml");
  Json json = call(import_body(std::nullopt, std::nullopt, true)).json();
  ASSERT_EQ(json["ok"], true) << json_to_compact_text(json);
  // One reference is skipped: the one that goes up out of the folder; common.yaml, which sits
  // beside main.yaml, is read.
  EXPECT_EQ(json["message"], "Đã bỏ qua 1 tham chiếu `$ref` tới tài liệu khác (không đọc được hoặc không được phép).");
  AppData data = server.data();
  const ApiRequest& list = data.collections.at(0).requests.at(0);
  ASSERT_EQ(list.params.size(), 2u);  // limit, then the blank row: nothing from outside the folder
  EXPECT_EQ(list.params[0].key, "limit");
  EXPECT_EQ(list.params[0].value, "25");
}

// Pasted text has no folder, so both references are skipped, and the GET operation is still
// imported with a count of 1.
TEST_F(OpenApiRoute, PastedTextCountsTheReferencesItCannotFollow) {
  Json json = call(import_body(std::nullopt, kTwoFileMain)).json();
  ASSERT_EQ(json["ok"], true) << json_to_compact_text(json);
  EXPECT_EQ(json["count"], 1);
  EXPECT_EQ(json["message"], "Đã bỏ qua 2 tham chiếu `$ref` tới tài liệu khác (không đọc được hoặc không được phép).");
}

// TRACE operations left out are counted in the reply's message; pasted
// paths that all lie in other files are refused with where they can be read.
TEST_F(OpenApiRoute, TraceCountedAndPastedPathsInOtherFilesExplained) {
  // The TRACE operation is left out of the count of 1 and is reported in the message instead.
  Json json = call(import_body(std::nullopt, "openapi: 3.0.0\npaths:\n  /a: {get: {}, trace: {}}\n")).json();
  ASSERT_EQ(json["ok"], true) << json_to_compact_text(json);
  EXPECT_EQ(json["count"], 1);
  EXPECT_EQ(json["message"], "Đã bỏ qua 1 thao tác TRACE (Sorvel không gửi method TRACE).");

  // When the only path item is a reference to another file, pasted text yields no operations, and
  // the import fails with the hint the test searches for.
  json = call(import_body(std::nullopt, "openapi: 3.0.0\npaths:\n  /a: {$ref: 'paths/a.yaml'}\n")).json();
  EXPECT_EQ(json["ok"], false);
  EXPECT_TRUE(json["error"].get<std::string>().find("Hãy chọn file tài liệu bằng hộp thoại hoặc nhập địa chỉ URL") !=
              std::string::npos)
      << json_to_compact_text(json);
}

TEST_F(OpenApiRoute, DownloadFollowsReferencesOnTheSameOrigin) {
  std::string main = kTwoFileMain;
  // The 15 characters replaced are "../outside.yaml", which becomes a reference to another origin.
  main.replace(main.find("../outside.yaml"), 15, "http://127.0.0.2:1/o.yaml");
  docs.on("/api/main.yaml", [main](const SeenRequest&) { return ScriptedReply::text(main); });
  docs.on("/api/common.yaml", [](const SeenRequest&) { return ScriptedReply::text(kTwoFileCommon); });
  Json json = call(import_body(docs.url("/api/main.yaml"), std::nullopt)).json();
  ASSERT_EQ(json["ok"], true) << json_to_compact_text(json);
  EXPECT_EQ(json["message"], "Đã bỏ qua 1 tham chiếu `$ref` tới tài liệu khác (không đọc được hoặc không được phép).");
  // The reference to the other origin is skipped without a request, while common.yaml on the same
  // origin is fetched.
  EXPECT_EQ(docs.request_count(), 2u);  // the document and the file beside it; never the other origin
  EXPECT_EQ(server.data().collections.at(0).requests.at(0).params.at(0).value, "25");
}

TEST_F(OpenApiRoute, ReferencedDownloadFollowsNoRedirect) {
  docs.on("/api/main.yaml", [](const SeenRequest&) { return ScriptedReply::text(kTwoFileMain); });
  // The redirect stays on the same origin but is still not followed, so the common.yaml reference
  // fails along with the "../" one, giving 2 skipped.
  docs.on("/api/common.yaml", [](const SeenRequest&) { return ScriptedReply::redirect(302, "/elsewhere.yaml"); });
  docs.on("/elsewhere.yaml", [](const SeenRequest&) { return ScriptedReply::text(kTwoFileCommon); });
  Json json = call(import_body(docs.url("/api/main.yaml"), std::nullopt)).json();
  ASSERT_EQ(json["ok"], true) << json_to_compact_text(json);
  EXPECT_EQ(json["message"], "Đã bỏ qua 2 tham chiếu `$ref` tới tài liệu khác (không đọc được hoặc không được phép).");
  for (const SeenRequest& seen : docs.requests()) EXPECT_NE(seen.target, "/elsewhere.yaml");
}

TEST_F(OpenApiRoute, PickedFileOver64MiBIsRefused) {
  std::filesystem::path file = folder.path() / "huge.json";
  write_file(file, "{}");
  // The file is one byte over kOpenApiMaxBytes, which is enough to be refused.
  std::filesystem::resize_file(file, kOpenApiMaxBytes + 1);  // sparse: no real 64 MiB written
  dialogs().push_answer(file);
  Json json = call(import_body(std::nullopt, std::nullopt, true)).json();
  EXPECT_EQ(json_to_compact_text(json), R"({"ok":false,"error":"Tài liệu OpenAPI quá lớn (hơn 64 MiB)."})");
}

}  // namespace
}  // namespace sorvel::test
