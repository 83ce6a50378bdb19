// The collection and environment import and export routes, through the
// loopback server with scripted dialogs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "edit_fixtures.hpp"
#include "edit_test_server.hpp"
#include "exporter/collection_export.hpp"
#include "exporter/environment_export.hpp"
#include "importer/collection_import.hpp"
#include "importer/environment_import.hpp"
#include "model/json_read.hpp"
#include "routes/import_export_routes.hpp"
#include "storage/file_io.hpp"
#include "storage/loader.hpp"

namespace sorvel {
namespace {

using test::EditTestServer;
using test::Json;
using test::TempFolder;

// The document has folder "F" holding request "List" and a top-level "Ping" whose request is a
// bare URL string instead of an object. The import tests expect a count of 2 and the single folder
// {"F"}, so both request shapes are read and counted.
const std::string kPostmanDoc =
    R"({"info":{"name":"Shop"},"item":[{"name":"F","item":[{"name":"List","request":{"method":"GET","url":"https://h/items?a=1"}}]},{"name":"Ping","request":"https://h/ping"}]})";

// Binary mode writes the bytes unchanged, with no newline translation. The tests rely on this for
// the byte order marks, the 0xE9 byte, the interleaved NUL bytes, and the plain file put where a
// folder should be.
void write_bytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary);
  out << bytes;
}

// Only the fields that are given go into the body, so tests can leave "name" or "content" out
// entirely. "pick_file" is set every time, because the malformed-body test shows the import routes
// reject a body without it.
Json import_body(bool pick_file, std::optional<std::string> content = std::nullopt,
                 std::optional<std::string> name = std::nullopt) {
  Json body = Json::object();
  if (name) body["name"] = *name;
  if (content) body["content"] = *content;
  body["pick_file"] = pick_file;
  return body;
}

// Each case is malformed differently: "pick_file" missing, text that is not JSON, "pick_file" as a
// string, an id that is not a UUID, no collection id, or no format. Every one gets status 400 and
// the same fixed body. NotFound shows that a well-formed but unknown UUID gets 200 instead, so the
// id must parse before any lookup happens.
TEST(ImportExportRoutes, InvalidBodies) {
  struct Case {
    const char* path;
    std::string body;
  };
  const Case cases[] = {
      {"/rpc/import/collection", "{}"},
      {"/rpc/import/collection", "{\"content\":\"x\"}"},
      {"/rpc/import/env", "not json"},
      {"/rpc/import/env", "{\"pick_file\":\"yes\"}"},
      {"/rpc/export/collection", "{\"collection_id\":\"nope\",\"format\":\"postman\"}"},
      {"/rpc/export/collection", "{\"format\":\"postman\"}"},
      {"/rpc/export/env", "{\"env_id\":\"6a0c1a36-1111-4a4a-8b8b-000000000001\"}"},
  };
  TempFolder dir;
  EditTestServer server(dir.path());
  for (const Case& c : cases) {
    // post_text sends the raw string, so text that is not JSON can reach the route; post sends a
    // Json value.
    auto reply = server.post_text(c.path, c.body);
    EXPECT_EQ(reply.status, 400) << c.path << " " << c.body;
    EXPECT_EQ(reply.body, R"({"error":"Invalid JSON"})") << c.path << " " << c.body;
  }
}

TEST(ImportCollectionRoute, PastedText) {
  TempFolder dir;
  Collection existing = test::collection_of("Old");
  AppData loaded;
  loaded.collections = {existing};
  // The old collection exists only in memory and is never written. The single file found on disk
  // afterwards therefore proves that the import saved its own collection.
  EditTestServer server(dir.path(), loaded);
  // The body's name "ignored" is dropped: the reply name "Shop" comes from the document's
  // info.name.
  auto reply = server.post("/rpc/import/collection", import_body(false, kPostmanDoc, "ignored"));
  ASSERT_EQ(reply.status, 200);
  Json json = reply.json();
  std::vector<std::string> keys;
  for (auto& [k, v] : json.items()) keys.push_back(k);
  // The reply's key order is compared exactly, so the order in which the route fills the reply is
  // part of what is tested.
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "collections", "collection_id", "name", "count"}));
  EXPECT_EQ(json["ok"], true);
  EXPECT_EQ(json["name"], "Shop");
  // The count is 2, for the requests "List" and "Ping"; the folder is not counted.
  EXPECT_EQ(json["count"], 2);
  ASSERT_EQ(json["collections"].size(), 2u);
  // The import is appended after the existing collection, so it sits at index 1 and its id is the
  // reply's collection_id.
  EXPECT_EQ(json["collections"][1]["id"], json["collection_id"]);

  AppData data = server.data();
  ASSERT_EQ(data.collections.size(), 2u);
  // The stem is set once the new collection has been written to its file.
  EXPECT_TRUE(data.collections[1].file_stem.has_value());
  auto on_disk = test::collections_on_disk(server.paths().collections_dir);
  ASSERT_EQ(on_disk.size(), 1u);  // the old one was never saved
  EXPECT_EQ(on_disk[0].name, "Shop");
  EXPECT_EQ(on_disk[0].folders, (std::vector<FolderPath>{{"F"}}));

  // The same document again: a second collection and a second file.
  auto again = server.post("/rpc/import/collection", import_body(false, kPostmanDoc)).json();
  // Importing the same document twice adds a second collection with a new id and a second file;
  // nothing is merged by name.
  EXPECT_NE(again["collection_id"], json["collection_id"]);
  EXPECT_EQ(test::json_files(server.paths().collections_dir).size(), 2u);
}

// These failures still return status 200, unlike the 400 for malformed bodies, with "ok" false and
// an error. With pick_file false and no content, or null content, the route parses empty text, so
// the expected error is the prefix plus the parser's own message for "".
TEST(ImportCollectionRoute, Failures) {
  struct Case {
    const char* name;
    Json body;
    std::string error;
  };
  const Case cases[] = {
      {"pick_file false alone", Json::parse(R"({"pick_file":false})"),
       std::string(kInvalidJsonFilePrefix) + parse_json_text("").error()},
      {"null content", Json::parse(R"({"content":null,"pick_file":false})"),
       std::string(kInvalidJsonFilePrefix) + parse_json_text("").error()},
      {"postman without item", import_body(false, R"({"info":{}})"), std::string(kPostmanNoItemMessage)},
  };
  TempFolder dir;
  EditTestServer server(dir.path());
  for (const Case& c : cases) {
    auto reply = server.post("/rpc/import/collection", c.body);
    EXPECT_EQ(reply.status, 200) << c.name;
    Json expected = Json::object();
    expected["ok"] = false;
    expected["error"] = c.error;
    EXPECT_EQ(reply.json(), expected) << c.name;
  }
  // No failed import leaves a collection in memory or a file in the collections folder.
  EXPECT_TRUE(server.data().collections.empty());
  EXPECT_TRUE(test::json_files(server.paths().collections_dir).empty());
}

TEST(ImportCollectionRoute, PickedFile) {
  TempFolder dir;
  EditTestServer server(dir.path());
  const auto good = dir.path() / "shop.json";
  const auto latin1 = dir.path() / "latin1.json";
  write_bytes(good, kPostmanDoc);
  // 0xE9 on its own is not valid UTF-8. The "not utf-8" case shows such a file is rejected rather
  // than converted.
  write_bytes(latin1, "{\"info\":{\"name\":\"caf\xe9\"}}");

  struct Case {
    const char* name;
    std::optional<std::filesystem::path> answer;
    // An empty reply means the result is checked by its fields, not by the exact body text.
    std::string reply;  // exact, or empty for a successful import
  };
  // Each case queues one dialog answer; std::nullopt stands for a dismissed dialog, which yields
  // {"cancelled":true} and no "ok" field.
  const Case cases[] = {
      {"dismissed", std::nullopt, R"({"cancelled":true})"},
      {"missing file", dir.path() / "gone.json",
       R"js({"ok":false,"error":"Không đọc được file: No such file or directory (os error 2)"})js"},
      {"not utf-8", latin1, R"({"ok":false,"error":"Không đọc được file: stream did not contain valid UTF-8"})"},
      {"a folder", dir.path(), ""},
      {"good", good, ""},
  };
  for (const Case& c : cases) {
    server.dialogs().push_answer(c.answer);
    // Since pick_file is true, the pasted "ignored content" is not used: the imported document
    // comes from the picked file.
    auto reply = server.post("/rpc/import/collection", import_body(true, "ignored content"));
    EXPECT_EQ(reply.status, 200) << c.name;
    if (!c.reply.empty()) {
      EXPECT_EQ(reply.body, c.reply) << c.name;
    } else if (c.answer == dir.path()) {
      EXPECT_EQ(reply.json()["ok"], false) << c.name;
      EXPECT_TRUE(reply.json()["error"].get<std::string>().starts_with(kUnreadableFilePrefix)) << c.name;
    } else {
      EXPECT_EQ(reply.json()["ok"], true) << c.name;
      EXPECT_EQ(reply.json()["count"], 2) << c.name;
    }
  }
  auto shown = server.dialogs().shown();
  // A dialog is shown for every one of the five requests, including the dismissed one, and the
  // collection dialog offers a JSON filter.
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0].filters, (std::vector<FileFilter>{FileFilter{"JSON Collection", {"json"}}}));
  // Only the "good" case added a collection.
  EXPECT_EQ(server.data().collections.size(), 1u);
}

TEST(ImportEnvRoute, PastedAndPicked) {
  TempFolder dir;
  // "First" is in memory and active but never saved. That is why only the four imported
  // environments show up as files.
  Environment first = test::environment_of("First", {EnvVar{true, "a", "1", false}});
  AppData data;
  data.environments = {first};
  data.prefs.active_env_id = first.id;
  EditTestServer server(dir.path(), data);
  const auto dev = dir.path() / "dev.env";
  write_bytes(dev, "export API_TOKEN=\"abc\"\nBASE=https://h\n");

  struct Case {
    const char* name;
    bool pick;
    std::optional<std::filesystem::path> answer;
    Json body_name;
    std::optional<std::string> content;
    std::string env_name;  // empty: failure expected
  };
  // The cases show how a name is chosen. A body name is trimmed ("  Mine  " becomes "Mine"), a
  // null name falls back to "Imported .env", and a JSON document's own name "Pm" overrides the
  // body's "x". A picked file takes its file name "dev.env" and ignores the body name.
  const Case cases[] = {
      {"pasted with name", false, std::nullopt, "  Mine  ", "A=1", "Mine"},
      {"pasted without name", false, std::nullopt, nullptr, "A=1", "Imported .env"},
      {"pasted postman", false, std::nullopt, "x", R"({"name":"Pm","values":[{"key":"k","value":"v"}]})", "Pm"},
      {"picked file named by the file", true, dev, "ignored", std::nullopt, "dev.env"},
  };
  for (const Case& c : cases) {
    // Only picked cases take a dialog answer, which keeps the answer queue in step with the
    // dialogs actually shown.
    if (c.pick) server.dialogs().push_answer(c.answer);
    Json body = Json::object();
    // A null Json is stored here on purpose, so the "name" key is present but null rather than
    // absent.
    body["name"] = c.body_name;
    if (c.content) body["content"] = *c.content;
    body["pick_file"] = c.pick;
    auto reply = server.post("/rpc/import/env", body);
    ASSERT_EQ(reply.status, 200) << c.name;
    Json json = reply.json();
    std::vector<std::string> keys;
    for (auto& [k, v] : json.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"ok", "environments", "active_env_id", "name"})) << c.name;
    EXPECT_EQ(json["name"], c.env_name) << c.name;
    AppData now = server.data();
    // Each successful import makes the new environment the active one, and the reply's
    // active_env_id matches memory.
    EXPECT_EQ(to_string(*now.prefs.active_env_id), json["active_env_id"]) << c.name;
    EXPECT_EQ(now.environments.back().name, c.env_name) << c.name;
    // In the reply, the last environment's variable list ends with an enabled row whose key and
    // value are empty.
    EXPECT_EQ(json["environments"].back()["variables"].back(), Json::parse(R"({"enabled":true,"key":"","value":"","secret":false})"));
  }
  AppData now = server.data();
  // One loaded environment plus four imports gives five.
  ASSERT_EQ(now.environments.size(), 5u);
  // In the picked .env file, the "export " prefix and the quotes are dropped, and the variable
  // comes out marked secret.
  EXPECT_EQ(now.environments[4].variables[0], (EnvVar{true, "API_TOKEN", "abc", true}));
  EXPECT_EQ(test::json_files(server.paths().environments_dir).size(), 4u);
  // The active choice is saved.
  auto prefs = workspace_prefs_from_json_text(test::read_file(server.paths().workspace_file));
  ASSERT_TRUE(prefs.has_value());
  EXPECT_EQ(prefs->active_env_id, now.environments[4].id);
}

TEST(ImportEnvRoute, FailuresChangeNothing) {
  TempFolder dir;
  EditTestServer server(dir.path());
  struct Case {
    const char* name;
    std::optional<std::filesystem::path> answer;  // for picked files
    Json body;
    std::string reply;
  };
  // Empty text and comments-only text give the same no-pairs error. The two picked cases show a
  // dismissed dialog and a missing file.
  const Case cases[] = {
      {"empty text", std::nullopt, Json::parse(R"({"pick_file":false})"),
       R"({"ok":false,"error":"Không tìm thấy cặp KEY=VALUE nào hợp lệ."})"},
      {"comments only", std::nullopt, import_body(false, "# a\n# b"),
       R"({"ok":false,"error":"Không tìm thấy cặp KEY=VALUE nào hợp lệ."})"},
      {"dismissed", std::nullopt, import_body(true), R"({"cancelled":true})"},
      {"missing file", dir.path() / "nope.env", import_body(true),
       R"js({"ok":false,"error":"Không đọc được file: No such file or directory (os error 2)"})js"},
  };
  for (const Case& c : cases) {
    // Only bodies with pick_file true queue an answer, because only those show a dialog.
    if (c.body["pick_file"] == true) server.dialogs().push_answer(c.answer);
    auto reply = server.post("/rpc/import/env", c.body);
    EXPECT_EQ(reply.status, 200) << c.name;
    EXPECT_EQ(reply.body, c.reply) << c.name;
  }
  // The first dialog shown, from the "dismissed" case, has no filters, unlike the JSON filter on
  // the collection import dialog.
  EXPECT_EQ(server.dialogs().shown()[0].filters.size(), 0u);
  EXPECT_TRUE(server.data().environments.empty());
  // No failure sets an active environment.
  EXPECT_FALSE(server.data().prefs.active_env_id.has_value());
}

TEST(ImportEnvRoute, SaveFailureLeavesMemoryAlone) {
  TempFolder dir;
  Environment first = test::environment_of("First");
  AppData data;
  data.environments = {first};
  data.prefs.active_env_id = first.id;
  EditTestServer server(dir.path(), data);
  // Putting a plain file where the environments folder should be makes writing the new environment
  // fail.
  std::filesystem::remove_all(server.paths().environments_dir);
  write_bytes(server.paths().environments_dir, "a file in the folder's place");
  auto reply = server.post("/rpc/import/env", import_body(false, "A=1"));
  ASSERT_EQ(reply.status, 200);
  Json json = reply.json();
  EXPECT_EQ(json["ok"], false);
  EXPECT_FALSE(json["error"].get<std::string>().empty());
  // Both the list and the active id are unchanged, so the file is written before memory is
  // touched.
  EXPECT_EQ(server.data().environments.size(), 1u);
  EXPECT_EQ(server.data().prefs.active_env_id, first.id);
}

TEST(ImportEnvRoute, FailedWorkspaceWriteIsReported) {
  TempFolder dir;
  EditTestServer server(dir.path());
  // A folder where the workspace file goes: the environment is saved, the
  // choice of the active one is not.
  std::filesystem::remove(server.paths().workspace_file);
  // The subfolder makes the workspace path a non-empty directory, so writing the workspace file
  // there fails.
  std::filesystem::create_directories(server.paths().workspace_file / "in the way");
  auto reply = server.post("/rpc/import/env", import_body(false, "A=1", "Dev"));
  ASSERT_EQ(reply.status, 200);
  Json json = reply.json();
  std::vector<std::string> keys;
  for (auto& [k, v] : json.items()) keys.push_back(k);
  // The extra "unwritten" and "save_error" keys report the failed workspace write while "ok" stays
  // true.
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "environments", "active_env_id", "name", "unwritten", "save_error"}));
  EXPECT_EQ(json["ok"], true);
  EXPECT_FALSE(json["save_error"].get<std::string>().empty());
  // The environment file was written, and the import is kept in memory.
  EXPECT_EQ(test::json_files(server.paths().environments_dir).size(), 1u);
  EXPECT_EQ(server.data().environments.size(), 1u);
}

TEST(ImportRoutes, PickedFilesWithByteOrderMark) {
  TempFolder dir;
  EditTestServer server(dir.path());
  const auto collection = dir.path() / "bom.postman_collection.json";
  const auto environment = dir.path() / "bom.postman_environment.json";
  // EF BB BF is the UTF-8 byte order mark. Both the collection and the environment readers skip it
  // before parsing.
  write_bytes(collection, "\xEF\xBB\xBF" + kPostmanDoc);
  write_bytes(environment, "\xEF\xBB\xBF{\"name\":\"Pm\",\"values\":[{\"key\":\"k\",\"value\":\"v\"}]}");
  server.dialogs().push_answer(collection);
  Json imported = server.post("/rpc/import/collection", import_body(true)).json();
  EXPECT_EQ(imported["ok"], true) << imported.dump();
  EXPECT_EQ(imported["count"], 2);
  server.dialogs().push_answer(environment);
  Json env = server.post("/rpc/import/env", import_body(true)).json();
  EXPECT_EQ(env["ok"], true) << env.dump();
  EXPECT_EQ(env["name"], "Pm");
}

TEST(ImportRoutes, PickedEnvironmentInUtf16) {
  TempFolder dir;
  EditTestServer server(dir.path());
  const auto environment = dir.path() / "windows.postman_environment.json";
  // FF FE is the UTF-16 little-endian byte order mark. Each ASCII character below is then followed
  // by a zero byte, which is how ASCII is encoded in UTF-16LE.
  std::string bytes = "\xFF\xFE";
  for (char c : std::string(R"({"name":"Win","values":[{"key":"k","value":"v"}]})")) {
    bytes += c;
    bytes += '\0';
  }
  write_bytes(environment, bytes);
  server.dialogs().push_answer(environment);
  Json env = server.post("/rpc/import/env", import_body(true)).json();
  EXPECT_EQ(env["ok"], true) << env.dump();
  EXPECT_EQ(env["name"], "Win");
}

TEST(ImportCollectionRoute, MessageCountsMethodsReadAsGet) {
  TempFolder dir;
  EditTestServer server(dir.path());
  const std::string doc =
      R"({"info":{"name":"Cdn"},"item":[{"name":"a","request":{"method":"PURGE","url":"u"}},)"
      R"({"name":"b","request":{"method":"PROPFIND","url":"u"}},{"name":"c","request":{"method":"GET","url":"u"}}]})";
  Json json = server.post("/rpc/import/collection", import_body(false, doc)).json();
  std::vector<std::string> keys;
  for (auto& [k, v] : json.items()) keys.push_back(k);
  // A "message" key is added only when the import changed something, so the plain import in
  // PastedText has no such key.
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "collections", "collection_id", "name", "count", "message"}));
  // PURGE and PROPFIND are the two methods read as GET; the request count of 3 still includes
  // them.
  EXPECT_EQ(json["message"], methods_read_as_get_message(2));
  EXPECT_EQ(json["count"], 3);
}

TEST(ImportCollectionRoute, MessageCountsEveryChange) {
  TempFolder dir;
  EditTestServer server(dir.path());
  const std::string doc =
      R"({"info":{"name":"Pay"},"item":[{"name":"a","request":{"method":"PURGE","url":"u"}},)"
      R"({"name":"b","request":{"method":"POST","url":"u","body":{"mode":"file","file":{"src":"/x.bin"}}}},)"
      R"({"name":"c","request":{"method":"POST","url":"u","header":[{"key":"Idempotency-Key","value":"{{$guid}}"}]}}]})";
  Json json = server.post("/rpc/import/collection", import_body(false, doc)).json();
  // With one change of each kind, the three messages are joined by single spaces in this order:
  // methods, file bodies, dynamic variables. The file-mode body and the {{$guid}} header each
  // count once.
  EXPECT_EQ(json["message"], methods_read_as_get_message(1) + " " + file_bodies_left_out_message(1) + " " +
                                 dynamic_variables_message(1));
  EXPECT_EQ(json["count"], 3);
}

TEST(ExportRoutes, LongNamesGiveFileNamesThatFit) {
  TempFolder dir;
  // The 300-character name is longer than the 255 the expected file names use.
  const std::string long_name(300, 'n');
  Collection shop = test::collection_of(long_name, {test::named_request("Get")});
  Environment dev = test::environment_of(long_name, {EnvVar{true, "A", "1", false}});
  AppData data;
  data.collections = {shop};
  data.environments = {dev};
  EditTestServer server(dir.path(), data);
  const std::string col = "{\"collection_id\":\"" + to_string(shop.id) + "\",\"format\":\"%\",\"save_to_file\":true}";
  const std::string env = "{\"env_id\":\"" + to_string(dev.id) + "\",\"format\":\"%\",\"save_to_file\":true}";
  // Replaces the single '%' placeholder with the format name.
  auto with = [](std::string body, const char* format) { return body.replace(body.find('%'), 1, format); };
  struct Case {
    const char* path;
    std::string body;
    std::string suffix;
  };
  const Case cases[] = {
      {"/rpc/export/collection", with(col, "postman"), ".postman_collection.json"},
      {"/rpc/export/collection", with(col, "sorvel"), ".sorvel.json"},
      {"/rpc/export/env", with(env, "postman"), ".postman_environment.json"},
      {"/rpc/export/env", with(env, "dotenv"), ".env"},
  };
  for (const Case& c : cases) {
    // The name is cut so that name plus suffix comes to 255 characters. For example, ".env" is 4
    // characters and leaves 251 'n's, while ".postman_collection.json" is 24 and leaves 231.
    const std::string expected = std::string(255 - c.suffix.size(), 'n') + c.suffix;
    // The dialog offers the name, and the file of that name can be written.
    const auto target = dir.path() / expected;
    server.dialogs().push_answer(target);
    Json reply = server.post_text(c.path, c.body).json();
    EXPECT_EQ(reply["ok"], true) << c.suffix << " " << reply.dump();
    EXPECT_EQ(reply["filename"], expected) << c.suffix;
    // The shortened name is both the reply's filename and the dialog's suggested name.
    EXPECT_EQ(server.dialogs().shown().back().suggested_name, expected) << c.suffix;
    EXPECT_TRUE(std::filesystem::exists(target)) << c.suffix;
  }
}

TEST(ExportRoutes, ContentAndNames) {
  TempFolder dir;
  ApiRequest r = test::named_request("Get", {"F"});
  r.url = "https://h/x";
  // "My API: beta (2)" becomes "My-API-beta-2": each run of characters other than letters and
  // digits becomes one hyphen, and the trailing ")" leaves nothing behind.
  Collection shop = test::collection_of("My API: beta (2)", {r}, {{"F"}});
  // "***" has no letters or digits left, so its file name falls back to "collection".
  Collection stars = test::collection_of("***");
  Environment dev = test::environment_of("Dev", {EnvVar{true, "A", "a b", false}, EnvVar{false, "T", "s", true}});
  AppData data;
  data.collections = {shop, stars};
  data.environments = {dev};
  EditTestServer server(dir.path(), data);

  struct Case {
    const char* path;
    Json body;
    std::string content;
    std::string filename;
  };
  auto col = [](const Collection& c, const char* format) {
    Json b = Json::object();
    b["collection_id"] = to_string(c.id);
    b["format"] = format;
    return b;
  };
  auto env = [](const Environment& e, const char* format) {
    Json b = Json::object();
    b["env_id"] = to_string(e.id);
    b["format"] = format;
    return b;
  };
  // Formats are matched regardless of case ("SORVEL", "DotEnv"), and an unknown format such as
  // "anything" is exported as postman. The .env text begins with a comment naming the environment,
  // quotes a value that contains a space, and writes the disabled variable as a comment line.
  const Case cases[] = {
      {"/rpc/export/collection", col(shop, "postman"), export_postman_collection(shop),
       "My-API-beta-2.postman_collection.json"},
      {"/rpc/export/collection", col(shop, "SORVEL"), export_collection_json(shop), "My-API-beta-2.sorvel.json"},
      {"/rpc/export/collection", col(shop, "anything"), export_postman_collection(shop),
       "My-API-beta-2.postman_collection.json"},
      {"/rpc/export/collection", col(stars, "postman"), export_postman_collection(stars),
       "collection.postman_collection.json"},
      {"/rpc/export/env", env(dev, "postman"), export_postman_environment(dev), "Dev.postman_environment.json"},
      {"/rpc/export/env", env(dev, "DotEnv"), "# Environment: Dev\nA=\"a b\"\n# T=s\n", "Dev.env"},
  };
  for (const Case& c : cases) {
    auto reply = server.post(c.path, c.body);
    ASSERT_EQ(reply.status, 200) << c.path;
    Json expected = Json::object();
    expected["ok"] = true;
    expected["content"] = c.content;
    expected["filename"] = c.filename;
    EXPECT_EQ(reply.json(), expected) << c.path << " " << c.body.dump();
  }
  // Without save_to_file, the content is returned in the reply and no dialog is shown.
  EXPECT_TRUE(server.dialogs().shown().empty());
}

TEST(ExportRoutes, NotFound) {
  TempFolder dir;
  EditTestServer server(dir.path());
  // A freshly made UUID is well formed, so it passes the body check and reaches the lookup, which
  // finds nothing.
  const std::string id = to_string(new_uuid_v4());
  EXPECT_EQ(server.post_text("/rpc/export/collection", "{\"collection_id\":\"" + id + "\",\"format\":\"postman\"}").body,
            R"({"ok":false,"error":"Không tìm thấy Collection"})");
  EXPECT_EQ(server.post_text("/rpc/export/env", "{\"env_id\":\"" + id + "\",\"format\":\"dotenv\",\"save_to_file\":true}").body,
            R"({"ok":false,"error":"Không tìm thấy Environment"})");
  // The lookup fails before any dialog, even when save_to_file is set.
  EXPECT_TRUE(server.dialogs().shown().empty());
}

TEST(ExportRoutes, SaveToFile) {
  TempFolder dir;
  Collection shop = test::collection_of("Shop", {test::named_request("Get")});
  Environment dev = test::environment_of("Dev", {EnvVar{true, "API_TOKEN", "s3", true}});
  AppData data;
  data.collections = {shop};
  data.environments = {dev};
  EditTestServer server(dir.path(), data);
  const auto out_dir = dir.path() / "out";
  std::filesystem::create_directory(out_dir);
  // The old file is longer than any export, so a file left with stale bytes at its end would fail
  // the content check.
  write_bytes(out_dir / "old.json", "old content that is longer than the new one, to be replaced whole");

  struct Case {
    const char* name;
    const char* path;
    std::string body;
    std::optional<std::filesystem::path> answer;
    std::string file_text;  // expected content of the answer's file
    FileDialogRequest dialog;
  };
  const std::string col = "{\"collection_id\":\"" + to_string(shop.id) + "\",\"format\":\"%\",\"save_to_file\":true}";
  const std::string env = "{\"env_id\":\"" + to_string(dev.id) + "\",\"format\":\"%\",\"save_to_file\":true}";
  auto with = [](std::string body, const char* format) { return body.replace(body.find('%'), 1, format); };
  const FileFilter json{"JSON", {"json"}};
  using Kind = FileDialogRequest::Kind;
  // The collection files get a trailing "\n" after the export text, the postman environment is
  // written exactly as exported, and the .env text ends in its own newline. Only the JSON formats
  // offer a JSON filter in the dialog.
  const Case cases[] = {
      {"postman collection replaces a file", "/rpc/export/collection", with(col, "postman"), out_dir / "old.json",
       export_postman_collection(shop) + "\n", {Kind::save_file, "Shop.postman_collection.json", {json}, "Export Collection \"Shop\" (Postman v2.1)"}},
      {"own collection", "/rpc/export/collection", with(col, "sorvel"), out_dir / "mine.json",
       export_collection_json(shop) + "\n", {Kind::save_file, "Shop.sorvel.json", {json}, "Export Collection \"Shop\" (Sorvel)"}},
      {"postman environment", "/rpc/export/env", with(env, "postman"), out_dir / "e.json",
       export_postman_environment(dev),
       {Kind::save_file, "Dev.postman_environment.json", {json}, "Export Environment \"Dev\" (Postman Environment)"}},
      {".env", "/rpc/export/env", with(env, "dotenv"), out_dir / "typed name.env", "# Environment: Dev\nAPI_TOKEN=s3\n",
       {Kind::save_file, "Dev.env", {}, "Export Environment \"Dev\" (.env)"}},
  };
  for (const Case& c : cases) {
    server.dialogs().push_answer(c.answer);
    auto reply = server.post_text(c.path, c.body);
    ASSERT_EQ(reply.status, 200) << c.name;
    Json expected = Json::object();
    expected["ok"] = true;
    expected["saved_path"] = c.answer->string();
    // The reply's filename is the suggested name, not the chosen one: "typed name.env" still
    // reports "Dev.env".
    expected["filename"] = *c.dialog.suggested_name;
    EXPECT_EQ(reply.json(), expected) << c.name;
    EXPECT_EQ(test::read_file(*c.answer), c.file_text) << c.name;
    EXPECT_EQ(server.dialogs().shown().back(), c.dialog) << c.name;
  }
  // No temporary file is left beside the exports.
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(out_dir)) {
    (void)entry;
    ++files;
  }
  // The count is old.json (replaced), mine.json, e.json and "typed name.env". Any temporary file
  // left in the folder would raise it.
  EXPECT_EQ(files, 4u);
}

// An exported file is the user's to share: a new one gets the usual mode
// (0666 less the umask), a replaced one keeps its own. The data folder's own
// files stay private whatever the umask.
TEST(ExportRoutes, FileModes) {
  TempFolder dir;
  Collection shop = test::collection_of("Shop", {test::named_request("Get")});
  AppData data;
  data.collections = {shop};
  EditTestServer server(dir.path(), data);
  const std::string col = "{\"collection_id\":\"" + to_string(shop.id) + "\",\"format\":\"postman\",\"save_to_file\":true}";
  // Masking with 07777 keeps the permission, set-id and sticky bits and drops the file-type bits.
  auto mode_of = [](const std::filesystem::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return st.st_mode & 07777;
  };
  struct Case {
    const char* name;
    mode_t umask;
    std::optional<mode_t> existing;  // the mode of the file replaced, none: a new file
    mode_t want;
  };
  // A new file gets 0666 with the umask bits cleared, for example 0666 with 027 cleared gives
  // 0640. A replaced file keeps its old mode whatever the umask, except that its set-id bits are
  // dropped, so 06755 becomes 0755.
  const Case cases[] = {
      {"new, umask 022", 022, std::nullopt, 0644},
      {"new, umask 027", 027, std::nullopt, 0640},
      {"new, umask 002", 002, std::nullopt, 0664},
      {"new, umask 077", 077, std::nullopt, 0600},
      {"replaces a 0640 file", 022, 0640, 0640},
      {"replaces a 0666 file", 077, 0666, 0666},
      {"replaces a 0604 file", 022, 0604, 0604},
      {"replaces a 0600 file", 000, 0600, 0600},
      {"set-id bits are not carried over", 022, 06755, 0755},
  };
  // The umask is per process, so the old value is kept and restored at the end to avoid affecting
  // other tests.
  const mode_t old_mask = ::umask(022);
  for (const Case& c : cases) {
    const auto file = dir.path() / (std::string(c.name) + ".json");
    if (c.existing) {
      write_bytes(file, "old");
      ASSERT_EQ(::chmod(file.c_str(), *c.existing), 0) << c.name;
    }
    ::umask(c.umask);
    server.dialogs().push_answer(file);
    auto reply = server.post_text("/rpc/export/collection", col);
    ::umask(022);
    ASSERT_EQ(reply.json()["ok"], true) << c.name << " " << reply.body;
    EXPECT_EQ(test::read_file(file), export_postman_collection(shop) + "\n") << c.name;
    EXPECT_EQ(mode_of(file), c.want) << c.name;
  }
  ::umask(002);
  // Under umask 002 a new file would get 0664, yet the collection files in the data folder still
  // come out 0600.
  Json made = server.post("/rpc/collection/create", Json{{"name", "Private"}}).json();
  ::umask(old_mask);
  // The absence of save_error confirms the collection file was actually written before its mode is
  // checked.
  ASSERT_FALSE(made.contains("save_error"));
  for (const auto& entry : std::filesystem::directory_iterator(server.paths().collections_dir))
    EXPECT_EQ(mode_of(entry.path()), 0600u) << entry.path();
}

TEST(ExportRoutes, DismissedOrUnwritable) {
  TempFolder dir;
  Collection shop = test::collection_of("Shop");
  Environment dev = test::environment_of("Dev", {EnvVar{true, "A", "1", false}});
  AppData data;
  data.collections = {shop};
  data.environments = {dev};
  EditTestServer server(dir.path(), data);
  const std::string col = "{\"collection_id\":\"" + to_string(shop.id) + "\",\"format\":\"postman\",\"save_to_file\":true}";
  const std::string env = "{\"env_id\":\"" + to_string(dev.id) + "\",\"format\":\"dotenv\",\"save_to_file\":true}";
  struct Case {
    const char* name;
    const char* path;
    std::string body;
    std::optional<std::filesystem::path> answer;
    std::string reply;
  };
  // A dismissed dialog gives {"cancelled":true} for both routes. A path in a missing folder gives
  // a write error.
  const Case cases[] = {
      {"collection dismissed", "/rpc/export/collection", col, std::nullopt, R"({"cancelled":true})"},
      {"env dismissed", "/rpc/export/env", env, std::nullopt, R"({"cancelled":true})"},
      {"missing folder", "/rpc/export/collection", col, dir.path() / "no" / "such.json",
       R"js({"ok":false,"error":"Lỗi ghi file: No such file or directory (os error 2)"})js"},
      {"env to missing folder", "/rpc/export/env", env, dir.path() / "no" / "x.env",
       R"js({"ok":false,"error":"Lỗi ghi file: No such file or directory (os error 2)"})js"},
  };
  for (const Case& c : cases) {
    server.dialogs().push_answer(c.answer);
    auto reply = server.post_text(c.path, c.body);
    EXPECT_EQ(reply.status, 200) << c.name;
    EXPECT_EQ(reply.body, c.reply) << c.name;
  }
  // The export does not create missing parent folders.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "no"));
}

TEST(ImportExportRoutes, ExportedFilesImportBack) {
  TempFolder dir;
  ApiRequest r = test::named_request("Get", {"F"});
  r.url = "https://h/x";
  // The new first parameter has an empty last field, and it must survive both formats unchanged.
  r.params.insert(r.params.begin(), KeyValue{true, "q", "1", ""});
  Collection shop = test::collection_of("Shop", {r}, {{"F"}});
  // The embedded quotes and the space check that the .env writer's quoting is read back exactly.
  Environment dev = test::environment_of("Dev", {EnvVar{true, "QUOTED", "say \"hi\"", false}, EnvVar{true, "P", "a b", false}});
  AppData data;
  data.collections = {shop};
  data.environments = {dev};
  EditTestServer server(dir.path(), data);
  for (const char* format : {"postman", "sorvel"}) {
    const auto file = dir.path() / (std::string(format) + ".json");
    // The export and the import each show their own dialog, so the same path is queued once for
    // each.
    server.dialogs().push_answer(file);
    server.post_text("/rpc/export/collection",
                     "{\"collection_id\":\"" + to_string(shop.id) + "\",\"format\":\"" + format + "\",\"save_to_file\":true}");
    server.dialogs().push_answer(file);
    Json imported = server.post("/rpc/import/collection", import_body(true)).json();
    ASSERT_EQ(imported["ok"], true) << format;
    Collection back = server.data().collections.back();
    EXPECT_EQ(back.name, "Shop") << format;
    EXPECT_EQ(back.folders, shop.folders) << format;
    ASSERT_EQ(back.requests.size(), 1u) << format;
    EXPECT_EQ(back.requests[0].url, "https://h/x") << format;
    EXPECT_EQ(back.requests[0].params, r.params) << format;
  }
  for (const char* format : {"postman", "dotenv"}) {
    // These files have no extension, so the import has to tell postman JSON from .env text by the
    // content alone.
    const auto file = dir.path() / (std::string("env-") + format);
    server.dialogs().push_answer(file);
    server.post_text("/rpc/export/env",
                     "{\"env_id\":\"" + to_string(dev.id) + "\",\"format\":\"" + format + "\",\"save_to_file\":true}");
    server.dialogs().push_answer(file);
    Json imported = server.post("/rpc/import/env", import_body(true)).json();
    ASSERT_EQ(imported["ok"], true) << format;
    Environment back = server.data().environments.back();
    // The whole variable list, including the enabled and secret flags, comes back equal to the
    // original.
    EXPECT_EQ(back.variables, dev.variables) << format;
  }
}

}  // namespace
}  // namespace sorvel
