// The snapshot, environment, history, workspace and collection routes,
// driven over loopback like the page drives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <map>

#include "edit_fixtures.hpp"
#include "edit_test_server.hpp"
#include "storage/file_store.hpp"
#include "storage/record_writes.hpp"
#include "updater/check.hpp"

namespace sorvel {
namespace {

using test::collection_of;
using test::EditTestServer;
using test::environment_of;
using test::id_text;
using test::Json;
using test::named_request;
using test::request_names;
using test::TempFolder;

// ---- Replies to bodies that do not read, and to rejected names -------------

struct RejectCase {
  // One route call with its exact expected status and body; the body is sent as raw text so
  // malformed input can be given.
  const char* path;
  std::string body;
  int status;
  std::string reply;
};

// Every edit route answers 400 with the same Invalid JSON body when the body does not parse or a
// required field is missing or of the wrong type, such as a numeric env_id or an id that is not a
// UUID. Workspace save wraps that error in ok false; history clear and clipboard write do not read
// their body and succeed.
TEST(EditRoutes, UnreadableBodies) {
  TempFolder dir;
  EditTestServer server(dir.path());
  const std::string invalid = R"({"error":"Invalid JSON"})";
  const RejectCase cases[] = {
      {"/rpc/env/save", "not json", 400, invalid},
      {"/rpc/env/save", R"({"name":"x"})", 400, invalid},
      {"/rpc/env/delete", R"({"id":"nope"})", 400, invalid},
      {"/rpc/env/select", R"({"env_id":5})", 400, invalid},
      {"/rpc/env/upsert-var", R"({"key":"k"})", 400, invalid},
      {"/rpc/history/delete", "", 400, invalid},
      {"/rpc/collection/create", "[]", 400, invalid},
      {"/rpc/collection/rename", R"({"name":"x"})", 400, invalid},
      {"/rpc/collection/delete", "{", 400, invalid},
      {"/rpc/collection/duplicate", "null", 400, invalid},
      {"/rpc/collection/save-request", R"({"collection_id":null})", 400, invalid},
      {"/rpc/collection/delete-request", R"({"collection_id":"x","request_id":"y"})", 400, invalid},
      {"/rpc/collection/rename-request", "not json", 400, invalid},
      {"/rpc/collection/duplicate-request", "not json", 400, invalid},
      {"/rpc/collection/create-folder", "not json", 400, invalid},
      {"/rpc/collection/rename-folder", "not json", 400, invalid},
      {"/rpc/collection/delete-folder", "not json", 400, invalid},
      {"/rpc/collection/duplicate-folder", "not json", 400, invalid},
      {"/rpc/collection/move-item", R"({"item_type":"request"})", 400, invalid},
      {"/rpc/workspace/save", R"({"open_tabs":[]})", 400, R"({"ok":false,"error":"Invalid JSON"})"},
      {"/rpc/history/clear", "not json", 200, R"({"history":[]})"},
      {"/rpc/clipboard/write", "not json", 200, R"({"ok":true})"},
  };
  for (const auto& c : cases) {
    test::Reply reply = server.post_text(c.path, c.body);
    EXPECT_EQ(reply.status, c.status) << c.path << " " << c.body;
    EXPECT_EQ(reply.body, c.reply) << c.path << " " << c.body;
  }
  // The clipboard write answered ok, yet nothing reached the clipboard.
  EXPECT_FALSE(server.clipboard().read_text().has_value());
}

// Names are trimmed before the blank check, with ideographic space and tab counted as white space.
// Folder names are split on slashes first, so " / " leaves no piece; rename-folder refuses a blank
// new name and the empty root path with one shared message.
TEST(EditRoutes, RejectedNames) {
  TempFolder dir;
  AppData data;
  data.collections.push_back(collection_of("C", {named_request("r")}, {{"f"}}));
  const std::string c = id_text(data.collections[0].id);
  const std::string r = id_text(data.collections[0].requests[0].id);
  EditTestServer server(dir.path(), data);
  const RejectCase cases[] = {
      {"/rpc/collection/create", R"({"name":"   "})", 400, R"({"error":"Tên trống"})"},
      {"/rpc/collection/create", R"({"name":"\u3000\t"})", 400, R"({"error":"Tên trống"})"},
      {"/rpc/collection/rename", R"({"id":")" + c + R"(","name":" "})", 400, R"({"error":"Tên trống"})"},
      {"/rpc/collection/rename-request",
       R"({"collection_id":")" + c + R"(","request_id":")" + r + R"(","new_name":"  "})", 400,
       R"({"error":"Tên request trống"})"},
      {"/rpc/collection/create-folder", R"({"collection_id":")" + c + R"(","name":" / "})", 400,
       R"({"error":"Tên folder trống"})"},
      {"/rpc/collection/create-folder", R"({"collection_id":")" + c + R"(","name":""})", 400,
       R"({"error":"Tên folder trống"})"},
      {"/rpc/collection/rename-folder",
       R"({"collection_id":")" + c + R"(","folder_path":["f"],"new_name":"  "})", 400,
       R"({"error":"Tên folder không hợp lệ"})"},
      {"/rpc/collection/rename-folder", R"({"collection_id":")" + c + R"(","folder_path":[],"new_name":"x"})",
       400, R"({"error":"Tên folder không hợp lệ"})"},
  };
  for (const auto& k : cases) {
    test::Reply reply = server.post_text(k.path, k.body);
    EXPECT_EQ(reply.status, k.status) << k.body;
    EXPECT_EQ(reply.body, k.reply) << k.body;
  }
  // A rejected call changes neither the held data nor the folder: no collection file appears.
  EXPECT_EQ(server.data().collections, data.collections);
  EXPECT_TRUE(test::json_files(server.paths().collections_dir).empty());
}

// ---- Snapshot ----------------------------------------------------------------

TEST(EditRoutes, BootstrapSnapshot) {
  struct Case {
    const char* name;
    bool seeded;  // loaded from an empty folder: the demo data
  };
  // Each case gets its own folder and server.
  for (const Case& c : {Case{"empty", false}, Case{"demo", true}}) {
    TempFolder dir;
    DataPaths paths = data_paths_for(dir.path());
    AppData data = c.seeded ? load_app_data(paths) : AppData{};
    EditTestServer server(dir.path(), data);
    test::Reply reply = server.get("/rpc/bootstrap");
    ASSERT_EQ(reply.status, 200) << c.name;
    Json snapshot = reply.json();
    std::vector<std::string> keys;
    for (const auto& item : snapshot.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"app_version", "collections", "environments", "history", "active_env_id",
                                              "open_tabs", "active_tab_idx", "storage_dir", "update_host"}))
        << c.name;
    EXPECT_EQ(snapshot["update_host"], manifest_host()) << c.name;
    EXPECT_EQ(snapshot["app_version"], "0.5.0");
    EXPECT_EQ(snapshot["storage_dir"], dir.path().string());
    EXPECT_EQ(snapshot["history"], Json::array());
    EXPECT_EQ(snapshot["open_tabs"], Json::array());
    EXPECT_EQ(snapshot["active_tab_idx"], 0);
    // The snapshot carries every held collection and environment.
    EXPECT_EQ(snapshot["collections"].size(), data.collections.size()) << c.name;
    EXPECT_EQ(snapshot["environments"].size(), data.environments.size()) << c.name;
    if (c.seeded) {
      ASSERT_FALSE(data.collections.empty());
      ASSERT_TRUE(data.prefs.active_env_id.has_value());
      EXPECT_EQ(snapshot["active_env_id"], id_text(*data.prefs.active_env_id));
      // Editing form: every row list ends with a blank row.
      const Json& params = snapshot["collections"][0]["requests"][0]["params"];
      ASSERT_FALSE(params.empty());
      EXPECT_EQ(params.back()["key"], "");
    } else {
      // With no active environment the key is still present, as null.
      EXPECT_TRUE(snapshot["active_env_id"].is_null());
    }
  }
}

// ---- Environments ------------------------------------------------------------

TEST(EnvRoutes, SaveReplacesInPlaceOrAppends) {
  // Save finds the environment by id: a known one is replaced at its index, an unknown one is
  // appended. A rename also renames the file, whose stem make_file_id builds from the name and the
  // id.
  TempFolder dir;
  AppData data;
  data.environments = {environment_of("Alpha"), environment_of("Beta")};
  EditTestServer server(dir.path(), data);
  // Saved once so that it has a file under its first name.
  Json first = {{"id", id_text(data.environments[0].id)}, {"name", "Alpha"}, {"variables", Json::array()}};
  ASSERT_EQ(server.post("/rpc/env/save", first).status, 200);
  // The stem comes from the name, so the rename below must change the file name.
  const std::string old_file = make_file_id("Alpha", data.environments[0].id) + ".json";
  ASSERT_EQ(test::json_files(server.paths().environments_dir), std::vector<std::string>{old_file});

  struct Case {
    const char* name;
    Json body;
    std::vector<std::string> names_after;
  };
  // A fresh id no environment has, so the second case appends.
  const Uuid fresh = new_uuid_v4();
  const Case cases[] = {
      {"rename keeps the position",
       {{"id", id_text(data.environments[0].id)},
        {"name", "Renamed"},
        {"variables", {{{"enabled", true}, {"key", "k"}, {"value", "v"}, {"secret", false}}}}},
       {"Renamed", "Beta"}},
      {"unknown id goes last", {{"id", id_text(fresh)}, {"name", "Gamma"}}, {"Renamed", "Beta", "Gamma"}},
  };
  // The cases run against one server in order, so the second sees the rename made by the first.
  for (const auto& c : cases) {
    test::Reply reply = server.post("/rpc/env/save", c.body);
    ASSERT_EQ(reply.status, 200) << c.name;
    Json envs = reply.json()["environments"];
    std::vector<std::string> names;
    for (const auto& e : envs) names.push_back(e["name"]);
    EXPECT_EQ(names, c.names_after) << c.name;
    EXPECT_FALSE(reply.json().contains("save_error")) << c.name;
  }
  // The renamed one lives under its new stem only; the old file is gone.
  auto files = test::json_files(server.paths().environments_dir);
  // Sorted names: the Alpha file is gone, a file under the Renamed stem took its place, and
  // Gamma's stem is its lower-cased name, a dash and the first eight characters of its id.
  EXPECT_EQ(files, (std::vector<std::string>{"gamma-" + id_text(fresh).substr(0, 8) + ".json",
                                             make_file_id("Renamed", data.environments[0].id) + ".json"}));
  // An empty variable list comes back as one blank row.
  Json gamma = server.get("/rpc/bootstrap").json()["environments"][2];
  // Gamma was saved with no "variables" key at all, and sits at index 2 after the append.
  EXPECT_EQ(gamma["variables"],
            Json::parse(R"([{"enabled":true,"key":"","value":"","secret":false}])"));
  // The renamed one ends with its variable and one blank row.
  Json renamed = server.get("/rpc/bootstrap").json()["environments"][0];
  ASSERT_EQ(renamed["variables"].size(), 2u);
  EXPECT_EQ(renamed["variables"][0]["key"], "k");
}

// A send captures `cap` into the active environment while the page edits `v` on its older
// copy: a save that names that copy keeps the capture, one without it replaces the whole.
TEST(EnvRoutes, SaveWithItsBaseKeepsWhatWasCapturedMeanwhile) {
  // Rows are in the editing shape: enabled, key, value, secret.
  const Json v2 = {{"enabled", true}, {"key", "v"}, {"value", "2"}, {"secret", false}};
  const Json cap = {{"enabled", true}, {"key", "cap"}, {"value", "c"}, {"secret", true}};
  const Json blank = {{"enabled", true}, {"key", ""}, {"value", ""}, {"secret", false}};
  struct Case {
    const char* name;
    bool with_base;
    Json vars_after;
  };
  const Case cases[] = {
      {"with its base", true, Json::array({v2, cap, blank})},
      {"without a base", false, Json::array({v2, blank})},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    AppData data;
    data.environments = {environment_of("Dev", {EnvVar{true, "v", "1", false}})};
    data.prefs.active_env_id = data.environments[0].id;
    EditTestServer server(dir.path(), data);
    const std::string id = id_text(data.environments[0].id);
    // The page's copy is taken before the capture, so it lacks cap.
    Json page_copy = server.get("/rpc/bootstrap").json()["environments"][0];
    // upsert-var writes into the active environment, standing in the test for the capture a send
    // makes.
    ASSERT_EQ(server.post("/rpc/env/upsert-var", Json{{"key", "cap"}, {"value", "c"}, {"secret", true}}).status, 200);

    Json body = {{"id", id}, {"name", "Dev"}, {"variables", Json::array({v2, blank})}};
    // With a base the route applies only what the page changed relative to it, so v goes to 2
    // while cap, added after the base, stays; without one the sent list replaces the held list and
    // cap is lost.
    if (c.with_base) body["base"] = page_copy;
    test::Reply reply = server.post("/rpc/env/save", body);
    ASSERT_EQ(reply.status, 200) << c.name;
    EXPECT_EQ(reply.json()["environments"][0]["variables"], c.vars_after) << c.name;
    const auto files = test::json_files(server.paths().environments_dir);
    // One environment, one file.
    ASSERT_EQ(files.size(), 1u) << c.name;
    Json stored = Json::parse(test::read_file(server.paths().environments_dir / files[0]));
    Json stored_expected = c.vars_after;
    // Stored variables carry no blank row, so the expectation drops its last element.
    stored_expected.erase(stored_expected.size() - 1);
    EXPECT_EQ(stored["variables"], stored_expected) << c.name;
  }
}

// A base is the copy the edits were made on: one of another environment, or
// of one deleted meanwhile, cannot be applied, and nothing changes.
TEST(EnvRoutes, ASaveWhoseBaseIsNotTheHeldEnvironmentsIsRefused) {
  const Json cap = {{"enabled", true}, {"key", "cap"}, {"value", "c"}, {"secret", false}};
  struct Case {
    const char* name;
    bool deleted_first;  // the environment is deleted before the save
    bool base_of_other;  // the base is the other environment's copy
    bool with_base;
    int status;
  };
  // A base must be a copy of the same environment as it is held: B's copy sent with A's id, or any
  // base for an A already deleted, gives 400. A save without a base for an id no environment has
  // creates it, growing the list by one.
  const Case cases[] = {
      {"the base of another environment", false, true, true, 400},
      {"a base for a deleted environment", true, false, true, 400},
      {"no base for a deleted one: created, as an import does", true, false, false, 200},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    AppData data;
    data.environments = {environment_of("A", {EnvVar{true, "v", "1", false}}), environment_of("B")};
    data.prefs.active_env_id = data.environments[0].id;
    EditTestServer server(dir.path(), data);
    const std::string a = id_text(data.environments[0].id);
    const Json boot = server.get("/rpc/bootstrap").json();
    // Index 1 is B's copy.
    Json base = boot["environments"][c.base_of_other ? 1 : 0];
    // The capture goes into A, the active environment.
    ASSERT_EQ(server.post("/rpc/env/upsert-var", Json{{"key", "cap"}, {"value", "c"}}).status, 200);
    if (c.deleted_first) {
      ASSERT_EQ(server.post("/rpc/env/delete", Json{{"id", a}}).status, 200) << c.name;
    }
    // Files and held environments before the save, to show a refused save touches neither.
    const auto files_before = test::json_files(server.paths().environments_dir);
    const Json before = server.get("/rpc/bootstrap").json()["environments"];

    Json body = {{"id", a}, {"name", "A"}, {"variables", Json::array({{{"enabled", true}, {"key", "v"}, {"value", "2"}, {"secret", false}}})}};
    if (c.with_base) body["base"] = base;
    test::Reply reply = server.post("/rpc/env/save", body);
    EXPECT_EQ(reply.status, c.status) << c.name << " " << reply.body;
    if (c.status == 400) {
      EXPECT_TRUE(reply.json()["error"].is_string()) << c.name;
      EXPECT_EQ(server.get("/rpc/bootstrap").json()["environments"], before) << c.name;
      EXPECT_EQ(test::json_files(server.paths().environments_dir), files_before) << c.name;
      if (!c.deleted_first) {
        // While A still exists, its held copy keeps cap as its second row after the refusal.
        EXPECT_EQ(before[0]["variables"][1], cap) << c.name;
      }
    } else {
      EXPECT_EQ(reply.json()["environments"].size(), before.size() + 1) << c.name;
    }
  }
}

// When the deleted id equals the active id, the first remaining environment becomes active, or
// none when the list is empty, and the workspace is written; otherwise the active id and the
// workspace are left alone. The unknown-id case shows the comparison is with the active id:
// nothing is deleted, yet the active id moves to E0.
TEST(EnvRoutes, DeleteMovesTheActiveEnvironment) {
  struct Case {
    const char* name;
    int env_count;
    int active;  // index of the active one, -1: an id no environment has
    int deleted; // index of the deleted one, -1: that unknown id
    std::vector<int> left;
    int active_after;  // index into the original list, -1: null
    bool workspace_written;
  };
  const Case cases[] = {
      {"active of three", 3, 1, 1, {0, 2}, 0, true},
      {"first and active of three", 3, 0, 0, {1, 2}, 1, true},
      {"the only one", 1, 0, 0, {}, -1, true},
      {"not the active one", 3, 2, 0, {1, 2}, 2, false},
      {"unknown id equal to the active id", 2, -1, -1, {0, 1}, 0, true},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    AppData data;
    for (int i = 0; i < c.env_count; ++i) data.environments.push_back(environment_of("E" + std::to_string(i)));
    const Uuid ghost = new_uuid_v4();
    // ghost is an id no environment has; in the last case it is both the active id and the one
    // deleted.
    data.prefs.active_env_id = c.active < 0 ? ghost : data.environments[static_cast<std::size_t>(c.active)].id;
    const Uuid deleted = c.deleted < 0 ? ghost : data.environments[static_cast<std::size_t>(c.deleted)].id;
    EditTestServer server(dir.path(), data);
    // Each environment gets a file first, so the count on disk after the delete can be checked.
    for (auto& e : data.environments) ASSERT_TRUE(save_environment(server.paths().environments_dir, e));

    test::Reply reply = server.post("/rpc/env/delete", Json{{"id", id_text(deleted)}});
    ASSERT_EQ(reply.status, 200) << c.name;
    Json body = reply.json();
    std::vector<std::string> expected_names;
    for (int i : c.left) expected_names.push_back("E" + std::to_string(i));
    std::vector<std::string> names;
    for (const auto& e : body["environments"]) names.push_back(e["name"]);
    EXPECT_EQ(names, expected_names) << c.name;
    if (c.active_after < 0) {
      EXPECT_TRUE(body["active_env_id"].is_null()) << c.name;
    } else {
      EXPECT_EQ(body["active_env_id"], id_text(data.environments[static_cast<std::size_t>(c.active_after)].id))
          << c.name;
    }
    // The workspace file exists only if the delete wrote it, as the not-active case, which expects
    // none, shows.
    EXPECT_EQ(std::filesystem::exists(server.paths().workspace_file), c.workspace_written) << c.name;
    EXPECT_EQ(test::environments_on_disk(server.paths().environments_dir).size(), c.left.size()) << c.name;
  }
}

// Select stores the given id as it is, even one no environment has; null and a missing env_id both
// clear it. Each call writes the workspace, which the loop reads back.
TEST(EnvRoutes, SelectStoresAnyIdOrNone) {
  TempFolder dir;
  AppData data;
  data.environments = {environment_of("E")};
  data.prefs.active_env_id = data.environments[0].id;
  EditTestServer server(dir.path(), data);
  const Uuid unknown = new_uuid_v4();
  struct Case {
    const char* name;
    std::string body;
    std::string reply;
  };
  const Case cases[] = {
      {"null", R"({"env_id":null})", R"({"active_env_id":null})"},
      {"an environment", R"({"env_id":")" + id_text(data.environments[0].id) + R"("})",
       R"({"active_env_id":")" + id_text(data.environments[0].id) + R"("})"},
      {"missing", "{}", R"({"active_env_id":null})"},
      {"an id nothing has", R"({"env_id":")" + id_text(unknown) + R"("})",
       R"({"active_env_id":")" + id_text(unknown) + R"("})"},
  };
  for (const auto& c : cases) {
    test::Reply reply = server.post_text("/rpc/env/select", c.body);
    EXPECT_EQ(reply.status, 200) << c.name;
    EXPECT_EQ(reply.body, c.reply) << c.name;
    auto prefs = workspace_prefs_from_json_text(test::read_file(server.paths().workspace_file));
    ASSERT_TRUE(prefs) << c.name;
    // After each call the file holds what the server holds.
    EXPECT_EQ(prefs->active_env_id, server.data().prefs.active_env_id) << c.name;
  }
}

// Upsert trims the key and sets the variable in the active environment; when none is active it
// activates the first environment, or creates and activates one named Local when there is none. A
// key blank after trimming adds nothing but still does the activation. An existing key is updated
// in place, and a secret value is previewed masked.
TEST(EnvRoutes, UpsertVariable) {
  struct Case {
    const char* name;
    bool with_environment;
    std::string body;
    std::string env_name;
    std::vector<std::string> keys_after;  // the blank row last
    Json previews;
  };
  const Case cases[] = {
      {"no environment: Local is made", false, R"({"key":" token ","value":"abc"})", "Local", {"token", ""},
       Json::parse(R"([{"variable":"token","value_preview":"abc","secret":false}])")},
      {"blank key: no variable, still an active one", false, R"({"key":"  ","value":"abc"})", "Local", {""},
       Json::array()},
      {"secret value", true, R"({"key":"pw","value":"hunter2","secret":true})", "Dev", {"a", "pw", ""},
       Json::parse(R"([{"variable":"pw","value_preview":"••••••••","secret":true}])")},
      {"existing key", true, R"({"key":"a","value":"new"})", "Dev", {"a", ""},
       Json::parse(R"([{"variable":"a","value_preview":"new","secret":false}])")},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    AppData data;
    if (c.with_environment) data.environments = {environment_of("Dev", {EnvVar{true, "a", "old", false}})};
    EditTestServer server(dir.path(), data);
    test::Reply reply = server.post_text("/rpc/env/upsert-var", c.body);
    ASSERT_EQ(reply.status, 200) << c.name;
    Json body = reply.json();
    std::vector<std::string> keys;
    for (const auto& item : body.items()) keys.push_back(item.key());
    // The reply keys come in this fixed order.
    EXPECT_EQ(keys, (std::vector<std::string>{"ok", "environments", "active_env_id", "extracted_vars"})) << c.name;
    EXPECT_EQ(body["ok"], true);
    ASSERT_EQ(body["environments"].size(), 1u) << c.name;
    const Json& env = body["environments"][0];
    EXPECT_EQ(env["name"], c.env_name) << c.name;
    EXPECT_EQ(body["active_env_id"], env["id"]) << c.name;
    std::vector<std::string> var_keys;
    for (const auto& v : env["variables"]) var_keys.push_back(v["key"]);
    EXPECT_EQ(var_keys, c.keys_after) << c.name;
    EXPECT_EQ(body["extracted_vars"], c.previews) << c.name;
    // The environment file and the workspace hold the same.
    auto on_disk = test::environments_on_disk(server.paths().environments_dir);
    ASSERT_EQ(on_disk.size(), 1u) << c.name;
    // Files hold the variables without the blank row.
    EXPECT_EQ(on_disk[0].variables.size(), c.keys_after.size() - 1) << c.name;
    // Only in the created case is the workspace read back: it must name the new Local environment
    // as active.
    if (!c.with_environment) {
      auto prefs = workspace_prefs_from_json_text(test::read_file(server.paths().workspace_file));
      ASSERT_TRUE(prefs);
      EXPECT_EQ(to_string(*prefs->active_env_id), body["active_env_id"]) << c.name;
    }
  }
}

// Fifty upserts with distinct keys run at once; each must survive, in memory and in the file, so
// no call may overwrite another's result.
TEST(EnvRoutes, ParallelUpsertsKeepEveryVariable) {
  TempFolder dir;
  AppData data;
  data.environments = {environment_of("Dev")};
  data.prefs.active_env_id = data.environments[0].id;
  EditTestServer server(dir.path(), data);
  constexpr int kCalls = 50;
  std::vector<std::future<test::Reply>> calls;
  for (int i = 0; i < kCalls; ++i)
    calls.push_back(std::async(std::launch::async, [&server, i] {
      return server.post("/rpc/env/upsert-var",
                         Json{{"key", "var" + std::to_string(i)}, {"value", "value" + std::to_string(i)}});
    }));
  // get waits for each call, so the checks below see all fifty applied.
  for (auto& call : calls) EXPECT_EQ(call.get().status, 200);

  auto has_all = [](const Environment& env) {
    for (int i = 0; i < kCalls; ++i) {
      auto found = std::find_if(env.variables.begin(), env.variables.end(), [&](const EnvVar& v) {
        return v.key == "var" + std::to_string(i) && v.value == "value" + std::to_string(i);
      });
      if (found == env.variables.end()) return false;
    }
    return true;
  };
  AppData after = server.data();
  ASSERT_EQ(after.environments.size(), 1u);
  EXPECT_TRUE(has_all(after.environments[0]));
  EXPECT_EQ(after.environments[0].variables.size(), static_cast<std::size_t>(kCalls) + 1);  // + the blank row
  auto on_disk = test::environments_on_disk(server.paths().environments_dir);
  ASSERT_EQ(on_disk.size(), 1u);
  EXPECT_TRUE(has_all(on_disk[0]));
  // The file holds the fifty without the blank row.
  EXPECT_EQ(on_disk[0].variables.size(), static_cast<std::size_t>(kCalls));
}

// ---- History and workspace ---------------------------------------------------

TEST(HistoryRoutes, DeleteAndClear) {
  // history delete removes every entry carrying the id, an unknown id leaves the list as it is,
  // and clear empties it. Each call rewrites the history file, whose entry count must match the
  // reply.
  TempFolder dir;
  AppData data;
  for (const char* name : {"a", "b", "c"}) {
    HistoryEntry entry;
    entry.id = new_uuid_v4();
    entry.request = named_request(name);
    data.history.push_back(entry);
  }
  data.history.push_back(data.history[1]);  // the same id twice
  EditTestServer server(dir.path(), data);
  struct Case {
    const char* name;
    const char* path;
    std::string body;
    std::vector<std::string> left;
  };
  // The cases run in order on one server; the second sees the full list because the first removed
  // nothing.
  const Case cases[] = {
      {"an id no entry has", "/rpc/history/delete", Json{{"id", id_text(new_uuid_v4())}}.dump(), {"a", "b", "c", "b"}},
      {"every entry with the id", "/rpc/history/delete", Json{{"id", id_text(data.history[1].id)}}.dump(), {"a", "c"}},
      {"clear", "/rpc/history/clear", "", {}},
  };
  for (const auto& c : cases) {
    test::Reply reply = server.post_text(c.path, c.body);
    ASSERT_EQ(reply.status, 200) << c.name;
    std::vector<std::string> names;
    const Json history = reply.json()["history"];
    for (const auto& e : history) names.push_back(e["request"]["name"]);
    EXPECT_EQ(names, c.left) << c.name;
    auto on_disk = history_from_json_text(test::read_file(server.paths().history_file));
    ASSERT_TRUE(on_disk) << c.name;
    EXPECT_EQ(on_disk->size(), c.left.size()) << c.name;
  }
}

// Tabs are stored as sent: no blank rows are added, active_tab_idx 7 is kept though only one tab
// exists, and the active environment stays as it was.
TEST(WorkspaceRoutes, SaveStoresTabsAsSent) {
  TempFolder dir;
  AppData data;
  data.environments = {environment_of("E")};
  data.prefs.active_env_id = data.environments[0].id;
  EditTestServer server(dir.path(), data);
  ApiRequest request = named_request("tab");
  Json tab = {{"request", api_request_to_json_value(request)},
              {"collection_id", nullptr},
              {"dirty", true},
              {"req_sub_tab", "headers"},
              {"resp_sub_tab", "raw"}};
  test::Reply reply = server.post("/rpc/workspace/save", Json{{"open_tabs", {tab}}, {"active_tab_idx", 7}});
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"ok":true})");
  AppData after = server.data();
  ASSERT_EQ(after.prefs.open_tabs.size(), 1u);
  EXPECT_EQ(after.prefs.open_tabs[0].request, request);  // rows exactly as sent
  EXPECT_EQ(after.prefs.active_tab_idx, 7u);
  EXPECT_EQ(after.prefs.active_env_id, data.prefs.active_env_id);
  auto prefs = workspace_prefs_from_json_text(test::read_file(server.paths().workspace_file));
  ASSERT_TRUE(prefs);
  EXPECT_EQ(prefs->active_tab_idx, 7u);
  EXPECT_EQ(prefs->open_tabs.size(), 1u);
}

// ---- Collections and requests ------------------------------------------------

TEST(CollectionRoutes, CreateRenameDeleteDuplicate) {
  // The steps share one server and build on each other: create, rename, duplicate, then delete,
  // each checked in the reply and in the files.
  TempFolder dir;
  AppData data;
  data.collections.push_back(collection_of("Shop", {named_request("one"), named_request("two")}));
  const Uuid shop = data.collections[0].id;
  // Saved before start-up, so that the server knows its file.
  DataPaths paths = data_paths_for(dir.path());
  create_data_folders(paths);
  ASSERT_TRUE(save_collection(paths.collections_dir, data.collections[0]));
  EditTestServer server(dir.path(), data);

  // Create.
  test::Reply created = server.post("/rpc/collection/create", Json{{"name", " Demo "}});
  ASSERT_EQ(created.status, 200);
  Json body = created.json();
  ASSERT_EQ(body["collections"].size(), 2u);
  EXPECT_EQ(body["collections"][1]["name"], "Demo");
  EXPECT_EQ(body["collection_id"], body["collections"][1]["id"]);
  // Demo's id is needed to predict its file name below.
  auto demo = parse_uuid(body["collection_id"].get<std::string>());
  ASSERT_TRUE(demo);

  // Rename: one file, under the new stem.
  test::Reply renamed = server.post("/rpc/collection/rename", Json{{"id", id_text(shop)}, {"name", " Store "}});
  ASSERT_EQ(renamed.status, 200);
  EXPECT_EQ(renamed.json()["ok"], true);
  EXPECT_EQ(renamed.json()["collections"][0]["name"], "Store");
  EXPECT_EQ(test::json_files(server.paths().collections_dir),
            (std::vector<std::string>{make_file_id("Demo", *demo) + ".json", make_file_id("Store", shop) + ".json"}));
  // Renaming an id nothing has: ok, nothing changes.
  test::Reply no_match = server.post("/rpc/collection/rename", Json{{"id", id_text(new_uuid_v4())}, {"name", "X"}});
  EXPECT_EQ(no_match.json()["ok"], true);
  EXPECT_EQ(no_match.json()["collections"], renamed.json()["collections"]);

  // Duplicate: a copy last, new ids, same order.
  test::Reply copied = server.post("/rpc/collection/duplicate", Json{{"id", id_text(shop)}});
  ASSERT_EQ(copied.status, 200);
  Json cols = copied.json()["collections"];
  ASSERT_EQ(cols.size(), 3u);
  EXPECT_EQ(copied.json()["ok"], true);
  EXPECT_EQ(cols[2]["name"], "Store Copy");
  EXPECT_EQ(copied.json()["collection_id"], cols[2]["id"]);
  ASSERT_EQ(cols[2]["requests"].size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(cols[2]["requests"][i]["name"], cols[0]["requests"][i]["name"]);
    EXPECT_NE(cols[2]["requests"][i]["id"], cols[0]["requests"][i]["id"]);
  }
  EXPECT_EQ(test::json_files(server.paths().collections_dir).size(), 3u);
  // An unknown id still answers ok, with a null collection_id and no new collection.
  test::Reply copy_none = server.post("/rpc/collection/duplicate", Json{{"id", id_text(new_uuid_v4())}});
  EXPECT_EQ(copy_none.json()["ok"], true);
  EXPECT_TRUE(copy_none.json()["collection_id"].is_null());

  // Delete: the collection and its file go.
  test::Reply deleted = server.post("/rpc/collection/delete", Json{{"id", id_text(shop)}});
  ASSERT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.json()["collections"].size(), 2u);
  EXPECT_EQ(test::json_files(server.paths().collections_dir).size(), 2u);
  std::vector<std::string> keys;
  const Json deleted_body = deleted.json();
  for (const auto& item : deleted_body.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, std::vector<std::string>{"collections"});
}

// A saved request comes back in editing form: the blank row inside params is dropped and one blank
// row appended, so {a, blank, b} becomes {a, b, blank}. Without a collection_id a new collection
// is made, named from new_collection_name after trimming, or My Collection when that is null or
// blank; a collection_id nothing has gives ok false and changes nothing.
TEST(CollectionRoutes, SaveRequest) {
  ApiRequest gappy = named_request("gappy");
  gappy.params = {key_value_new("a", "1"), KeyValue{}, key_value_new("b", "2")};
  ApiRequest expected_gappy = gappy;
  expected_gappy.params = {key_value_new("a", "1"), key_value_new("b", "2"), KeyValue{}};
  append_blank_rows(expected_gappy);  // the other lists get their blank row too

  struct Case {
    const char* name;
    Json body_rest;  // collection_id / new_collection_name, without "request"
    bool into_existing;
    std::string reply_error;  // empty: success
    std::string new_collection;  // the name of a collection made, empty when none
  };
  const Uuid gone = new_uuid_v4();
  const Case cases[] = {
      {"both null", {{"collection_id", nullptr}, {"new_collection_name", nullptr}}, false, "", "My Collection"},
      {"blank name", {{"new_collection_name", "  "}}, false, "", "My Collection"},
      {"given name", {{"new_collection_name", " Mine "}}, false, "", "Mine"},
      {"existing collection", {}, true, "", ""},
      {"collection gone", {{"collection_id", id_text(gone)}}, false, "Không tìm thấy Collection", ""},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    AppData data;
    data.collections.push_back(collection_of("Shop", {named_request("first")}));
    EditTestServer server(dir.path(), data);
    Json body = c.body_rest;
    if (c.into_existing) body["collection_id"] = id_text(data.collections[0].id);
    // The request goes in JSON form with its blank row in the middle, so the route must reorder
    // its rows.
    body["request"] = api_request_to_json_value(gappy);

    test::Reply reply = server.post("/rpc/collection/save-request", body);
    ASSERT_EQ(reply.status, 200) << c.name;
    Json out = reply.json();
    if (!c.reply_error.empty()) {
      EXPECT_EQ(out, Json({{"ok", false}, {"error", c.reply_error}})) << c.name;
      // Nothing held changed, and no file was written.
      EXPECT_EQ(server.data().collections, data.collections) << c.name;
      EXPECT_TRUE(test::json_files(server.paths().collections_dir).empty()) << c.name;
      continue;
    }
    AppData after = server.data();
    // An existing target stays first; a new collection is appended last.
    const Collection& target = c.into_existing ? after.collections[0] : after.collections.back();
    if (!c.new_collection.empty()) {
      ASSERT_EQ(after.collections.size(), 2u) << c.name;
      EXPECT_EQ(target.name, c.new_collection) << c.name;
    }
    EXPECT_EQ(out["collection_id"], id_text(target.id)) << c.name;
    ASSERT_FALSE(target.requests.empty()) << c.name;
    // The request is appended at the end of the target.
    EXPECT_EQ(target.requests.back(), expected_gappy) << c.name;
    // Saved a second time: replaced in place.
    server.post("/rpc/collection/save-request", body.contains("collection_id") && !body["collection_id"].is_null()
                                                     ? body
                                                     : Json{{"collection_id", id_text(target.id)},
                                                            {"request", body["request"]}});
    AppData again = server.data();
    const Collection& target_again = c.into_existing ? again.collections[0] : again.collections.back();
    // The second save names the target by id, rebuilt for the new-collection cases so no further
    // collection is made; the request id is the same, so the count does not grow.
    EXPECT_EQ(target_again.requests.size(), target.requests.size()) << c.name;
    auto on_disk = test::collections_on_disk(server.paths().collections_dir);
    auto found = std::find_if(on_disk.begin(), on_disk.end(), [&](const Collection& d) { return d.id == target.id; });
    ASSERT_NE(found, on_disk.end()) << c.name;
    EXPECT_EQ(found->requests.back().params.size(), 2u) << c.name;  // stored without blank rows
  }
}

// delete-request removes every request with the id, two and twin alike. rename trims the name but
// keeps " / " inside it; a rename in an unknown collection is ok and changes nothing.
// duplicate-request inserts the copy right after its source, with " Copy"; an unknown id gives ok
// false and a null request.
TEST(CollectionRoutes, RequestEdits) {
  ApiRequest one = named_request("one");
  ApiRequest two = named_request("two");
  ApiRequest three = named_request("three");
  ApiRequest twin = named_request("twin");
  // twin shares two's id.
  twin.id = two.id;
  struct Case {
    const char* name;
    const char* path;
    std::function<Json(const Uuid& collection)> body;
    std::vector<std::string> names_after;
    Json extra;  // keys besides "collections" that the reply must hold
  };
  const Uuid nobody = new_uuid_v4();
  const Case cases[] = {
      {"delete every request with the id", "/rpc/collection/delete-request",
       [&](const Uuid& c) { return Json{{"collection_id", id_text(c)}, {"request_id", id_text(two.id)}}; },
       {"one", "three"}, Json::object()},
      {"delete an id nothing has", "/rpc/collection/delete-request",
       [&](const Uuid& c) { return Json{{"collection_id", id_text(c)}, {"request_id", id_text(nobody)}}; },
       {"one", "two", "three", "twin"}, Json::object()},
      {"rename", "/rpc/collection/rename-request",
       [&](const Uuid& c) {
         return Json{{"collection_id", id_text(c)}, {"request_id", id_text(three.id)}, {"new_name", " a / b "}};
       },
       {"one", "two", "a / b", "twin"}, {{"ok", true}}},
      {"rename in a collection nobody has", "/rpc/collection/rename-request",
       [&](const Uuid&) {
         return Json{{"collection_id", id_text(nobody)}, {"request_id", id_text(three.id)}, {"new_name", "x"}};
       },
       {"one", "two", "three", "twin"}, {{"ok", true}}},
      {"duplicate the first", "/rpc/collection/duplicate-request",
       [&](const Uuid& c) { return Json{{"collection_id", id_text(c)}, {"request_id", id_text(one.id)}}; },
       {"one", "one Copy", "two", "three", "twin"}, {{"ok", true}}},
      {"duplicate an id nothing has", "/rpc/collection/duplicate-request",
       [&](const Uuid& c) { return Json{{"collection_id", id_text(c)}, {"request_id", id_text(nobody)}}; },
       {"one", "two", "three", "twin"}, {{"ok", false}, {"request", nullptr}}},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    AppData data;
    // Each case starts again from the same four requests on a fresh server.
    data.collections.push_back(collection_of("Shop", {one, two, three, twin}));
    const Uuid shop = data.collections[0].id;
    EditTestServer server(dir.path(), data);
    test::Reply reply = server.post(c.path, c.body(shop));
    ASSERT_EQ(reply.status, 200) << c.name;
    Json out = reply.json();
    EXPECT_EQ(request_names(out["collections"], shop), c.names_after) << c.name;
    // extra holds only the keys beyond "collections" that a route must answer with.
    for (const auto& item : c.extra.items()) EXPECT_EQ(out[item.key()], item.value()) << c.name << " " << item.key();
    // duplicate-request also names the collection, and on success the reply's request equals the
    // copy held at index 1, right after "one".
    if (std::string(c.path) == "/rpc/collection/duplicate-request") {
      EXPECT_EQ(out["collection_id"], id_text(shop)) << c.name;
      if (out["ok"] == true) {
        EXPECT_EQ(out["request"]["name"], "one Copy");
        EXPECT_NE(out["request"]["id"], id_text(one.id));
        EXPECT_EQ(out["request"], out["collections"][0]["requests"][1]);
      }
    }
    EXPECT_FALSE(out.contains("save_error")) << c.name;
  }
}

// Names of any length are written: created, renamed, saved into, and all of
// it there again after a restart.
TEST(CollectionRoutes, LongNamesSurviveARestart) {
  // A collection, a renamed collection, a request and an environment with very long names must all
  // be written without save_error and read back by load_app_data.
  auto repeated = [](const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
  };
  struct Case {
    const char* what;
    std::string name;
  };
  // The ASCII name is 300 bytes; the emoji name is 1200 bytes.
  const Case cases[] = {
      {"ASCII", std::string(300, 'n')},
      {"multibyte", repeated("\xC4\x90\xE1\xBA\xB7t h\xC3\xA0ng ", 34) + "\xC4\x90"},  // "Đặt hàng " x 34, "Đ"
      {"emoji", repeated("\xF0\x9F\x9A\x80", 300)},                        // U+1F680 x 300
  };
  for (const auto& c : cases) {
    TempFolder dir;
    AppData data;
    data.collections.push_back(collection_of("Short", {named_request("kept")}));
    const Uuid renamed_id = data.collections[0].id;
    EditTestServer server(dir.path(), data);

    Json created = server.post("/rpc/collection/create", Json{{"name", c.name}}).json();
    // The dump is cut so a failure message stays readable.
    EXPECT_FALSE(created.contains("save_error")) << c.what << " " << created.dump().substr(0, 400);
    const std::string made = created["collection_id"];
    // The existing collection is renamed to the long name plus " 2".
    Json renamed = server.post("/rpc/collection/rename", Json{{"id", id_text(renamed_id)}, {"name", c.name + " 2"}}).json();
    EXPECT_FALSE(renamed.contains("save_error")) << c.what;
    ApiRequest tab_request = named_request("from a tab");
    Json saved = server.post("/rpc/collection/save-request",
                             Json{{"collection_id", made}, {"request", api_request_to_json_value(tab_request)}})
                     .json();
    EXPECT_FALSE(saved.contains("save_error")) << c.what;
    EXPECT_FALSE(saved.contains("error")) << c.what;
    const Uuid env_id = new_uuid_v4();
    Json env = server.post("/rpc/env/save", Json{{"id", id_text(env_id)}, {"name", c.name}}).json();
    EXPECT_FALSE(env.contains("save_error")) << c.what;

    // load_app_data reads the folder as a start-up would, apart from what the server holds.
    AppData restarted = load_app_data(server.paths());
    ASSERT_EQ(restarted.collections.size(), 2u) << c.what;
    std::vector<std::string> names;
    for (const auto& col : restarted.collections) names.push_back(col.name);
    // Read back, the created collection comes before the renamed one.
    EXPECT_EQ(names, (std::vector<std::string>{c.name, c.name + " 2"})) << c.what;
    ASSERT_EQ(restarted.collections[0].requests.size(), 1u) << c.what;
    // The request saved from a tab keeps its id across the restart.
    EXPECT_EQ(restarted.collections[0].requests[0].id, tab_request.id) << c.what;
    EXPECT_EQ(restarted.collections[1].id, renamed_id) << c.what;
    ASSERT_EQ(restarted.environments.size(), 1u) << c.what;
    EXPECT_EQ(restarted.environments[0].name, c.name) << c.what;
    // One file per record: the rename left no file under the old name.
    EXPECT_EQ(test::json_files(server.paths().collections_dir).size(), 2u) << c.what;
  }
}

// ---- Failed writes -------------------------------------------------------------

// A data folder whose files cannot be written: a plain file stands where each
// folder should be, and folders where history.json and workspace.json should be.
// (Permission bits would not stop the root user the tests run as.)
void break_data_folder(const DataPaths& paths) {
  namespace fs = std::filesystem;
  fs::remove_all(paths.collections_dir);
  fs::remove_all(paths.environments_dir);
  // A plain file at each folder's path, so creating files inside it fails.
  std::ofstream(paths.collections_dir) << "x";
  std::ofstream(paths.environments_dir) << "x";
  // A folder with a child at each file's path, so writing the file there fails.
  fs::create_directories(paths.history_file / "blocked");
  fs::create_directories(paths.workspace_file / "blocked");
}

// With the data folder broken, each writing route still answers 200 with its usual keys, then
// "unwritten" and "save_error" last.
TEST(EditRoutes, FailedWritesAreReported) {
  TempFolder dir;
  AppData data;
  data.collections.push_back(collection_of("Shop", {named_request("one")}, {{"f"}}));
  data.collections.push_back(collection_of("Other"));
  data.environments = {environment_of("Dev")};
  data.prefs.active_env_id = data.environments[0].id;
  HistoryEntry entry;
  entry.id = new_uuid_v4();
  entry.request = named_request("h");
  data.history.push_back(entry);
  EditTestServer server(dir.path(), data);
  // Broken after the server starts, so only the writes made by the routes fail.
  break_data_folder(server.paths());
  const std::string shop = id_text(data.collections[0].id);
  const std::string other = id_text(data.collections[1].id);
  const std::string req = id_text(data.collections[0].requests[0].id);
  const std::string env = id_text(data.environments[0].id);

  struct Case {
    const char* path;
    Json body;
  };
  // The calls run in order and lean on each other: the folder renamed to f2 is duplicated to "f2
  // Copy", which is then deleted, and the request moved into Other is deleted from there.
  const Case cases[] = {
      {"/rpc/env/save", {{"id", env}, {"name", "Dev2"}}},
      {"/rpc/env/select", {{"env_id", env}}},
      {"/rpc/env/upsert-var", {{"key", "k"}, {"value", "v"}}},
      {"/rpc/history/delete", {{"id", id_text(entry.id)}}},
      {"/rpc/history/clear", Json::object()},
      {"/rpc/collection/create", {{"name", "New"}}},
      {"/rpc/collection/rename", {{"id", shop}, {"name", "Shop2"}}},
      {"/rpc/collection/duplicate", {{"id", shop}}},
      {"/rpc/collection/save-request", {{"collection_id", shop}, {"request", api_request_to_json_value(named_request("x"))}}},
      {"/rpc/collection/rename-request", {{"collection_id", shop}, {"request_id", req}, {"new_name", "n"}}},
      {"/rpc/collection/duplicate-request", {{"collection_id", shop}, {"request_id", req}}},
      {"/rpc/collection/create-folder", {{"collection_id", shop}, {"name", "g"}}},
      {"/rpc/collection/rename-folder", {{"collection_id", shop}, {"folder_path", {"f"}}, {"new_name", "f2"}}},
      {"/rpc/collection/duplicate-folder", {{"collection_id", shop}, {"folder_path", {"f2"}}}},
      {"/rpc/collection/delete-folder", {{"collection_id", shop}, {"folder_path", {"f2 Copy"}}}},
      {"/rpc/collection/move-item",
       {{"item_type", "request"}, {"source_collection_id", shop}, {"request_id", req}, {"target_collection_id", other}}},
      {"/rpc/collection/delete-request", {{"collection_id", other}, {"request_id", req}}},
      {"/rpc/collection/delete", {{"id", other}}},
      {"/rpc/env/delete", {{"id", env}}},
  };
  for (const auto& c : cases) {
    test::Reply reply = server.post(c.path, c.body);
    EXPECT_EQ(reply.status, 200) << c.path;
    Json out = reply.json();
    // ASSERT here, since the next line reads save_error.
    ASSERT_TRUE(out.contains("save_error")) << c.path << " " << reply.body;
    EXPECT_FALSE(out["save_error"].get<std::string>().empty()) << c.path;
    std::string last_key;
    for (const auto& item : out.items()) last_key = item.key();
    EXPECT_EQ(last_key, "save_error") << c.path;  // after the route's usual keys
    // save_error is never the only key.
    EXPECT_GT(out.size(), 1u) << c.path;
    // With what the backend now holds unwritten.
    ASSERT_TRUE(out.contains("unwritten")) << c.path;
    EXPECT_GE(out["unwritten"]["count"].get<int>(), 1) << c.path;
    EXPECT_FALSE(out["unwritten"]["reason"].get<std::string>().empty()) << c.path;
  }
  // The workspace save takes the tabs and says the failed write as the others do.
  test::Reply ws = server.post("/rpc/workspace/save", Json{{"open_tabs", Json::array()}, {"active_tab_idx", 3}});
  EXPECT_EQ(ws.status, 200);
  EXPECT_EQ(ws.json()["ok"], true);
  EXPECT_TRUE(ws.json()["save_error"].is_string()) << ws.body;
  EXPECT_GE(ws.json()["unwritten"]["count"].get<int>(), 1) << ws.body;
  // The tab index is held in memory though the workspace file could not be written.
  EXPECT_EQ(server.get("/rpc/bootstrap").json()["active_tab_idx"], 3);
  // A message in the saver's own words.
  test::Reply made = server.post("/rpc/collection/create", Json{{"name", "Again"}});
  // rfind with position 0 checks the message begins with that prefix.
  EXPECT_EQ(made.json()["save_error"].get<std::string>().rfind("Không thể tạo thư mục ", 0), 0u) << made.body;

  // Bootstrap and the status route say it too; once the folder can be written
  // again the backend's next try writes everything it holds, and a start-up
  // from the folder loads what memory held.
  const Json unwritten = server.get("/rpc/unwritten").json();
  EXPECT_GE(unwritten["count"].get<int>(), 4) << unwritten;  // collections, history, workspace, the deleted environment
  // Bootstrap carries the same unwritten report as the status route.
  EXPECT_EQ(server.get("/rpc/bootstrap").json()["unwritten"], unwritten);
  {
    namespace fs = std::filesystem;
    // remove takes away the plain files standing where the folders belong, remove_all the folders
    // standing where the files belong, and create_data_folders then makes the real folders.
    fs::remove(server.paths().collections_dir);
    fs::remove(server.paths().environments_dir);
    fs::remove_all(server.paths().history_file);
    fs::remove_all(server.paths().workspace_file);
    create_data_folders(server.paths());
  }
  // write_unwritten is handed the held data through with_data, as the backend's next try would be.
  server.state().with_data([&](AppData& held) { write_unwritten(server.paths(), held); });
  // After a full write the report is empty.
  EXPECT_EQ(server.get("/rpc/unwritten").body, R"({"count":0,"reason":"","items":[]})");
  const AppData held = server.data();
  const AppData loaded = load_app_data(server.paths());
  // Names with request counts, sorted, so the check does not depend on the order files load in.
  auto names = [](const std::vector<Collection>& list) {
    std::vector<std::string> out;
    for (const Collection& c : list) out.push_back(c.name + ":" + std::to_string(c.requests.size()));
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(names(loaded.collections), names(held.collections));
  EXPECT_EQ(loaded.environments.size(), held.environments.size());
  EXPECT_EQ(loaded.history.size(), held.history.size());
  // The tab index stored while writes failed reached the file.
  EXPECT_EQ(loaded.prefs.active_tab_idx, 3u);
}


// ---- Reply outlines of every edit, with and without a write ----------------

// Status and body with the list values cut to their length, the known ids
// written as their names, other ids as "new" and a write failure as "U" and "E": the
// keys, their order and every other value of a reply, as text.
std::string reply_outline(const test::Reply& reply, const std::map<std::string, std::string>& names) {
  // Example: status 200 with {"collections":[c1,c2,c3],"collection_id":<an id not in
  // names>,"save_error":"..."} gives 200 {"collections":3,"collection_id":"new","save_error":"E"}.
  Json out = reply.json();
  // items() yields references, so each value is replaced in place and the keys keep their order.
  for (auto& [key, value] : out.items()) {
    if (key == "collections" || key == "environments" || key == "history") value = value.size();
    else if (key == "request" && value.is_object()) value = value["name"];
    else if (key == "save_error") value = "E";
    else if (key == "unwritten") value = "U";
    else if (value.is_string() && parse_uuid(value.get<std::string>())) {
      auto name = names.find(value.get<std::string>());
      // "new" covers any id outside the map: ids a route made and ids sent that nothing has.
      value = name == names.end() ? "new" : name->second;
    }
  }
  return std::to_string(reply.status) + " " + out.dump();
}

// Every write fails, so an outline ends with unwritten and save_error exactly when the call tried
// to write. Calls that change nothing do not write: an env delete of an id that is not active, and
// calls naming a collection or request nothing has. history delete writes even for an unknown id,
// and env select writes each time.
TEST(EditRoutes, ReplyOutlines) {
  TempFolder dir;
  const ApiRequest one = named_request("one");
  const Collection shop_collection = collection_of("Shop", {one}, {{"f"}});
  const Collection other_collection = collection_of("Other");
  const Environment dev = environment_of("Dev");
  AppData data;
  data.collections = {shop_collection, other_collection};
  data.environments = {dev};
  // One history entry, its only set field the id assigned below.
  data.history.resize(1);
  // The assignment both gives the entry its id and yields it for id_text.
  const std::string entry = id_text(data.history[0].id = new_uuid_v4());
  EditTestServer server(dir.path(), data);
  // Every write fails, so that "save_error" shows exactly which calls write.
  break_data_folder(server.paths());
  const std::string shop = id_text(shop_collection.id), other = id_text(other_collection.id);
  const std::string req = id_text(one.id), env = id_text(dev.id), none = id_text(new_uuid_v4());
  // none is not in the map, so it outlines as "new", the same as ids a route makes.
  const std::map<std::string, std::string> names{{shop, "Shop"}, {other, "Other"}, {req, "one"}, {env, "Dev"}};

  // Some outlines show route rules: rename-folder turns the slash in "f/2" into a dash,
  // create-folder splits " g / h " into two segments, duplicate-folder and delete-folder do
  // nothing at the root path, a folder moved into its own subfolder is refused, and create-folder
  // and rename-folder in an unknown collection still answer ok with the path they would have made.
  struct Case {
    const char* path;
    Json body;
    std::string outline;
  };
  // In order: each call sees what the ones before it left.
  const Case cases[] = {
      {"/rpc/env/save", {{"id", env}, {"name", "Dev2"}}, R"(200 {"environments":1,"unwritten":"U","save_error":"E"})"},
      {"/rpc/env/select", {{"env_id", env}}, R"(200 {"active_env_id":"Dev","unwritten":"U","save_error":"E"})"},
      {"/rpc/env/delete", {{"id", none}}, R"(200 {"environments":1,"active_env_id":"Dev"})"},
      {"/rpc/env/delete", {{"id", env}}, R"(200 {"environments":0,"active_env_id":null,"unwritten":"U","save_error":"E"})"},
      {"/rpc/env/select", {{"env_id", nullptr}}, R"(200 {"active_env_id":null,"unwritten":"U","save_error":"E"})"},
      {"/rpc/history/delete", {{"id", none}}, R"(200 {"history":1,"unwritten":"U","save_error":"E"})"},
      {"/rpc/history/delete", {{"id", entry}}, R"(200 {"history":0,"unwritten":"U","save_error":"E"})"},
      {"/rpc/history/clear", Json::object(), R"(200 {"history":0,"unwritten":"U","save_error":"E"})"},
      {"/rpc/collection/create", {{"name", " New "}}, R"(200 {"collections":3,"collection_id":"new","unwritten":"U","save_error":"E"})"},
      {"/rpc/collection/rename", {{"id", shop}, {"name", "Shop2"}}, R"(200 {"ok":true,"collections":3,"unwritten":"U","save_error":"E"})"},
      {"/rpc/collection/rename", {{"id", none}, {"name", "X"}}, R"(200 {"ok":true,"collections":3})"},
      {"/rpc/collection/duplicate", {{"id", shop}},
       R"(200 {"ok":true,"collections":4,"collection_id":"new","unwritten":"U","save_error":"E"})"},
      {"/rpc/collection/duplicate", {{"id", none}}, R"(200 {"ok":true,"collections":4,"collection_id":null})"},
      {"/rpc/collection/save-request",
       {{"collection_id", shop}, {"request", api_request_to_json_value(named_request("x"))}},
       R"(200 {"collections":4,"collection_id":"Shop","unwritten":"U","save_error":"E"})"},
      {"/rpc/collection/save-request",
       {{"collection_id", none}, {"request", api_request_to_json_value(named_request("x"))}},
       R"(200 {"ok":false,"error":"Không tìm thấy Collection"})"},
      {"/rpc/collection/save-request",
       {{"collection_id", nullptr}, {"new_collection_name", "N"}, {"request", api_request_to_json_value(named_request("x"))}},
       R"(200 {"collections":5,"collection_id":"new","unwritten":"U","save_error":"E"})"},
      {"/rpc/collection/rename-request", {{"collection_id", shop}, {"request_id", req}, {"new_name", "one"}},
       R"(200 {"ok":true,"collections":5,"unwritten":"U","save_error":"E"})"},
      {"/rpc/collection/rename-request", {{"collection_id", shop}, {"request_id", none}, {"new_name", "n"}},
       R"(200 {"ok":true,"collections":5})"},
      {"/rpc/collection/rename-request", {{"collection_id", none}, {"request_id", req}, {"new_name", "n"}},
       R"(200 {"ok":true,"collections":5})"},
      {"/rpc/collection/duplicate-request", {{"collection_id", shop}, {"request_id", req}},
       R"(200 {"ok":true,"collections":5,"request":"one Copy","collection_id":"Shop","unwritten":"U","save_error":"E"})"},
      {"/rpc/collection/duplicate-request", {{"collection_id", shop}, {"request_id", none}},
       R"(200 {"ok":false,"collections":5,"request":null,"collection_id":"Shop"})"},
      {"/rpc/collection/duplicate-request", {{"collection_id", none}, {"request_id", req}},
       R"(200 {"ok":false,"collections":5,"request":null,"collection_id":"new"})"},
      {"/rpc/collection/create-folder", {{"collection_id", shop}, {"name", " g / h "}},
       R"(200 {"ok":true,"collections":5,"folder_path":["g","h"],"unwritten":"U","save_error":"E"})"},
      {"/rpc/collection/create-folder", {{"collection_id", none}, {"parent_path", {"p"}}, {"name", "g"}},
       R"(200 {"ok":true,"collections":5,"folder_path":["p","g"]})"},
      {"/rpc/collection/rename-folder", {{"collection_id", shop}, {"folder_path", {"f"}}, {"new_name", "f/2"}},
       R"(200 {"ok":true,"collections":5,"new_folder_path":["f-2"],"unwritten":"U","save_error":"E"})"},
      {"/rpc/collection/rename-folder", {{"collection_id", none}, {"folder_path", {"f"}}, {"new_name", "x"}},
       R"(200 {"ok":true,"collections":5,"new_folder_path":["x"]})"},
      {"/rpc/collection/duplicate-folder", {{"collection_id", shop}, {"folder_path", {"f-2"}}},
       R"(200 {"ok":true,"collections":5,"folder_path":["f-2 Copy"],"unwritten":"U","save_error":"E"})"},
      {"/rpc/collection/duplicate-folder", {{"collection_id", shop}, {"folder_path", Json::array()}},
       R"(200 {"ok":true,"collections":5,"folder_path":null})"},
      {"/rpc/collection/duplicate-folder", {{"collection_id", none}, {"folder_path", {"f-2"}}},
       R"(200 {"ok":true,"collections":5,"folder_path":null})"},
      {"/rpc/collection/delete-folder", {{"collection_id", shop}, {"folder_path", {"f-2 Copy"}}},
       R"(200 {"collections":5,"unwritten":"U","save_error":"E"})"},
      {"/rpc/collection/delete-folder", {{"collection_id", shop}, {"folder_path", Json::array()}},
       R"(200 {"collections":5})"},
      {"/rpc/collection/delete-folder", {{"collection_id", none}, {"folder_path", {"g"}}}, R"(200 {"collections":5})"},
      {"/rpc/collection/move-item",
       {{"item_type", "request"}, {"source_collection_id", shop}, {"request_id", req}, {"target_collection_id", other}},
       R"(200 {"ok":true,"collections":5,"unwritten":"U","save_error":"E"})"},
      {"/rpc/collection/move-item",
       {{"item_type", "request"}, {"source_collection_id", none}, {"request_id", req}, {"target_collection_id", other}},
       R"(200 {"ok":false,"error":"Không tìm thấy Collection nguồn"})"},
      {"/rpc/collection/move-item",
       {{"item_type", "folder"}, {"source_collection_id", shop}, {"folder_path", {"g"}}, {"target_collection_id", other},
        {"target_folder_path", Json::array()}},
       R"(200 {"ok":true,"collections":5,"unwritten":"U","save_error":"E"})"},
      {"/rpc/collection/move-item",
       {{"item_type", "folder"}, {"source_collection_id", other}, {"folder_path", {"g"}}, {"target_collection_id", other},
        {"target_folder_path", {"g", "h"}}},
       R"(200 {"ok":false,"error":"Không thể kéo folder vào bên trong chính nó."})"},
      {"/rpc/collection/delete-request", {{"collection_id", other}, {"request_id", req}},
       R"(200 {"collections":5,"unwritten":"U","save_error":"E"})"},
      {"/rpc/collection/delete-request", {{"collection_id", none}, {"request_id", req}}, R"(200 {"collections":5})"},
      {"/rpc/collection/delete", {{"id", other}}, R"(200 {"collections":4,"unwritten":"U","save_error":"E"})"},
      {"/rpc/collection/delete", {{"id", none}}, R"(200 {"collections":4})"},
  };
  // The calls share one server, so each case sees what earlier ones left; the path and body label
  // a failing case.
  for (const auto& c : cases) {
    EXPECT_EQ(reply_outline(server.post(c.path, c.body), names), c.outline) << c.path << " " << c.body.dump();
  }
}

}  // namespace
}  // namespace sorvel
