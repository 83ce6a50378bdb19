// The not-written set: a held record whose write fails is kept with the
// reason and written again, from what memory holds then, once it can be.
// Writes fail for real: a folder stands where the file goes.
#include "storage/record_writes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "storage/file_store.hpp"
#include "storage/storage_test_util.hpp"

namespace sorvel {
namespace {

using testing_storage::read_file;
using testing_storage::TempDir;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

struct Fixture {
  TempDir dir;
  DataPaths paths = data_paths_for(dir.path());
  AppData data;
  Fixture() {
    create_data_folders(paths);
    data.collections.push_back(new_collection("Shop"));
    data.environments.push_back(new_environment("Dev"));
    data.environments[0].variables = {EnvVar{true, "token", "old", false}};
    data.history.resize(1);
    data.history[0].id = new_uuid_v4();
  }
  fs::path collection_file() const {
    return paths.collections_dir / (make_file_id("Shop", data.collections[0].id) + ".json");
  }
  fs::path environment_file() const {
    return paths.environments_dir / (make_file_id("Dev", data.environments[0].id) + ".json");
  }
};

// Where a kind of record is written, a change to it in memory, its write, and
// what its file must then hold.
struct Kind {
  const char* name;
  std::function<fs::path(const Fixture&)> file;
  std::function<void(Fixture&)> change;
  std::function<WriteResult(Fixture&)> write;
  std::function<bool(const std::string&)> holds_change;
};

const Kind kinds[] = {
    {"collection", [](const Fixture& f) { return f.collection_file(); },
     [](Fixture& f) { f.data.collections[0].description = "changed"; },
     [](Fixture& f) { return store_collection(f.paths, f.data.unwritten, f.data.collections[0]); },
     [](const std::string& text) { return Json::parse(text)["description"] == "changed"; }},
    {"environment", [](const Fixture& f) { return f.environment_file(); },
     [](Fixture& f) { f.data.environments[0].variables[0].value = "captured"; },
     [](Fixture& f) { return store_environment(f.paths, f.data.unwritten, f.data.environments[0]); },
     [](const std::string& text) { return Json::parse(text)["variables"][0]["value"] == "captured"; }},
    {"history", [](const Fixture& f) { return f.paths.history_file; },
     [](Fixture& f) { f.data.history.clear(); },
     [](Fixture& f) { return store_history(f.paths, f.data); },
     [](const std::string& text) { return Json::parse(text).empty(); }},
    {"history texts", [](const Fixture& f) { return f.paths.history_file; },
     [](Fixture& f) {
       f.data.history.clear();
       f.data.history_texts.sync(f.data.history);
     },
     [](Fixture& f) { return store_history_texts(f.paths, f.data); },
     [](const std::string& text) { return Json::parse(text).empty(); }},
    {"workspace", [](const Fixture& f) { return f.paths.workspace_file; },
     [](Fixture& f) { f.data.prefs.active_tab_idx = 7; },
     [](Fixture& f) { return store_workspace(f.paths, f.data.unwritten, f.data.prefs); },
     [](const std::string& text) { return Json::parse(text)["active_tab_idx"] == 7; }},
};

TEST(UnwrittenRecords, AFailedWriteIsKeptAndWrittenAgainFromWhatMemoryHoldsThen) {
  for (const Kind& kind : kinds) {
    Fixture f;
    fs::create_directories(kind.file(f) / "in-the-way");
    kind.change(f);
    WriteResult failed = kind.write(f);
    ASSERT_FALSE(failed) << kind.name;
    ASSERT_EQ(f.data.unwritten.size(), 1u) << kind.name;
    EXPECT_EQ(f.data.unwritten.summary().reason, failed.error()) << kind.name;

    // Still in the way: kept, once.
    write_unwritten(f.paths, f.data);
    EXPECT_EQ(f.data.unwritten.size(), 1u) << kind.name;

    fs::remove_all(kind.file(f));
    write_unwritten(f.paths, f.data);
    EXPECT_TRUE(f.data.unwritten.empty()) << kind.name;
    ASSERT_TRUE(fs::is_regular_file(kind.file(f))) << kind.name;
    EXPECT_TRUE(kind.holds_change(read_file(kind.file(f)))) << kind.name << ": " << read_file(kind.file(f));
  }
}

TEST(UnwrittenRecords, AWriteThatSucceedsLaterTakesTheRecordOut) {
  Fixture f;
  fs::create_directories(f.environment_file() / "in-the-way");
  ASSERT_FALSE(store_environment(f.paths, f.data.unwritten, f.data.environments[0]));
  // Another record's write takes out only its own.
  ASSERT_TRUE(store_workspace(f.paths, f.data.unwritten, f.data.prefs));
  ASSERT_EQ(f.data.unwritten.size(), 1u);
  fs::remove_all(f.environment_file());
  ASSERT_TRUE(store_environment(f.paths, f.data.unwritten, f.data.environments[0]));
  EXPECT_TRUE(f.data.unwritten.empty());
}

TEST(UnwrittenRecords, AFileThatCouldNotBeRemovedIsRemovedLater) {
  Fixture f;
  ASSERT_TRUE(store_environment(f.paths, f.data.unwritten, f.data.environments[0]));
  const fs::path file = f.environment_file();
  // A folder with something in it cannot be unlinked as a file.
  fs::remove(file);
  fs::create_directories(file / "in-the-way");
  const Environment removed = f.data.environments[0];
  f.data.environments.clear();
  ASSERT_FALSE(remove_environment_file(f.paths, f.data.unwritten, removed));
  ASSERT_EQ(f.data.unwritten.size(), 1u);

  fs::remove(file / "in-the-way");  // an empty folder now: unlinking it still fails
  write_unwritten(f.paths, f.data);
  EXPECT_EQ(f.data.unwritten.size(), 1u);
  fs::remove(file);
  testing_storage::write_file(file, "{}");  // the stale file the removal must take
  write_unwritten(f.paths, f.data);
  EXPECT_TRUE(f.data.unwritten.empty());
  EXPECT_FALSE(fs::exists(file));
}

TEST(UnwrittenRecords, ACollectionThatWaitsForAnotherIsWrittenOnlyAfterIt) {
  Fixture f;
  f.data.collections.push_back(new_collection("Other"));
  Collection& target = f.data.collections[0];
  Collection& source = f.data.collections[1];
  const fs::path target_file = f.collection_file();
  const fs::path source_file = f.paths.collections_dir / (make_file_id("Other", source.id) + ".json");
  fs::create_directories(target_file / "in-the-way");
  ASSERT_FALSE(store_collection(f.paths, f.data.unwritten, target));
  wait_for_collection(f.data.unwritten, source.id, target.id);
  ASSERT_EQ(f.data.unwritten.size(), 2u);
  EXPECT_EQ(f.data.unwritten.summary().reason, f.data.unwritten.records()[0].reason);

  write_unwritten(f.paths, f.data);
  EXPECT_EQ(f.data.unwritten.size(), 2u);
  EXPECT_FALSE(fs::exists(source_file)) << "the source went before its target";

  fs::remove_all(target_file);
  write_unwritten(f.paths, f.data);
  EXPECT_TRUE(f.data.unwritten.empty());
  EXPECT_TRUE(fs::is_regular_file(target_file));
  EXPECT_TRUE(fs::is_regular_file(source_file));
}

}  // namespace
}  // namespace sorvel
