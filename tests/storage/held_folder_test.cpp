// A data folder held by its lock is where every save goes: renamed, the
// saves follow it; replaced by another folder or removed, nothing lands in
// whatever its path names now (another process's folder), and a removed
// one's saves fail.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "model/records.hpp"
#include "storage/data_paths.hpp"
#include "storage/file_store.hpp"
#include "storage/folder_lock.hpp"
#include "storage/loader.hpp"
#include "storage/storage_test_util.hpp"

namespace sorvel {
namespace {

using namespace testing_storage;
using namespace std::chrono_literals;

// Gives the collection a fresh random id and the given name; every other field keeps its default,
// so a save writes a minimal record.
Collection collection_named(std::string name) {
  Collection c;
  c.id = new_uuid_v4();
  c.name = std::move(name);
  return c;
}

// Joins the bytes of every regular file under `dir`, in the iterator's order. The error code
// swallows a missing `dir`, so a path with nothing at it yields "", which the "renamed" case
// relies on.
std::string all_text_under(const fs::path& dir) {
  std::string text;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(dir, ec))
    if (entry.is_regular_file()) text += read_file(entry.path());
  return text;
}

// Each case moves or deletes the locked folder after the lock is held and a first save is made. It
// then checks that the later saves and a delete reach only the folder the lock's descriptor names,
// never whatever the old path names now.
TEST(HeldDataFolder, SavesGoOnlyToTheLockedFolder) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& data, const fs::path& moved)> change;
    // True when the held folder survives under `moved`, so every later save must succeed; false
    // when it was deleted, so every later save must fail.
    bool still_there;  // the locked folder, now at `moved`
  };
  const Case cases[] = {
      {"renamed", [](const fs::path& data, const fs::path& moved) { fs::rename(data, moved); }, true},
      {"replaced",
       [](const fs::path& data, const fs::path& moved) {
         // The held folder moves aside and a new empty folder takes its old path, standing for
         // another process's folder there.
         fs::rename(data, moved);
         fs::create_directory(data);
       },
       true},
      {"removed",
       [](const fs::path& data, const fs::path&) {
         // The held folder itself is deleted. The descriptor then names a removed directory where
         // nothing can be created, and the fresh folder at the path must stay empty.
         fs::remove_all(data);
         fs::create_directory(data);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    // Both paths sit in one temporary folder, so the rename stays on one file system.
    const fs::path data = tmp / "data", moved = tmp / "data.old";
    DataPaths paths = data_paths_for(data);
    create_data_folders(paths);
    auto lock = lock_data_folder(data, 0ms);
    ASSERT_TRUE(lock && lock->held());
    // From here the saves use the paths' `*_at()` forms tied to the lock's folder descriptor
    // rather than names under `data`, which is how they follow the folder after a rename.
    hold_data_folder(paths, lock->folder_fd());
    AppData loaded = load_app_data(paths);  // seeds the demo data into the held folder
    ASSERT_FALSE(loaded.collections.empty());
    Collection renamed = collection_named("Before");
    // Saved under "Before" so that the later rename to "Renamed after" must replace this file; the
    // check below finds no "Before" left.
    ASSERT_TRUE(save_collection(paths.collections_at(), renamed));

    c.change(data, moved);

    Collection added = collection_named("Added after");
    renamed.name = "Renamed after";
    Environment env = new_environment("Env after");
    HistoryEntry entry;
    entry.id = new_uuid_v4();
    entry.request = new_api_request();
    entry.request.url = "https://after.test/";
    WorkspacePrefs prefs;
    prefs.active_env_id = env.id;
    // All five saves run against the changed folder before anything is checked. The collection
    // saves cover both a new record and a renamed one that already has a file.
    const std::expected<void, std::string> saves[] = {
        save_collection(paths.collections_at(), added),
        save_collection(paths.collections_at(), renamed),
        save_environment(paths.environments_at(), env),
        save_history(paths.history_at(), {entry}),
        save_workspace(paths, prefs),
    };
    // A failure's text is printed only when there is one, since `error()` on a success is not to
    // be read.
    for (const auto& saved : saves) EXPECT_EQ(saved.has_value(), c.still_there) << (saved ? "" : saved.error());
    if (!c.still_there) {
      // In the removed case the first save fails making the collections folder, yet the message
      // still names the old path under `data`. The history save fails on its own write. Both texts
      // are compared whole, errno text included.
      EXPECT_EQ(saves[0].error(),
                "Không thể tạo thư mục " + (data / "collections").string() + ": No such file or directory (os error 2)");
      EXPECT_EQ(saves[3].error(), "Lỗi ghi history: No such file or directory (os error 2)");
    }
    // The demo collection's delete must report success in all three cases, including the removed
    // one.
    EXPECT_TRUE(delete_collection_file(paths.collections_at(), loaded.collections[0]));

    // Nothing of this process at the path: another one may own what is there.
    EXPECT_EQ(fs::exists(data), c.name != std::string("renamed"));
    // In the renamed case nothing stands at `data`, so this reads ""; in the other two the new
    // folder must be empty.
    EXPECT_EQ(all_text_under(data), "");
    if (!c.still_there) continue;
    // What remains is checked only when the held folder still exists, now at `moved`.
    const std::string kept = all_text_under(moved);
    const std::string wanted[] = {"\"Added after\"", "\"Renamed after\"", "\"Env after\"", "https://after.test/",
                                  "\"active_env_id\": \"" + to_string(env.id) + "\""};
    for (const std::string& text : wanted) EXPECT_NE(kept.find(text), std::string::npos) << text;
    EXPECT_EQ(kept.find("\"Before\""), std::string::npos) << "the file under the old name stayed";
    // The demo collection deleted above has no file left under its stem in the moved folder.
    EXPECT_FALSE(fs::exists(moved / "collections" / (*loaded.collections[0].file_stem + ".json")));
    // The history written through the held descriptor is owner-only, mode 0600.
    EXPECT_EQ(mode_of(moved / "history.json"), 0600u);
  }
}

}  // namespace
}  // namespace sorvel
