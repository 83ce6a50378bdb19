// The folder tree routes and drag and drop, over loopback.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "edit_fixtures.hpp"
#include "edit_test_server.hpp"
#include "model/folder_paths.hpp"
#include "model/json_write.hpp"
#include "routes/folder_tree.hpp"
#include "storage/file_store.hpp"
#include "storage/record_writes.hpp"

namespace sorvel {
namespace {

using test::collection_of;
using test::EditTestServer;
using test::id_text;
using test::Json;
using test::named_request;
using test::TempFolder;

// Joins the names of a JSON folder path with "/", putting the separator only between names, so
// ["a","b"] gives "a/b" and an empty array gives "". A name that itself holds "/" cannot be told
// apart from two levels here.
std::string joined(const Json& path) {
  std::string out;
  for (const auto& name : path) {
    if (!out.empty()) out += "/";
    out += name.get<std::string>();
  }
  return out;
}

// "folders: a, a/b | requests: name@a/b, ..." of one collection of a reply,
// a compact picture of its tree to compare against.
std::string layout(const Json& collections, const Uuid& id) {
  // Finds the collection whose "id" string equals the given id. Folders are listed in reply order,
  // then each request as "name@path", with root requests ending in a bare "@".
  for (const auto& c : collections) {
    if (c["id"] != to_string(id)) continue;
    std::string out = "folders:";
    // A reply may leave out "folders"; the picture then reads "folders: | requests: ...".
    if (c.contains("folders"))
      for (const auto& f : c["folders"]) out += " " + joined(f);
    out += " | requests:";
    for (const auto& r : c["requests"])
      out += " " + r["name"].get<std::string>() + "@" + (r.contains("folder_path") ? joined(r["folder_path"]) : "");
    return out;
  }
  return "<none>";
}

// ---- create, rename, delete, duplicate ---------------------------------------

TEST(FolderRoutes, TreeEdits) {
  // One route call on a single collection "C" built from `folders` and `requests`, with the tree
  // expected afterwards and any reply keys that must match exactly.
  struct Case {
    const char* name;
    std::vector<FolderPath> folders;
    std::vector<ApiRequest> requests;
    const char* path;
    Json body;  // collection_id added
    std::string layout_after;
    Json extra;  // further reply keys and their values
  };
  // Expected trees, traced from the cases: create splits "x/ y /z" on "/" and trims each piece,
  // declaring only p/x/y/z; rename instead turns " c/d " into the single name "c-d"; the root
  // request "a / leaf" counts as being in folder a, so renaming a moves it to n with its name
  // kept; delete removes "a / x / old" but keeps "ab" and "a/slash", which has no spaced
  // separator; "squatter" already uses "f Copy", so the copy becomes "f Copy 2".
  const Case cases[] = {
      {"create: pieces make levels, parents not declared", {{"p"}}, {}, "/rpc/collection/create-folder",
       {{"parent_path", {"p"}}, {"name", "x/ y /z"}}, "folders: p p/x/y/z | requests:",
       {{"ok", true}, {"folder_path", {"p", "x", "y", "z"}}}},
      {"create: an existing path is declared once", {{"p"}}, {}, "/rpc/collection/create-folder",
       {{"name", " p "}}, "folders: p | requests:", {{"ok", true}, {"folder_path", {"p"}}}},
      {"rename: the subtree moves along",
       {{"a"}, {"a", "b"}},
       {named_request("up", {"a"}), named_request("in", {"a", "b"}), named_request("deep", {"a", "b", "d"})},
       "/rpc/collection/rename-folder", {{"folder_path", {"a", "b"}}, {"new_name", " c/d "}},
       "folders: a a/c-d | requests: up@a in@a/c-d deep@a/c-d/d",
       {{"ok", true}, {"new_folder_path", {"a", "c-d"}}}},
      {"rename onto a sibling merges", {{"a"}, {"b"}}, {named_request("ra", {"a"}), named_request("rb", {"b"})},
       "/rpc/collection/rename-folder", {{"folder_path", {"a"}}, {"new_name", "b"}},
       "folders: b | requests: ra@b rb@b", {{"ok", true}, {"new_folder_path", {"b"}}}},
      {"rename of a legacy-named request's folder",
       {}, {named_request("a / leaf")}, "/rpc/collection/rename-folder", {{"folder_path", {"a"}}, {"new_name", "n"}},
       "folders: | requests: a / leaf@n", {{"ok", true}, {"new_folder_path", {"n"}}}},
      {"delete: subtree and legacy names go, look-alikes stay",
       {{"a"}, {"a", "b"}, {"ab"}},
       {named_request("r1", {"a"}), named_request("a / x / old"), named_request("r2", {"a", "b"}),
        named_request("r3", {"ab"}), named_request("a/slash")},
       "/rpc/collection/delete-folder", {{"folder_path", {"a"}}}, "folders: ab | requests: r3@ab a/slash@",
       Json::object()},
      {"delete with the empty path changes nothing", {{"a"}}, {named_request("r1", {"a"})},
       "/rpc/collection/delete-folder", {{"folder_path", Json::array()}}, "folders: a | requests: r1@a",
       Json::object()},
      {"duplicate: copies follow the subtree",
       {{"f"}, {"f", "g"}},
       {named_request("r1", {"f"}), named_request("r2", {"f", "g"}), named_request("out")},
       "/rpc/collection/duplicate-folder", {{"folder_path", {"f"}}},
       "folders: f f/g f Copy f Copy/g | requests: r1@f r2@f/g r1@f Copy r2@f Copy/g out@",
       {{"ok", true}, {"folder_path", {"f Copy"}}}},
      {"duplicate: a name used only by a request is taken", {{"f"}},
       {named_request("r1", {"f"}), named_request("squatter", {"f Copy", "x"})},
       "/rpc/collection/duplicate-folder", {{"folder_path", {"f"}}},
       "folders: f f Copy 2 | requests: r1@f r1@f Copy 2 squatter@f Copy/x",
       {{"ok", true}, {"folder_path", {"f Copy 2"}}}},
      {"duplicate with the empty path", {{"f"}}, {}, "/rpc/collection/duplicate-folder",
       {{"folder_path", Json::array()}}, "folders: f | requests:", {{"ok", true}, {"folder_path", nullptr}}},
  };
  // Each case gets its own temporary folder and server, so no state or file carries over from one
  // case to the next.
  for (const auto& c : cases) {
    TempFolder dir;
    AppData data;
    data.collections.push_back(collection_of("C", c.requests, c.folders));
    const Uuid id = data.collections[0].id;
    EditTestServer server(dir.path(), data);
    Json body = c.body;
    // The collection id is known only once the collection is built, so it is added to the body
    // here.
    body["collection_id"] = id_text(id);
    test::Reply reply = server.post(c.path, body);
    ASSERT_EQ(reply.status, 200) << c.name;
    Json out = reply.json();
    EXPECT_EQ(layout(out["collections"], id), c.layout_after) << c.name;
    // Only the listed keys are checked; delete cases pass an empty object and so check none.
    for (const auto& item : c.extra.items()) EXPECT_EQ(out[item.key()], item.value()) << c.name << " " << item.key();
    EXPECT_FALSE(out.contains("save_error")) << c.name;
    // What the reply shows is what the file holds; a call that changes
    // nothing writes nothing.
    auto on_disk = test::collections_on_disk(server.paths().collections_dir);
    // Create bodies carry no "folder_path"; on a non-const JSON object operator[] inserts null,
    // and null counts as empty, hence create is excluded by name. Only delete and duplicate with
    // an empty path are expected to change nothing. The insertion happens after the post, so it
    // never reaches the server.
    const bool unchanged = std::string(c.path) != "/rpc/collection/create-folder" && body["folder_path"].empty();
    // A call that changes the tree writes exactly one collection file; an unchanged one writes
    // none.
    ASSERT_EQ(on_disk.size(), unchanged ? 0u : 1u) << c.name;
    if (unchanged) continue;
    // The file read back is compared with the held collection after blank rows are dropped and
    // file_stem is cleared, so that field plays no part in the match.
    Collection expected = collection_without_blank_rows(server.data().collections[0]);
    expected.file_stem.reset();
    EXPECT_EQ(on_disk[0], expected) << c.name;
  }
}

// Duplicates folder f three times in a row. Each call takes the next free name: "f Copy", then "f
// Copy 2", then "f Copy 3".
TEST(FolderRoutes, DuplicateThreeTimes) {
  TempFolder dir;
  AppData data;
  data.collections.push_back(collection_of("C", {named_request("r", {"f"}), named_request("after")}, {{"f"}}));
  const Uuid id = data.collections[0].id;
  EditTestServer server(dir.path(), data);
  std::vector<Json> copies;
  for (int i = 0; i < 3; ++i) {
    Json out = server.post("/rpc/collection/duplicate-folder",
                           Json{{"collection_id", id_text(id)}, {"folder_path", {"f"}}})
                   .json();
    // The copy's path is kept as JSON so it can be compared with array literals.
    copies.push_back(out["folder_path"]);
  }
  EXPECT_EQ(copies, (std::vector<Json>{{"f Copy"}, {"f Copy 2"}, {"f Copy 3"}}));
  const Collection c = server.data().collections[0];
  // Each copy lands right after the request it copied, before what followed.
  std::vector<std::string> names;
  std::set<Uuid> ids;
  for (const auto& r : c.requests) {
    // Only the first folder level is shown; every request in this test sits at most one level
    // deep.
    names.push_back(r.name + "@" + (r.folder_path.empty() ? "" : r.folder_path[0]));
    ids.insert(r.id);
  }
  // Each copy is placed right after r, ahead of the copies made before it, so the newest copy
  // comes first and "after" stays last.
  EXPECT_EQ(names, (std::vector<std::string>{"r@f", "r@f Copy 3", "r@f Copy 2", "r@f Copy", "after@"}));
  // Five distinct ids show that every copy gets an id of its own rather than reusing r's.
  EXPECT_EQ(ids.size(), 5u);
}

// Every folder route given an unknown collection id still answers 200 and changes neither memory
// nor disk.
TEST(FolderRoutes, IdsThatMatchNothing) {
  TempFolder dir;
  AppData data;
  data.collections.push_back(collection_of("C", {named_request("r", {"f"})}, {{"f"}}));
  EditTestServer server(dir.path(), data);
  // A fresh random id, so no collection in the data can match it.
  const std::string ghost = id_text(new_uuid_v4());
  struct Case {
    const char* path;
    Json body;
    // The exact reply keys in order; ordered_json keeps insertion order, so this also checks the
    // order. Delete replies with "collections" alone.
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"/rpc/collection/create-folder", {{"collection_id", ghost}, {"name", "x"}}, {"ok", "collections", "folder_path"}},
      {"/rpc/collection/rename-folder",
       {{"collection_id", ghost}, {"folder_path", {"f"}}, {"new_name", "g"}},
       {"ok", "collections", "new_folder_path"}},
      {"/rpc/collection/delete-folder", {{"collection_id", ghost}, {"folder_path", {"f"}}}, {"collections"}},
      {"/rpc/collection/duplicate-folder",
       {{"collection_id", ghost}, {"folder_path", {"f"}}},
       {"ok", "collections", "folder_path"}},
  };
  for (const auto& c : cases) {
    test::Reply reply = server.post(c.path, c.body);
    ASSERT_EQ(reply.status, 200) << c.path;
    Json out = reply.json();
    std::vector<std::string> keys;
    for (const auto& item : out.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, c.keys) << c.path;
    EXPECT_EQ(server.data().collections, data.collections) << c.path;
  }
  // No collection file is written for any of these calls.
  EXPECT_TRUE(test::json_files(server.paths().collections_dir).empty());
}

// ---- move-item --------------------------------------------------------------

struct MoveCase {
  const char* name;
  Json body;  // ids written as "A", "B" or "ghost"; request ids by request name
  std::string error;  // empty: success
  // Tree of A after the call; for failures this is a_before, since nothing may change.
  std::string a_after;
  std::string b_after;
  std::vector<std::string> written;  // collections whose files exist afterwards
};

// A at the start. "x / leg" sits at the root but by its legacy name counts as being inside x, so
// folder moves of x carry it along.
const std::string a_before =
    "folders: x x/y z | requests: r1@x r2@x/y r3@ r4@z x / leg@";
const std::string b_before = "folders: t | requests: s1@t s2@";

TEST(MoveItem, Cases) {
  // Notable expectations: moving x onto its own parent, or r1 before itself, writes nothing;
  // "Folder" with a capital is refused, so item_type is case-sensitive; a source and target that
  // are both unknown give a shorter error than either alone; an unknown before id appends r3 after
  // the last request of t (s1@t r3@t s2@); an undeclared target folder "new" gets declared in B.
  const MoveCase cases[] = {
      {"folder onto its own parent", {{"item_type", "folder"}, {"source_collection_id", "A"}, {"folder_path", {"x"}},
                                      {"target_collection_id", "A"}}, "", a_before, b_before, {}},
      {"folder into itself", {{"item_type", "folder"}, {"source_collection_id", "A"}, {"folder_path", {"x"}},
                              {"target_collection_id", "A"}, {"target_folder_path", {"x"}}},
       "Không thể kéo folder vào bên trong chính nó.", a_before, b_before, {}},
      {"folder into its subfolder", {{"item_type", "folder"}, {"source_collection_id", "A"}, {"folder_path", {"x"}},
                                     {"target_collection_id", "A"}, {"target_folder_path", {"x", "y"}}},
       "Không thể kéo folder vào bên trong chính nó.", a_before, b_before, {}},
      {"folder into a sibling", {{"item_type", "folder"}, {"source_collection_id", "A"}, {"folder_path", {"x"}},
                                 {"target_collection_id", "A"}, {"target_folder_path", {"z"}}},
       "", "folders: z/x z/x/y z | requests: r1@z/x r2@z/x/y r3@ r4@z x / leg@z/x", b_before, {"A"}},
      {"folder to another collection", {{"item_type", "folder"}, {"source_collection_id", "A"},
                                        {"folder_path", {"x"}}, {"target_collection_id", "B"},
                                        {"target_folder_path", {"t"}}},
       "", "folders: z | requests: r3@ r4@z",
       "folders: t t/x t/x/y | requests: s1@t s2@ r1@t/x r2@t/x/y x / leg@t/x", {"A", "B"}},
      {"folder path empty", {{"item_type", "folder"}, {"source_collection_id", "A"}, {"target_collection_id", "B"}},
       "Đường dẫn folder nguồn trống", a_before, b_before, {}},
      {"item type in other case", {{"item_type", "Folder"}, {"source_collection_id", "A"}, {"folder_path", {"x"}},
                                   {"target_collection_id", "B"}},
       "Loại phần tử không hợp lệ: Folder", a_before, b_before, {}},
      {"folder, source gone", {{"item_type", "folder"}, {"source_collection_id", "ghost"}, {"folder_path", {"x"}},
                               {"target_collection_id", "B"}},
       "Không tìm thấy Collection nguồn", a_before, b_before, {}},
      {"folder, target gone", {{"item_type", "folder"}, {"source_collection_id", "A"}, {"folder_path", {"x"}},
                               {"target_collection_id", "ghost"}},
       "Không tìm thấy Collection đích", a_before, b_before, {}},
      {"folder, collection gone", {{"item_type", "folder"}, {"source_collection_id", "ghost"},
                                   {"folder_path", {"x"}}, {"target_collection_id", "ghost"},
                                   {"target_folder_path", {"z"}}},
       "Không tìm thấy Collection", a_before, b_before, {}},
      {"request before itself", {{"item_type", "request"}, {"source_collection_id", "A"}, {"request_id", "r1"},
                                 {"target_collection_id", "A"}, {"before_request_id", "r1"}},
       "", a_before, b_before, {}},
      {"request before another", {{"item_type", "request"}, {"source_collection_id", "A"}, {"request_id", "r3"},
                                  {"target_collection_id", "A"}, {"target_folder_path", {"x"}},
                                  {"before_request_id", "r1"}},
       "", "folders: x x/y z | requests: r3@x r1@x r2@x/y r4@z x / leg@", b_before, {"A"}},
      {"request after the last one of its folder (legacy name counts)",
       {{"item_type", "request"}, {"source_collection_id", "A"}, {"request_id", "r4"},
        {"target_collection_id", "A"}, {"target_folder_path", {"x"}}},
       "", "folders: x x/y z | requests: r1@x r2@x/y r3@ x / leg@ r4@x", b_before, {"A"}},
      {"request to another collection, unknown before id",
       {{"item_type", "request"}, {"source_collection_id", "A"}, {"request_id", "r3"},
        {"target_collection_id", "B"}, {"target_folder_path", {"t"}}, {"before_request_id", "ghost"}},
       "", "folders: x x/y z | requests: r1@x r2@x/y r4@z x / leg@", "folders: t | requests: s1@t r3@t s2@",
       {"A", "B"}},
      {"request into a new folder of another collection",
       {{"item_type", "request"}, {"source_collection_id", "A"}, {"request_id", "r3"},
        {"target_collection_id", "B"}, {"target_folder_path", {"new"}}},
       "", "folders: x x/y z | requests: r1@x r2@x/y r4@z x / leg@", "folders: t new | requests: s1@t s2@ r3@new",
       {"A", "B"}},
      {"request id null", {{"item_type", "request"}, {"source_collection_id", "A"}, {"request_id", nullptr},
                           {"target_collection_id", "B"}},
       "Thiếu request_id khi di chuyển request", a_before, b_before, {}},
      {"request not in the source", {{"item_type", "request"}, {"source_collection_id", "A"}, {"request_id", "s1"},
                                     {"target_collection_id", "B"}},
       "Không tìm thấy Request cần di chuyển", a_before, b_before, {}},
      {"request, source gone", {{"item_type", "request"}, {"source_collection_id", "ghost"}, {"request_id", "r1"},
                                {"target_collection_id", "B"}},
       "Không tìm thấy Collection nguồn", a_before, b_before, {}},
      {"request, target gone", {{"item_type", "request"}, {"source_collection_id", "A"}, {"request_id", "r1"},
                                {"target_collection_id", "ghost"}},
       "Không tìm thấy Collection đích", a_before, b_before, {}},
  };
  // Both collections are rebuilt for each case; their ids, and so the resolved body, change from
  // case to case.
  for (const auto& c : cases) {
    TempFolder dir;
    AppData data;
    data.collections.push_back(collection_of(
        "A",
        {named_request("r1", {"x"}), named_request("r2", {"x", "y"}), named_request("r3"), named_request("r4", {"z"}),
         named_request("x / leg")},
        {{"x"}, {"x", "y"}, {"z"}}));
    data.collections.push_back(collection_of("B", {named_request("s1", {"t"}), named_request("s2")}, {{"t"}}));
    const Uuid a = data.collections[0].id;
    const Uuid b = data.collections[1].id;
    const Uuid ghost = new_uuid_v4();
    // Turns the placeholder words into ids, falling back to a request name looked up in both
    // collections. That is how "s1" becomes a request of B for the case where the request is not
    // in the source. Any other word is passed through unchanged.
    auto resolve = [&](const std::string& word) -> std::string {
      if (word == "A") return id_text(a);
      if (word == "B") return id_text(b);
      if (word == "ghost") return id_text(ghost);
      for (const auto& col : data.collections)
        for (const auto& r : col.requests)
          if (r.name == word) return id_text(r.id);
      return word;
    };
    Json body = c.body;
    // Only string values are resolved, so a null request_id reaches the server as null.
    for (const char* key : {"source_collection_id", "target_collection_id", "request_id", "before_request_id"})
      if (body.contains(key) && body[key].is_string()) body[key] = resolve(body[key].get<std::string>());
    // The server starts only after the body is resolved; it works on its own copy of data.
    EditTestServer server(dir.path(), data);

    test::Reply reply = server.post("/rpc/collection/move-item", body);
    ASSERT_EQ(reply.status, 200) << c.name;
    Json out = reply.json();
    if (c.error.empty()) {
      EXPECT_EQ(out["ok"], true) << c.name;
      EXPECT_FALSE(out.contains("save_error")) << c.name;
      EXPECT_EQ(layout(out["collections"], a), c.a_after) << c.name;
      EXPECT_EQ(layout(out["collections"], b), c.b_after) << c.name;
    } else {
      // A refused move replies with exactly ok false and the error, with no collections.
      EXPECT_EQ(out, Json({{"ok", false}, {"error", c.error}})) << c.name;
    }
    // Reading the state back through bootstrap shows the move was kept in memory on success and
    // undone or never applied on failure.
    Json now = server.get("/rpc/bootstrap").json()["collections"];
    EXPECT_EQ(layout(now, a), c.a_after) << c.name;
    EXPECT_EQ(layout(now, b), c.b_after) << c.name;
    std::vector<std::string> written;
    // The names of the collections that now have files, sorted so they compare against `written`
    // regardless of file order.
    for (const auto& col : test::collections_on_disk(server.paths().collections_dir)) written.push_back(col.name);
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, c.written) << c.name;
  }
}

// Between collections the target is written first: when that write fails the
// source file is left alone, so the item is never missing from both files.
TEST(MoveItem, TargetWriteFailureKeepsTheSourceFile) {
  TempFolder dir;
  DataPaths paths = data_paths_for(dir.path());
  create_data_folders(paths);
  AppData data;
  data.collections.push_back(collection_of("A", {named_request("r1")}));
  data.collections.push_back(collection_of("B"));
  // A's file exists before the server starts, so after the move the test can see whether it was
  // left untouched.
  ASSERT_TRUE(save_collection(paths.collections_dir, data.collections[0]));
  // A folder where B's file would go: renaming a file over it fails.
  std::filesystem::create_directories(paths.collections_dir / (make_file_id("B", data.collections[1].id) + ".json"));
  EditTestServer server(dir.path(), data);
  Json out = server.post("/rpc/collection/move-item",
                         Json{{"item_type", "request"},
                              {"source_collection_id", id_text(data.collections[0].id)},
                              {"request_id", id_text(data.collections[0].requests[0].id)},
                              {"target_collection_id", id_text(data.collections[1].id)}})
                 .json();
  // The move still succeeds in memory; only the save is reported, through save_error.
  EXPECT_EQ(out["ok"], true);
  EXPECT_TRUE(out["save_error"].is_string());
  // In memory r1 is already in B, even though B's file could not be written.
  EXPECT_EQ(test::request_names(out["collections"], data.collections[1].id), std::vector<std::string>{"r1"});
  auto on_disk = test::collections_on_disk(paths.collections_dir);
  // Only A's file exists, and it still holds r1, so r1 is still in one file.
  ASSERT_EQ(on_disk.size(), 1u);
  EXPECT_EQ(on_disk[0].name, "A");
  ASSERT_EQ(on_disk[0].requests.size(), 1u);
  EXPECT_EQ(on_disk[0].requests[0].name, "r1");
}

// After such a move, nothing written since leaves the moved request in no
// file: every edit of the source is kept as not written until the target is
// (its reply says so), and so is the source's own failed write. Read from disk
// as a start-up would, without the exit's last try.
TEST(MoveItem, EditsOfTheSourceWaitForTheTarget) {
  struct Case {
    const char* name;
    std::string path;
    // Builds the body for one edit of A, given A's id and the id of r2, the request that stays in
    // A.
    std::function<Json(const Uuid& source, const Uuid& other_request)> body;
  };
  const Case cases[] = {
      {"rename it", "/rpc/collection/rename",
       [](const Uuid& a, const Uuid&) { return Json{{"id", id_text(a)}, {"name", "A renamed"}}; }},
      {"save another request into it", "/rpc/collection/save-request",
       [](const Uuid& a, const Uuid&) {
         return Json{{"collection_id", id_text(a)}, {"request", api_request_to_json_value(named_request("new"))}};
       }},
      {"create a folder in it", "/rpc/collection/create-folder",
       [](const Uuid& a, const Uuid&) { return Json{{"collection_id", id_text(a)}, {"name", "f"}}; }},
      {"rename another request", "/rpc/collection/rename-request",
       [](const Uuid& a, const Uuid& r2) {
         return Json{{"collection_id", id_text(a)}, {"request_id", id_text(r2)}, {"new_name", "r2b"}};
       }},
      {"delete another request", "/rpc/collection/delete-request",
       [](const Uuid& a, const Uuid& r2) { return Json{{"collection_id", id_text(a)}, {"request_id", id_text(r2)}}; }},
      {"duplicate another request", "/rpc/collection/duplicate-request",
       [](const Uuid& a, const Uuid& r2) { return Json{{"collection_id", id_text(a)}, {"request_id", id_text(r2)}}; }},
      {"delete it", "/rpc/collection/delete", [](const Uuid& a, const Uuid&) { return Json{{"id", id_text(a)}}; }},
  };
  // Where "r1" is on disk, as a start-up would load it.
  const auto files_holding_r1 = [](const DataPaths& paths) {
    std::vector<std::string> names;
    for (const auto& col : test::collections_on_disk(paths.collections_dir))
      for (const auto& r : col.requests)
        if (r.name == "r1") names.push_back(col.name);
    return names;
  };
  for (const auto& c : cases) {
    // Each edit is run twice: once with A writable, and once after A's own write has also failed.
    for (bool own_write_fails_too : {false, true}) {
      const std::string name = std::string(c.name) + (own_write_fails_too ? ", its own write failing too" : "");
      TempFolder dir;
      DataPaths paths = data_paths_for(dir.path());
      create_data_folders(paths);
      AppData data;
      data.collections.push_back(collection_of("A", {named_request("r1"), named_request("r2")}));
      data.collections.push_back(collection_of("B"));
      const Uuid a = data.collections[0].id;
      const Uuid b = data.collections[1].id;
      ASSERT_TRUE(save_collection(paths.collections_dir, data.collections[0]));
      const std::filesystem::path b_file = paths.collections_dir / (make_file_id("B", b) + ".json");
      const std::filesystem::path a_file = paths.collections_dir / (make_file_id("A", a) + ".json");
      // A directory inside B's file path makes that path a directory, so every write of B fails
      // until it is removed.
      std::filesystem::create_directories(b_file / "in-the-way");
      EditTestServer server(dir.path(), data);
      Json moved = server.post("/rpc/collection/move-item",
                               Json{{"item_type", "request"},
                                    {"source_collection_id", id_text(a)},
                                    {"request_id", id_text(data.collections[0].requests[0].id)},
                                    {"target_collection_id", id_text(b)}})
                       .json();
      // Both collections are pending after the move; the second entry is A, waiting for B by name.
      ASSERT_EQ(moved["unwritten"]["count"], 2) << name;
      EXPECT_EQ(moved["unwritten"]["items"][1]["waits_for"], "B") << name;

      if (own_write_fails_too) {
        // A's own file cannot be written either (a folder where its next file
        // goes), then it can be while B's still cannot.
        std::filesystem::remove(a_file);
        std::filesystem::create_directories(a_file / "in-the-way");
        EXPECT_TRUE(server.post("/rpc/collection/rename", Json{{"id", id_text(a)}, {"name", "A"}})
                        .json()
                        .contains("save_error"))
            << name;
        std::filesystem::remove_all(a_file);
        save_collection(paths.collections_dir, data.collections[0]);  // A as it was on disk
      }
      // Each edit of A must keep A unwritten, since writing A before B would drop r1 from every
      // file.
      Json out = server.post(c.path, c.body(a, data.collections[0].requests[1].id)).json();
      EXPECT_TRUE(out.contains("save_error")) << name << ": " << out.dump();
      // The count stays at 2 even when A is deleted, so the deletion is held back too.
      EXPECT_EQ(out["unwritten"]["count"], 2) << name;
      EXPECT_EQ(files_holding_r1(paths), std::vector<std::string>{"A"}) << name;
      // A retry of everything unwritten while B is still blocked must also leave A's file alone.
      server.state().with_data([&](AppData& held) { write_unwritten(paths, held); });
      EXPECT_EQ(files_holding_r1(paths), std::vector<std::string>{"A"}) << name;

      // Once B can be written, both are, in that order.
      std::filesystem::remove_all(b_file);
      server.state().with_data([&](AppData& held) { write_unwritten(paths, held); });
      EXPECT_EQ(server.get("/rpc/unwritten").json()["count"], 0) << name;
      // r1 is now only in B's file, whether A's file was rewritten without it or removed by the
      // delete case.
      EXPECT_EQ(files_holding_r1(paths), std::vector<std::string>{"B"}) << name;
    }
  }
}

// Calls move_collection_item directly, without a server. Its result lists the collections touched,
// with the target first and the source last.
TEST(MoveItem, TouchedCollectionsTargetFirst) {
  struct Case {
    const char* name;
    std::string item_type;
    bool same_collection;
    std::size_t touched;
    bool target_first;
  };
  const Case cases[] = {
      {"request across", "request", false, 2, true},
      {"folder across", "folder", false, 2, true},
      {"request within", "request", true, 1, true},
      {"folder within", "folder", true, 1, true},
  };
  for (const auto& c : cases) {
    std::vector<Collection> collections{collection_of("A", {named_request("r", {"f"})}, {{"f"}}),
                                        collection_of("B", {}, {{"g"}})};
    // Both request_id and folder_path are set; item_type decides which one the move uses.
    MoveCollectionItemRpc move;
    move.item_type = c.item_type;
    move.source_collection_id = collections[0].id;
    move.request_id = collections[0].requests[0].id;
    move.folder_path = {"f"};
    move.target_collection_id = c.same_collection ? collections[0].id : collections[1].id;
    move.target_folder_path = {"g"};
    auto touched = move_collection_item(collections, move);
    ASSERT_TRUE(touched) << c.name;
    // A move within one collection touches one entry, so its front and back are the same id, and
    // that one id is both target and source.
    ASSERT_EQ(touched->size(), c.touched) << c.name;
    EXPECT_EQ(touched->front(), move.target_collection_id) << c.name;
    EXPECT_EQ(touched->back(), move.source_collection_id) << c.name;
  }
}


// ---- folder depth -----------------------------------------------------------

FolderPath levels(std::size_t count, const std::string& prefix = "d") {
  FolderPath path;
  for (std::size_t i = 0; i < count; ++i) path.push_back(prefix + std::to_string(i));
  return path;
}

// A FolderPath as a JSON array of its names, in order.
Json path_json(const FolderPath& path) {
  Json out = Json::array();
  for (const auto& name : path) out.push_back(name);
  return out;
}

TEST(FolderDepth, EveryWayInRefusesAPathPastTheBound) {
  // `full` is declared as a folder of the collection, so it is the deepest path that exists at the
  // start.
  const FolderPath full = levels(kMaxFolderDepth);
  const FolderPath one_short = levels(kMaxFolderDepth - 1);
  ApiRequest at_root = named_request("root");
  ApiRequest deep_new = named_request("new", levels(kMaxFolderDepth + 1));
  // Joins bound+1 level names with " / " and ends in "leaf", so read as a legacy path the name has
  // one level too many.
  std::string legacy_name;
  for (const auto& name : levels(kMaxFolderDepth + 1)) legacy_name += name + " / ";
  legacy_name += "leaf";
  struct Case {
    const char* name;
    const char* path;
    Json body;  // collection ids added
    bool refused;
  };
  // The depth checks cover the whole subtree: moving "top" under one_short puts "top" at the bound
  // and "sub" past it, so it is refused. Moving "top/sub" alone ends exactly at the bound, and a
  // copy of the deepest folder stays at its depth, so both are accepted.
  const Case cases[] = {
      {"create inside the deepest folder", "/rpc/collection/create-folder",
       {{"parent_path", path_json(full)}, {"name", "x"}}, true},
      {"create two levels where one fits", "/rpc/collection/create-folder",
       {{"parent_path", path_json(one_short)}, {"name", "x / y"}}, true},
      {"create at the bound", "/rpc/collection/create-folder",
       {{"parent_path", path_json(one_short)}, {"name", "x"}}, false},
      {"move a folder with a subfolder to the last level", "/rpc/collection/move-item",
       {{"item_type", "folder"}, {"folder_path", {"top"}}, {"target_folder_path", path_json(one_short)}}, true},
      {"move a folder without subfolders to the last level", "/rpc/collection/move-item",
       {{"item_type", "folder"}, {"folder_path", {"top", "sub"}}, {"target_folder_path", path_json(one_short)}},
       false},
      {"move a request below the deepest folder", "/rpc/collection/move-item",
       {{"item_type", "request"},
        {"request_id", id_text(at_root.id)},
        {"target_folder_path", path_json(levels(kMaxFolderDepth + 1))}},
       true},
      {"save a request below the deepest folder", "/rpc/collection/save-request",
       {{"request", api_request_to_json_value(deep_new)}}, true},
      {"rename a request at the root to a name of too many folders", "/rpc/collection/rename-request",
       {{"request_id", id_text(at_root.id)}, {"new_name", legacy_name}}, true},
      {"duplicate a path of 40 folders", "/rpc/collection/duplicate-folder",
       {{"folder_path", path_json(levels(40))}}, true},
      {"duplicate a path one past the bound", "/rpc/collection/duplicate-folder",
       {{"folder_path", path_json(levels(kMaxFolderDepth + 1))}}, true},
      {"duplicate the deepest folder", "/rpc/collection/duplicate-folder", {{"folder_path", path_json(full)}},
       false},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    AppData data;
    data.collections.push_back(
        collection_of("C", {at_root, named_request("in top", {"top", "sub"})}, {full, {"top"}, {"top", "sub"}}));
    const std::string id = id_text(data.collections[0].id);
    EditTestServer server(dir.path(), data);
    Json body = c.body;
    // move-item names its collection as source and target; every other route takes collection_id.
    if (std::string(c.path) == "/rpc/collection/move-item") {
      body["source_collection_id"] = id;
      body["target_collection_id"] = id;
    } else {
      body["collection_id"] = id;
    }
    Json out = server.post(c.path, body).json();
    // Accepted calls are checked only for ok; their trees are covered by the tests above.
    if (!c.refused) {
      EXPECT_EQ(out["ok"], true) << c.name;
      continue;
    }
    EXPECT_EQ(out["ok"], false) << c.name;
    EXPECT_EQ(out["error"], "Folder lồng quá sâu: tối đa 32 cấp.") << c.name;
    // A refused call leaves memory unchanged and writes no file.
    EXPECT_EQ(server.data().collections, data.collections) << c.name;
    EXPECT_TRUE(test::json_files(server.paths().collections_dir).empty()) << c.name;
  }
}

// A request 1000 levels deep is loaded and kept as it is, but neither export format accepts it.
TEST(FolderDepth, AFileFromBeforeTheBoundIsKeptButNotExported) {
  TempFolder dir;
  AppData data;
  data.collections.push_back(collection_of("Old", {named_request("r", levels(1000))}));
  EditTestServer server(dir.path(), data);
  for (const char* format : {"postman", "sorvel"}) {
    Json out = server.post("/rpc/export/collection", {{"collection_id", id_text(data.collections[0].id)},
                                                      {"format", format}})
                   .json();
    EXPECT_EQ(out["ok"], false) << format;
    EXPECT_EQ(out["error"], "Folder lồng quá sâu: tối đa 32 cấp.") << format;
  }
  EXPECT_EQ(server.data().collections, data.collections);
  // Nor is a copy of a folder holding it made.
  for (std::size_t depth : {std::size_t{1}, kMaxFolderDepth}) {
    Json copy = server.post("/rpc/collection/duplicate-folder", {{"collection_id", id_text(data.collections[0].id)},
                                                                 {"folder_path", path_json(levels(depth))}})
                    .json();
    EXPECT_EQ(copy["ok"], false) << depth;
    EXPECT_EQ(copy["error"], "Folder lồng quá sâu: tối đa 32 cấp.") << depth;
  }
  EXPECT_EQ(server.data().collections, data.collections);
  // Moved up within the bound, the same request exports.
  Json moved = server.post("/rpc/collection/move-item", {{"item_type", "request"},
                                                           {"source_collection_id", id_text(data.collections[0].id)},
                                                           {"request_id", id_text(data.collections[0].requests[0].id)},
                                                           {"target_collection_id", id_text(data.collections[0].id)},
                                                           {"target_folder_path", {"up"}}})
                   .json();
  ASSERT_EQ(moved["ok"], true);
  Json out = server.post("/rpc/export/collection", {{"collection_id", id_text(data.collections[0].id)},
                                                    {"format", "postman"}})
                 .json();
  EXPECT_EQ(out["ok"], true);
}

}  // namespace
}  // namespace sorvel
