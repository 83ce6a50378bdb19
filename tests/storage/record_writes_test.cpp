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

// Each test gets a fresh temporary folder with the data folders made. Memory holds one collection
// "Shop", one environment "Dev" with one variable, and one history entry with an id. Nothing is
// written to disk here, so each test decides which files exist.
struct Fixture {
  TempDir dir;
  DataPaths paths = data_paths_for(dir.path());
  AppData data;
  Fixture() {
    create_data_folders(paths);
    data.collections.push_back(new_collection("Shop"));
    data.environments.push_back(new_environment("Dev"));
    data.environments[0].variables = {EnvVar{true, "token", "old", false}};
    // History starts with one entry so that clearing it, the history kinds' change, leaves a file
    // whose JSON is empty and so differs from what memory first held.
    data.history.resize(1);
    data.history[0].id = new_uuid_v4();
  }
  // The path is built the way the store names files: make_file_id of name and id, plus ".json". A
  // renamed collection would need a new path.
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
  // The path the kind's record is written to, used both to block the write and to read the result
  // back.
  std::function<fs::path(const Fixture&)> file;
  std::function<void(Fixture&)> change;
  std::function<WriteResult(Fixture&)> write;
  // Parses the file's text and checks that the change made before the failed write reached it.
  std::function<bool(const std::string&)> holds_change;
};

// Collection, environment and workspace stores take the unwritten set directly; the two history
// stores take the whole AppData. Both history kinds are checked at history_file.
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
       // history_texts is synced to the emptied history so that store_history_texts has the change
       // to write.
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
    // A fresh fixture per kind, so records from one kind never reach the next.
    Fixture f;
    // A folder holding an entry, placed at the file's path, makes the write fail with the system's
    // own error.
    fs::create_directories(kind.file(f) / "in-the-way");
    kind.change(f);
    // The write goes ahead with memory already changed. The retry later must write that same
    // content, read from memory at retry time.
    WriteResult failed = kind.write(f);
    // WriteResult is false on failure, and error() gives the reason. The set then holds one
    // record, and its summary reason is that same text.
    ASSERT_FALSE(failed) << kind.name;
    ASSERT_EQ(f.data.unwritten.size(), 1u) << kind.name;
    EXPECT_EQ(f.data.unwritten.summary().reason, failed.error()) << kind.name;

    // Still in the way: kept, once.
    write_unwritten(f.paths, f.data);
    // A retry that fails again keeps the record without adding a second copy.
    EXPECT_EQ(f.data.unwritten.size(), 1u) << kind.name;

    // With the folder gone, the next retry can write the file.
    fs::remove_all(kind.file(f));
    write_unwritten(f.paths, f.data);
    EXPECT_TRUE(f.data.unwritten.empty()) << kind.name;
    ASSERT_TRUE(fs::is_regular_file(kind.file(f))) << kind.name;
    // On failure the message also shows the file's text.
    EXPECT_TRUE(kind.holds_change(read_file(kind.file(f)))) << kind.name << ": " << read_file(kind.file(f));
  }
}

TEST(UnwrittenRecords, AWriteThatSucceedsLaterTakesTheRecordOut) {
  Fixture f;
  fs::create_directories(f.environment_file() / "in-the-way");
  // A blocked environment write leaves one record.
  ASSERT_FALSE(store_environment(f.paths, f.data.unwritten, f.data.environments[0]));
  // Another record's write takes out only its own.
  ASSERT_TRUE(store_workspace(f.paths, f.data.unwritten, f.data.prefs));
  // The workspace write succeeded, yet the environment's record is still the only one.
  ASSERT_EQ(f.data.unwritten.size(), 1u);
  fs::remove_all(f.environment_file());
  // A direct store that now succeeds takes the record out on its own, with no write_unwritten
  // call.
  ASSERT_TRUE(store_environment(f.paths, f.data.unwritten, f.data.environments[0]));
  EXPECT_TRUE(f.data.unwritten.empty());
}

TEST(UnwrittenRecords, AFileThatCouldNotBeRemovedIsRemovedLater) {
  Fixture f;
  // Written once first, so there is an environment file for the removal to take.
  ASSERT_TRUE(store_environment(f.paths, f.data.unwritten, f.data.environments[0]));
  const fs::path file = f.environment_file();
  // A folder with something in it cannot be unlinked as a file.
  fs::remove(file);
  fs::create_directories(file / "in-the-way");
  // Copied before clearing, since the removal needs the record itself.
  const Environment removed = f.data.environments[0];
  f.data.environments.clear();
  // A failed removal is kept in the set just like a failed write.
  ASSERT_FALSE(remove_environment_file(f.paths, f.data.unwritten, removed));
  ASSERT_EQ(f.data.unwritten.size(), 1u);

  fs::remove(file / "in-the-way");  // an empty folder now: unlinking it still fails
  write_unwritten(f.paths, f.data);
  EXPECT_EQ(f.data.unwritten.size(), 1u);
  fs::remove(file);
  // A regular file stands at the path again, so the retry's removal succeeds; afterwards the set
  // is empty and the path is gone.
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
  // Marks the source as waiting for the target's id. That adds a record for the source, so the set
  // holds two, and the summary reason is still the first record's, the target's.
  wait_for_collection(f.data.unwritten, source, target.id);
  ASSERT_EQ(f.data.unwritten.size(), 2u);
  EXPECT_EQ(f.data.unwritten.summary().reason, f.data.unwritten.records()[0].reason);

  write_unwritten(f.paths, f.data);
  EXPECT_EQ(f.data.unwritten.size(), 2u);
  // While the target stays blocked, the retry does not create the source's file either.
  EXPECT_FALSE(fs::exists(source_file)) << "the source went before its target";

  fs::remove_all(target_file);
  write_unwritten(f.paths, f.data);
  EXPECT_TRUE(f.data.unwritten.empty());
  // One retry writes the target and then the source it unblocked.
  EXPECT_TRUE(fs::is_regular_file(target_file));
  EXPECT_TRUE(fs::is_regular_file(source_file));
}

// A source that waits for its target is written by no path before it: a
// direct write of it, its removal, and its own write failing meanwhile all
// keep the file it had, which alone holds what the move took from it.
TEST(UnwrittenRecords, AWaitingCollectionIsWrittenByNoPathBeforeItsTarget) {
  struct Case {
    const char* name;
    std::function<WriteResult(Fixture&, Collection&)> edit;  // of the source
  };
  // A plain edit, a rename (which would change the file name) and a deletion, each applied to the
  // waiting source.
  const Case cases[] = {
      {"written", [](Fixture& f, Collection& source) {
         source.description = "edited";
         return store_collection(f.paths, f.data.unwritten, source);
       }},
      {"renamed",
       [](Fixture& f, Collection& source) {
         source.name = "Renamed";
         return store_collection(f.paths, f.data.unwritten, source);
       }},
      {"deleted",
       [](Fixture& f, Collection& source) {
         const Collection removed = source;
         f.data.collections.pop_back();
         return remove_collection_file(f.paths, f.data.unwritten, removed);
       }},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.data.collections.push_back(new_collection("Other"));
    Collection& target = f.data.collections[0];
    Collection& source = f.data.collections[1];
    // The source is stored first with a marker description, so later checks can show its file was
    // never overwritten.
    source.description = "on disk";
    ASSERT_TRUE(store_collection(f.paths, f.data.unwritten, source));
    const fs::path source_file = f.paths.collections_dir / (make_file_id("Other", source.id) + ".json");
    const fs::path target_file = f.collection_file();
    fs::create_directories(target_file / "in-the-way");
    ASSERT_FALSE(store_collection(f.paths, f.data.unwritten, target));
    wait_for_collection(f.data.unwritten, source, target.id);

    WriteResult edited = c.edit(f, source);
    // Each edit fails at once, and its error is the target's reason taken from records()[0].
    ASSERT_FALSE(edited) << c.name;
    EXPECT_EQ(edited.error(), f.data.unwritten.records()[0].reason) << c.name;
    EXPECT_EQ(Json::parse(read_file(source_file))["description"], "on disk") << c.name;
    ASSERT_EQ(f.data.unwritten.size(), 2u) << c.name;
    const UnwrittenSummary summary = f.data.unwritten.summary();
    // items[1] is the source. It names its target by name ("Shop"), and its cause is the target's
    // system error.
    EXPECT_EQ(summary.items[1].waits_for, std::optional<std::string>("Shop")) << c.name;
    EXPECT_EQ(summary.items[1].cause, "Is a directory (os error 21)") << c.name;

    // The retry keeps to the order too, until the target is written.
    write_unwritten(f.paths, f.data);
    // The retry, with the target still blocked, also leaves the source's file as it was.
    EXPECT_EQ(Json::parse(read_file(source_file))["description"], "on disk") << c.name;
    fs::remove_all(target_file);
    write_unwritten(f.paths, f.data);
    EXPECT_TRUE(f.data.unwritten.empty()) << c.name;
    EXPECT_TRUE(fs::is_regular_file(target_file)) << c.name;
  }
}

TEST(UnwrittenRecords, AFailedWriteOfAWaitingCollectionKeepsItsWait) {
  Fixture f;
  f.data.collections.push_back(new_collection("Other"));
  Collection& target = f.data.collections[0];
  Collection& source = f.data.collections[1];
  const fs::path target_file = f.collection_file();
  fs::create_directories(target_file / "in-the-way");
  ASSERT_FALSE(store_collection(f.paths, f.data.unwritten, target));
  wait_for_collection(f.data.unwritten, source, target.id);
  // The source's own write fails as well (a record of the same file and id
  // that names no wait), then its file could be written but not the target's.
  f.data.unwritten.failed(UnwrittenRecord{RecordFile::collection, source.id, std::nullopt, "full", std::nullopt, ""});
  write_unwritten(f.paths, f.data);
  EXPECT_FALSE(fs::exists(f.paths.collections_dir / (make_file_id("Other", source.id) + ".json")));
  // The source is still recorded as waiting for the target's record.
  EXPECT_EQ(f.data.unwritten.waited_by(source.id), f.data.unwritten.find(RecordFile::collection, target.id));
  EXPECT_EQ(f.data.unwritten.summary().items[1].name, std::optional<std::string>("Other"));
}

// Items moved both ways between two collections that could not be written:
// neither waits for ever once the files can be written.
TEST(UnwrittenRecords, CollectionsWaitingForEachOtherAreWrittenOnceTheyCanBe) {
  // Both files are blocked, and each collection waits for the other: a cycle of waits.
  Fixture f;
  f.data.collections.push_back(new_collection("Other"));
  Collection& one = f.data.collections[0];
  Collection& two = f.data.collections[1];
  const fs::path one_file = f.collection_file();
  const fs::path two_file = f.paths.collections_dir / (make_file_id("Other", two.id) + ".json");
  fs::create_directories(one_file / "in-the-way");
  fs::create_directories(two_file / "in-the-way");
  ASSERT_FALSE(store_collection(f.paths, f.data.unwritten, one));
  wait_for_collection(f.data.unwritten, two, one.id);
  ASSERT_FALSE(store_collection(f.paths, f.data.unwritten, two));
  wait_for_collection(f.data.unwritten, one, two.id);

  write_unwritten(f.paths, f.data);
  // With both blocked, the retry keeps both records.
  EXPECT_EQ(f.data.unwritten.size(), 2u);
  fs::remove_all(one_file);
  fs::remove_all(two_file);
  write_unwritten(f.paths, f.data);
  // Once both paths are clear, one retry writes both, so the cycle does not block for ever.
  EXPECT_TRUE(f.data.unwritten.empty());
  EXPECT_TRUE(fs::is_regular_file(one_file));
  EXPECT_TRUE(fs::is_regular_file(two_file));
}

// Expected results: the text after the last ": ", even when a path before it holds ": ". Text with
// no ": " comes back whole, and empty text stays empty.
TEST(UnwrittenRecords, TheCauseIsWhatTheSystemSaid) {
  const std::pair<std::string, std::string> cases[] = {
      {"Lỗi ghi file /data/a: b/c.json: No space left on device (os error 28)", "No space left on device (os error 28)"},
      {"Lỗi ghi history: Is a directory (os error 21)", "Is a directory (os error 21)"},
      {"Is a directory (os error 21)", "Is a directory (os error 21)"},
      {"something else", "something else"},
      {"", ""},
  };
  for (const auto& [reason, cause] : cases) EXPECT_EQ(failure_cause(reason), cause) << reason;
}

}  // namespace
}  // namespace sorvel
