// Kills a process that saves data files at random moments, many times over,
// and checks after each kill that the folder still loads whole: every data file
// parses, no id appears twice, no temporary file is left, and every write the
// process had finished is there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "model/record_readers.hpp"
#include "storage/file_store.hpp"
#include "storage/loader.hpp"
#include "storage_test_util.hpp"

namespace sorvel {
namespace {

using testing_storage::TempDir;
namespace fs = std::filesystem;

// Case 1 moves the mover between slots 0 and 1 only, so kCollections must stay at least 2; the
// environment count also sets which environment the workspace points at.
constexpr int kCollections = 3;
constexpr int kEnvironments = 2;
// The one request that travels between collections; any request with this name but another id is
// treated as a leftover copy when a saving process starts.
constexpr const char* kMoverName = "mover";

// What the saving process reports after a save has returned.
enum class Kind : std::uint32_t { collection, environment, history, workspace };
// Sent as raw bytes with one write() of sizeof(Ack) and read back with the same size in the
// parent; both sides come from one fork, so the layout matches, and an Ack is sent only after its
// save has returned success.
struct Ack {
  Kind kind;
  std::uint32_t slot;
  // The counter stored inside the record itself, so the parent can read it back from the loaded
  // files and compare.
  std::uint64_t version;
  std::uint64_t requests;  // collections only
};

// Fixed ids, so that records keep their slot across renames and restarts.
Uuid slot_id(int kind, int slot) {
  Uuid id;
  id.bytes[6] = 0x40;  // version 4
  id.bytes[8] = 0x80;  // variant
  // Bytes 14 and 15 make each (kind, slot) pair distinct: collections use kind 1, environments
  // kind 2.
  id.bytes[14] = static_cast<std::uint8_t>(kind);
  id.bytes[15] = static_cast<std::uint8_t>(slot);
  return id;
}
// Kind 9 keeps this request id apart from every fixed collection and environment id.
Uuid mover_id() { return slot_id(9, 9); }

// Finds a loaded collection's slot by comparing with each fixed id; -1 for a collection the test
// did not create.
int collection_slot(const Collection& c) {
  for (int i = 0; i < kCollections; ++i) {
    if (c.id == slot_id(1, i)) return i;
  }
  return -1;
}
int environment_slot(const Environment& e) {
  for (int i = 0; i < kEnvironments; ++i) {
    if (e.id == slot_id(2, i)) return i;
  }
  return -1;
}

// Parses the decimal digits after the first skip characters, and gives 0 when nothing follows
// them; e.g. number_after("h17", 1) is 17. std::stoull throws on text without leading digits, so
// every versioned field must hold digits after its prefix.
std::uint64_t number_after(std::string_view text, std::size_t skip) {
  return text.size() > skip ? std::stoull(std::string(text.substr(skip))) : 0;
}
// The test seeds description with "0", and bump() rewrites it with each new version.
std::uint64_t collection_version(const Collection& c) { return number_after(c.description, 0); }
std::uint64_t environment_version(const Environment& e) {
  for (const auto& v : e.variables) {
    if (v.key == "version") return number_after(v.value, 0);
  }
  return 0;
}
// Entries are inserted at the front, so the first one carries the newest "h<N>" name; an empty
// history counts as version 0.
std::uint64_t history_version(const std::vector<HistoryEntry>& h) {
  return h.empty() ? 0 : number_after(h.front().request.name, 1);
}
// Same scheme with the single open tab's name "w<N>".
std::uint64_t workspace_version(const WorkspacePrefs& p) {
  return p.open_tabs.empty() ? 0 : number_after(p.open_tabs.front().request.name, 1);
}

// The saving process: from the loaded data, saves one record after another
// until it is killed, reporting each finished save on `acks`.
[[noreturn]] void save_forever(const DataPaths& paths, AppData data, int acks, unsigned seed) {
  // The parent passes a different seed each cycle, derived from the reported test seed, so runs
  // take different action sequences.
  std::mt19937 random(seed);
  // A short or failed write ends the child with code 4, which the parent sees as a stop on its own
  // rather than a SIGKILL and reports as a failure.
  auto ack = [&](Kind kind, int slot, std::uint64_t version, std::uint64_t requests) {
    Ack a{kind, static_cast<std::uint32_t>(slot), version, requests};
    if (::write(acks, &a, sizeof a) != static_cast<ssize_t>(sizeof a)) ::_exit(4);
  };
  // Pointers into data.collections, indexed by slot; the vector is never resized below, so they
  // stay valid for the whole run.
  std::array<Collection*, kCollections> collections{};
  for (auto& c : data.collections) {
    if (collection_slot(c) >= 0) collections[collection_slot(c)] = &c;
  }
  std::array<Environment*, kEnvironments> environments{};
  for (auto& e : data.environments) {
    if (environment_slot(e) >= 0) environments[environment_slot(e)] = &e;
  }
  // Exit code 3 marks a failed save; the ack carries the version and request count exactly as they
  // stood when the save returned.
  auto save = [&](int slot) {
    Collection& c = *collections[slot];
    if (!save_collection(paths.collections_dir, c)) ::_exit(3);
    ack(Kind::collection, slot, collection_version(c), c.requests.size());
  };
  // Changes only the in-memory description; a kill between bump and save leaves the older version
  // on disk, which the ack check allows.
  auto bump = [&](int slot) {
    Collection& c = *collections[slot];
    std::uint64_t version = collection_version(c) + 1;
    c.description = std::to_string(version);
    return version;
  };
  // A move cut short leaves a copy under a fresh id; the original stays.
  for (int slot = 0; slot < kCollections; ++slot) {
    auto& requests = collections[slot]->requests;
    // std::erase_if returns how many it removed; when a copy was dropped, the collection is bumped
    // and saved so the disk matches memory before random saving begins.
    auto copies = std::erase_if(requests, [](const ApiRequest& r) { return r.name == kMoverName && r.id != mover_id(); });
    if (copies) {
      bump(slot);
      save(slot);
    }
  }
  for (;;) {
    // Remainders 0 to 3 pick their cases, and 4 falls to the workspace case.
    switch (random() % 5) {
      case 0: {  // edit and rename a collection
        int slot = static_cast<int>(random() % kCollections);
        std::uint64_t version = bump(slot);
        Collection& c = *collections[slot];
        // Consecutive versions give different suffixes (version % 4), so each edit renames the
        // collection and its file stem; e.g. version 5 gives "Collection 0 v1", version 6 gives
        // "v2".
        c.name = "Collection " + std::to_string(slot) + " v" + std::to_string(version % 4);
        ApiRequest request = new_api_request();
        request.name = "r" + std::to_string(version);
        request.url = "https://api.test/items/" + std::to_string(version);
        c.requests.push_back(request);
        // Keeps at most six requests: adding a seventh drops the oldest request that is not the
        // mover, so this case never removes the mover.
        if (c.requests.size() > 6) {
          auto first = std::find_if(c.requests.begin(), c.requests.end(),
                                    [](const ApiRequest& r) { return r.name != kMoverName; });
          c.requests.erase(first);
        }
        save(slot);
        break;
      }
      case 1: {  // move the mover between the first two collections: target first
        // The mover is looked for in slot 1; if it is absent there it is taken to be in slot 0.
        int from = 0;
        for (const auto& r : collections[1]->requests) {
          if (r.id == mover_id()) from = 1;
        }
        int to = 1 - from;
        auto& source = collections[from]->requests;
        auto it = std::find_if(source.begin(), source.end(), [](const ApiRequest& r) { return r.id == mover_id(); });
        // Exit code 5 if the mover is in neither list; the parent then sees a stop that was not a
        // SIGKILL.
        if (it == source.end()) ::_exit(5);
        ApiRequest moving = *it;
        // Adding to the target and saving it before the source drops the mover means a kill
        // between the two saves leaves the mover stored in both files; after loading, expect_whole
        // still requires one mover and no repeated request id.
        collections[to]->requests.push_back(moving);
        bump(to);
        save(to);
        collections[from]->requests.erase(
            std::find_if(source.begin(), source.end(), [](const ApiRequest& r) { return r.id == mover_id(); }));
        bump(from);
        save(from);
        break;
      }
      case 2: {  // edit and rename an environment
        int slot = static_cast<int>(random() % kEnvironments);
        Environment& e = *environments[slot];
        std::uint64_t version = environment_version(e) + 1;
        // Version % 3 cycles the name, and the token's length runs from 200 to 499 characters, so
        // the file's size changes from save to save.
        e.name = "Environment " + std::to_string(slot) + " v" + std::to_string(version % 3);
        // Replacing the whole list keeps "version" as a variable environment_version can find.
        e.variables = {EnvVar{true, "version", std::to_string(version), false},
                       EnvVar{true, "token", std::string(200 + version % 300, 't'), true}};
        if (!save_environment(paths.environments_dir, e)) ::_exit(3);
        ack(Kind::environment, slot, version, 0);
        break;
      }
      case 3: {  // record a send
        std::uint64_t version = history_version(data.history) + 1;
        HistoryEntry entry;
        entry.id = new_uuid_v4();
        entry.timestamp = local_now();
        entry.request = new_api_request();
        entry.request.name = "h" + std::to_string(version);
        entry.status = 200;
        entry.duration_ms = 12;
        entry.size_bytes = version;
        data.history.insert(data.history.begin(), entry);
        // History is capped at 20 entries by dropping the oldest from the back.
        if (data.history.size() > 20) data.history.pop_back();
        if (!save_history(paths.history_file, data.history)) ::_exit(3);
        ack(Kind::history, 0, version, 0);
        break;
      }
      default: {  // the open tabs
        std::uint64_t version = workspace_version(data.prefs) + 1;
        // The tab points at collection slot 0, and the active environment alternates with the
        // version; e.g. version 3 picks environment slot 1.
        SavedWorkspaceTab tab{.request = new_api_request(), .collection_id = collections[0]->id, .dirty = true,
                              .req_sub_tab = "params", .resp_sub_tab = "body"};
        tab.request.name = "w" + std::to_string(version);
        data.prefs.open_tabs = {tab};
        data.prefs.active_tab_idx = 0;
        data.prefs.active_env_id = environments[version % kEnvironments]->id;
        if (!save_workspace(paths, data.prefs)) ::_exit(3);
        ack(Kind::workspace, 0, version, 0);
        break;
      }
    }
  }
}

// The newest acknowledged save of each record.
struct Acknowledged {
  // Keyed by (kind, slot); acks are read in the order they were written, so each overwrite leaves
  // the latest finished save of that record.
  std::map<std::pair<Kind, std::uint32_t>, Ack> newest;
  void add(const Ack& a) { newest[{a.kind, a.slot}] = a; }
};

// Any name containing ".tmp-" counts as a temporary file.
bool is_temporary(const std::string& name) { return name.find(".tmp-") != std::string::npos; }

// Every data file that is not a temporary one parses as its record.
void expect_files_parse(const DataPaths& paths, int cycle) {
  // Reads each file's text directly rather than through load_app_data, so a single unparsable file
  // is reported by its name and cycle.
  for (const auto& [dir, is_collection] :
       {std::pair{paths.collections_dir, true}, std::pair{paths.environments_dir, false}}) {
    for (const auto& name : testing_storage::list_names(dir)) {
      if (is_temporary(name)) continue;
      std::string text = testing_storage::read_file(dir / name);
      if (is_collection) {
        auto c = collection_from_json_text(text);
        EXPECT_TRUE(c.has_value()) << "cycle " << cycle << ": " << name << ": " << (c ? "" : c.error());
      } else {
        auto e = environment_from_json_text(text);
        EXPECT_TRUE(e.has_value()) << "cycle " << cycle << ": " << name << ": " << (e ? "" : e.error());
      }
    }
  }
  // These two files exist only after their first save, so a missing one is not checked.
  for (const auto& file : {paths.history_file, paths.workspace_file}) {
    if (!fs::exists(file)) continue;
    std::string text = testing_storage::read_file(file);
    bool ok = file == paths.history_file ? history_from_json_text(text).has_value()
                                         : workspace_prefs_from_json_text(text).has_value();
    EXPECT_TRUE(ok) << "cycle " << cycle << ": " << file;
  }
}

void expect_whole(const DataPaths& paths, const AppData& data, const Acknowledged& acked, int cycle) {
  SCOPED_TRACE("after kill " + std::to_string(cycle));
  // No temporary file may remain in the data folder or either subfolder after a kill.
  for (const auto& dir : {paths.collections_dir, paths.environments_dir, paths.storage_dir}) {
    for (const auto& name : testing_storage::list_names(dir)) EXPECT_FALSE(is_temporary(name)) << name;
  }
  // The file counts must equal the loaded record counts, which below must be exactly the fixed
  // numbers; a file left under an old stem after an interrupted rename shows up as an extra name.
  EXPECT_EQ(testing_storage::list_names(paths.collections_dir).size(), data.collections.size());
  EXPECT_EQ(testing_storage::list_names(paths.environments_dir).size(), data.environments.size());

  // Ids go into sets as strings; insert().second is false on a repeat, so a duplicate collection,
  // request or environment id fails.
  std::set<std::string> collection_ids, environment_ids, request_ids;
  int movers = 0;
  for (const auto& c : data.collections) {
    EXPECT_TRUE(collection_ids.insert(to_string(c.id)).second) << c.name;
    for (const auto& r : c.requests) {
      EXPECT_TRUE(request_ids.insert(to_string(r.id)).second) << "request " << r.name << " in " << c.name;
      if (r.id == mover_id()) ++movers;
    }
  }
  for (const auto& e : data.environments) EXPECT_TRUE(environment_ids.insert(to_string(e.id)).second) << e.name;
  // Exactly one mover must load, whether or not a move was cut short.
  EXPECT_EQ(movers, 1);
  EXPECT_EQ(data.collections.size(), std::size_t{kCollections});
  EXPECT_EQ(data.environments.size(), std::size_t{kEnvironments});

  // Every acknowledged save must be on disk. A loaded version may be higher, because a save can
  // reach the disk and the process be killed before it writes the ack.
  for (const auto& [key, a] : acked.newest) {
    switch (a.kind) {
      case Kind::collection:
        for (const auto& c : data.collections) {
          if (collection_slot(c) != static_cast<int>(a.slot)) continue;
          EXPECT_GE(collection_version(c), a.version) << c.name;
          // The request count is compared only when the versions match, since a newer
          // unacknowledged save may have changed it.
          if (collection_version(c) == a.version) {
            EXPECT_EQ(c.requests.size(), a.requests) << c.name;
          }
        }
        break;
      case Kind::environment:
        for (const auto& e : data.environments) {
          if (environment_slot(e) == static_cast<int>(a.slot)) {
            EXPECT_GE(environment_version(e), a.version) << e.name;
          }
        }
        break;
      case Kind::history:
        EXPECT_GE(history_version(data.history), a.version);
        break;
      case Kind::workspace:
        EXPECT_GE(workspace_version(data.prefs), a.version);
        break;
    }
  }
}

TEST(CrashSafety, KilledWhileSavingLeavesAWholeFolder) {
  TempDir dir;
  DataPaths paths = data_paths_for(dir.path());
  create_data_folders(paths);
  for (int slot = 0; slot < kCollections; ++slot) {
    Collection c = new_collection("Collection " + std::to_string(slot));
    // Fixed ids let records be matched to their slots across renames; description "0" is the
    // starting version collection_version reads.
    c.id = slot_id(1, slot);
    c.description = "0";
    // The mover starts in slot 0, so case 1 first moves it to slot 1.
    if (slot == 0) {
      ApiRequest mover = new_api_request();
      mover.id = mover_id();
      mover.name = kMoverName;
      c.requests.push_back(mover);
    }
    ASSERT_TRUE(save_collection(paths.collections_dir, c));
  }
  for (int slot = 0; slot < kEnvironments; ++slot) {
    Environment e = new_environment("Environment " + std::to_string(slot));
    e.id = slot_id(2, slot);
    ASSERT_TRUE(save_environment(paths.environments_dir, e));
  }

  constexpr int kKills = 150;
  // A fresh seed each run, shown with every failure through SCOPED_TRACE.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  Acknowledged acked;
  // Loaded once here and again after each kill, so each child starts from what the previous run
  // left on disk.
  AppData data = load_app_data(paths);
  std::uint64_t saves = 0;
  // Stops after the first failure so one broken folder does not set off failures in every later
  // cycle.
  for (int cycle = 0; cycle < kKills && !HasFailure(); ++cycle) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      // save_forever never returns; the child ends only by the kill or by one of its own exit
      // codes.
      save_forever(paths, data, fds[1], seed + static_cast<unsigned>(cycle));
    }
    ::close(fds[1]);
    // From its first finished save on (a forked sanitizer build starts slowly);
    // saves wait for the disk, so most kills land inside one.
    Ack a{};
    // Blocks until the first ack; false means the child ended before finishing any save.
    bool started = ::read(fds[0], &a, sizeof a) == static_cast<ssize_t>(sizeof a);
    if (started) {
      acked.add(a);
      ++saves;
      // A random delay of 0 to 19999 microseconds, so kills fall at varied points after the first
      // save.
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Fails if no save was acknowledged or if the child ended any other way than by SIGKILL, such
    // as exit code 3, 4 or 5 from save_forever.
    ASSERT_TRUE(started && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the saving process stopped on its own: " << status;
    // Drains acks written before the kill; read returns 0 once the child's write end is closed by
    // its death.
    while (::read(fds[0], &a, sizeof a) == static_cast<ssize_t>(sizeof a)) {
      acked.add(a);
      ++saves;
    }
    ::close(fds[0]);

    // Parse check on the raw files comes before the reload, which the whole-folder checks then
    // use.
    expect_files_parse(paths, cycle);
    data = load_app_data(paths);
    expect_whole(paths, data, acked, cycle);
  }
  // Kills land after the first save of a run, and not always right after it.
  EXPECT_GT(saves, std::uint64_t{kKills});
  // Records the kill count and acknowledged saves in the test's output properties.
  RecordProperty("kills", kKills);
  RecordProperty("acknowledged_saves", std::to_string(saves));
}

}  // namespace
}  // namespace sorvel
