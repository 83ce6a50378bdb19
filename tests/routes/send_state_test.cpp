// History entries and captured variables written into the active environment.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <string>

#include "edit_fixtures.hpp"
#include "edit_test_server.hpp"
#include "routes/send_state.hpp"

namespace sorvel {
namespace {

using test::environment_of;
using test::named_request;
using test::TempFolder;

// A server state over a temporary data folder, without a server.
class StateOnDisk {
 public:
  // Builds the data paths inside the temporary folder and creates their folders before the state
  // opens them. The state gets the executor of `io_`, which never runs by itself, so any work it
  // queues waits until a test drains it with `blocking().run()`. No engine is passed, so nothing
  // here can send over the network.
  explicit StateOnDisk(AppData data = {}) : paths_(data_paths_for(dir_.path())) {
    create_data_folders(paths_);
    state_ = std::make_shared<AppState>(paths_, "token", "", std::move(data), PlatformServices{},
                                        io_.get_executor(), nullptr);
  }
  AppState& state() { return *state_; }
  const DataPaths& paths() const { return paths_; }
  boost::asio::io_context& blocking() { return io_; }
  // Returns a copy taken inside `with_data`, so later changes to the state do not alter what a
  // test compares against.
  AppData data() {
    return state_->with_data([](AppData& d) { return d; });
  }

 private:
  // Declared first so it exists before `paths_` is built from its path and is removed only after
  // `state_` and `io_` are destroyed.
  TempFolder dir_;
  DataPaths paths_;
  // Stands in for the worker pool; tests run it by hand to count and finish the queued work.
  boost::asio::io_context io_;
  std::shared_ptr<AppState> state_;
};

// The list a send reply carries, read back.
std::vector<HistoryEntry> history_of(const HistoryUpdate& update) {
  // A failed parse records a test failure with the parser's message and yields an empty list, so
  // the callers' size checks fail instead of reading a bad list.
  auto list = history_from_json_text(*update.history_json);
  EXPECT_TRUE(list) << (list ? "" : list.error());
  return list ? *list : std::vector<HistoryEntry>{};
}

// A fresh v4 id each time keeps entries with the same name distinct.
HistoryEntry history_entry(std::string name) {
  HistoryEntry e;
  e.id = new_uuid_v4();
  e.request = named_request(std::move(name));
  return e;
}

// The counts 0, 99 and 100 sit just below, at and above the limit: an empty list grows to 1, 99
// grows to 100, and a full list stays at 100 because its oldest entry is dropped.
TEST(AppendHistoryEntry, NewestFirstAndAtMostAHundred) {
  struct Case {
    const char* name;
    std::size_t before;
    std::size_t after;
  };
  const Case cases[] = {{"empty", 0, 1}, {"ninety-nine", 99, 100}, {"full", 100, 100}};
  for (const auto& c : cases) {
    AppData data;
    // Pushed in index order, so "old0" is the newest of the existing entries and the last index is
    // the oldest.
    for (std::size_t i = 0; i < c.before; ++i) data.history.push_back(history_entry("old" + std::to_string(i)));
    StateOnDisk disk(data);
    HistoryUpdate update = append_history_entry(disk.state(), named_request("new"), std::nullopt);
    const std::vector<HistoryEntry> history = history_of(update);
    ASSERT_EQ(history.size(), c.after) << c.name;
    EXPECT_FALSE(update.save_error) << c.name;
    EXPECT_EQ(history.front().request.name, "new") << c.name;
    // Worked for 99 old entries: min(99, 99) - 1 = 98, so the last entry is "old98" and nothing
    // was dropped. For 100: min(100, 99) - 1 = 98 again, so "old99", the oldest, was dropped.
    if (c.before > 0) {
      // The new entry goes in front, so the previously newest entry moves to index 1.
      EXPECT_EQ(history[1].request.name, "old0") << c.name;
      // With a full list the oldest one goes.
      EXPECT_EQ(history.back().request.name, "old" + std::to_string(std::min(c.before, kHistoryLimit - 1) - 1))
          << c.name;
    }
    // The reply, the in-memory data and the file on disk must all hold the same list.
    EXPECT_EQ(history, disk.data().history) << c.name;
    auto on_disk = history_from_json_text(test::read_file(disk.paths().history_file));
    ASSERT_TRUE(on_disk) << c.name;
    EXPECT_EQ(on_disk->size(), c.after) << c.name;
  }
}

// Replaced history files this process still holds open.
int replaced_histories_held() {
  // Counts descriptors under /proc/self/fd, so it works only on Linux. A file that was replaced by
  // a rename but is still open shows its old path with " (deleted)" appended.
  int held = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    std::string target = std::filesystem::read_symlink(fd.path(), ec).native();
    if (!ec && target.find("history.json") != std::string::npos && target.ends_with(" (deleted)")) ++held;
  }
  return held;
}

// The folder flush after the history's rename: one queued for a burst of
// sends, and a send after it has run queues the next. The files replaced are
// freed on the pool too, each at once.
TEST(AppendHistoryEntry, OneFolderFlushQueuedAtATime) {
  StateOnDisk disk;
  // Shared flag: a send sets it when it queues the folder flush, and the flush clears it when it
  // runs, so a burst of sends queues only one flush.
  std::atomic<bool>& queued = *disk.state().history_folder_flush_queued;
  for (int i = 0; i < 3; ++i) append_history_entry(disk.state(), named_request("burst"), std::nullopt);
  EXPECT_TRUE(queued.load());
  EXPECT_EQ(replaced_histories_held(), 2);  // the first send wrote a new file
  EXPECT_EQ(disk.blocking().run(), 3u);      // the one timer, and two releases
  EXPECT_FALSE(queued.load());
  EXPECT_EQ(replaced_histories_held(), 0);
  append_history_entry(disk.state(), named_request("later"), std::nullopt);
  EXPECT_TRUE(queued.load());
  // `run()` stopped the context when its work ran out, and `restart` is needed before it can run
  // again. Without it the next `run()` would return 0 at once.
  disk.blocking().restart();
  // The flush timer, plus the release of the one file that "later" replaced.
  EXPECT_EQ(disk.blocking().run(), 2u);
  EXPECT_FALSE(queued.load());
  EXPECT_EQ(replaced_histories_held(), 0);
  // Three sends from the burst plus the one from "later".
  EXPECT_EQ(history_from_json_text(test::read_file(disk.paths().history_file))->size(), 4u);
}

// An answered send copies status, duration and size into the entry, and a failed send leaves all
// three empty. The blank row in the middle of the headers checks how blank rows are handled in
// memory and in the file.
TEST(AppendHistoryEntry, ResponseFiguresAndRowForms) {
  struct Case {
    const char* name;
    std::optional<ApiResponse> response;
  };
  ApiResponse answered;
  answered.status = 201;
  answered.duration_ms = 42;
  answered.size_bytes = 7;
  const Case cases[] = {{"failed send", std::nullopt}, {"answered", answered}};
  for (const auto& c : cases) {
    StateOnDisk disk;
    ApiRequest request = named_request("r");
    // The blank row is placed between two filled rows so the test can see that it is dropped and
    // not kept in place.
    request.headers = {key_value_new("A", "1"), KeyValue{}, key_value_new("B", "2")};
    HistoryUpdate update = append_history_entry(disk.state(), request, c.response);
    const std::vector<HistoryEntry> history = history_of(update);
    ASSERT_FALSE(history.empty()) << c.name;
    const HistoryEntry& entry = history.front();
    if (c.response) {
      EXPECT_EQ(entry.status, std::optional<std::uint16_t>(201)) << c.name;
      EXPECT_EQ(entry.duration_ms, std::optional<DurationMs>(42)) << c.name;
      EXPECT_EQ(entry.size_bytes, std::optional<std::uint64_t>(7)) << c.name;
    } else {
      EXPECT_FALSE(entry.status || entry.duration_ms || entry.size_bytes) << c.name;
    }
    // Memory: the editing form (blank row last); file: no blank row at all.
    EXPECT_EQ(entry.request.headers,
              (std::vector<KeyValue>{key_value_new("A", "1"), key_value_new("B", "2"), KeyValue{}}))
        << c.name;
    auto on_disk = history_from_json_text(test::read_file(disk.paths().history_file));
    ASSERT_TRUE(on_disk) << c.name;
    EXPECT_EQ(on_disk->front().request.headers,
              (std::vector<KeyValue>{key_value_new("A", "1"), key_value_new("B", "2")}))
        << c.name;
    // The stored request keeps no params rows, so no blank row is written for that list either.
    EXPECT_TRUE(on_disk->front().request.params.empty()) << c.name;
  }
}

// A folder with a child is made where the history file should go, so writing that file must fail.
TEST(AppendHistoryEntry, FailedWriteIsReturned) {
  StateOnDisk disk;
  std::filesystem::create_directories(disk.paths().history_file / "x");
  HistoryUpdate update = append_history_entry(disk.state(), named_request("r"), std::nullopt);
  ASSERT_TRUE(update.save_error);
  // An `rfind` from position 0 checks only that the message begins with the fixed prefix.
  EXPECT_EQ(update.save_error->rfind("Lỗi ghi history: ", 0), 0u) << *update.save_error;
  // Even when the save fails, the reply still carries the new list with one entry.
  EXPECT_EQ(history_of(update).size(), 1u);
}

// ---- Captured variables ------------------------------------------------------

EnvVar var(std::string key, std::string value, bool secret = false) { return EnvVar{true, key, value, secret}; }
// The enabled, empty row that an environment's variable list ends with in its editing form.
EnvVar blank_var() { return EnvVar{true, "", "", false}; }

TEST(ApplyExtractedVars, Upserts) {
  // Builds n copies of "é", which takes two bytes in UTF-8. So 41 characters are 82 bytes, and the
  // preview cut must count characters: it keeps 40 "é" and adds the ellipsis.
  auto e_acute = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "é";
    return s;
  };
  // Forty characters is the longest preview left whole. Forty-one becomes the first forty plus
  // "…".
  const std::string forty(40, 'x');
  const std::string forty_one = forty + "y";
  struct Case {
    const char* name;
    std::vector<EnvVar> before;  // of the one active environment
    std::vector<ExtractedVar> items;
    std::vector<EnvVar> after;
    std::vector<VarPreview> previews;
  };
  // Names are matched after trimming, but the stored key keeps its spaces and only the preview is
  // trimmed. A secret item makes a plain variable secret, while a plain item keeps a secret
  // variable secret. The preview is masked according to the item's flag, not the variable's. Blank
  // rows are removed and one is appended after the last variable, and a blank-named item gets no
  // row and no preview.
  const Case cases[] = {
      {"trimmed names on both sides", {var(" token ", "old"), blank_var()}, {{" token ", "new", false}},
       {var(" token ", "new"), blank_var()}, {{"token", "new", false}}},
      {"disabled variable is enabled", {EnvVar{false, "a", "1", false}}, {{"a", "2", false}},
       {var("a", "2"), blank_var()}, {{"a", "2", false}}},
      {"blank rows go before a new variable", {var("a", "1"), blank_var(), var("b", "2"), blank_var()},
       {{"c", "3", false}}, {var("a", "1"), var("b", "2"), var("c", "3"), blank_var()}, {{"c", "3", false}}},
      {"forty characters whole", {}, {{"v", forty, false}}, {var("v", forty), blank_var()}, {{"v", forty, false}}},
      {"forty-one cut", {}, {{"v", forty_one, false}}, {var("v", forty_one), blank_var()},
       {{"v", forty + "…", false}}},
      {"forty-one characters of two bytes", {}, {{"v", e_acute(41), false}}, {var("v", e_acute(41)), blank_var()},
       {{"v", e_acute(40) + "…", false}}},
      {"secret value into a plain variable", {var("pw", "old")}, {{"pw", "s3cret", true}},
       {var("pw", "s3cret", true), blank_var()}, {{"pw", "••••••••", true}}},
      {"plain value into a secret variable", {var("pw", "old", true)}, {{"pw", "clear", false}},
       {var("pw", "clear", true), blank_var()}, {{"pw", "clear", false}}},
      {"blank name skipped", {var("a", "1")}, {{"  ", "x", false}, {"b", "2", false}},
       {var("a", "1"), var("b", "2"), blank_var()}, {{"b", "2", false}}},
  };
  for (const auto& c : cases) {
    AppData data;
    Environment env = new_environment("Dev");
    env.variables = c.before;
    data.environments = {env};
    // Makes the only environment the active one, so every item goes into it.
    data.prefs.active_env_id = env.id;
    StateOnDisk disk(data);
    AppliedVars applied = apply_extracted_vars(disk.state(), c.items);
    EXPECT_EQ(applied.active_env_id, env.id) << c.name;
    EXPECT_FALSE(applied.save_error) << c.name;
    ASSERT_EQ(applied.environments.size(), 1u) << c.name;
    EXPECT_EQ(applied.environments[0].variables, c.after) << c.name;
    EXPECT_EQ(applied.previews, c.previews) << c.name;
    auto on_disk = test::environments_on_disk(disk.paths().environments_dir);
    ASSERT_EQ(on_disk.size(), 1u) << c.name;
    // The file holds no blank rows and no file stem, so both are removed from the expected value
    // before comparing.
    Environment stored = environment_without_blank_rows(applied.environments[0]);
    stored.file_stem.reset();
    EXPECT_EQ(on_disk[0], stored)
        << c.name;
  }
}

// With no environments, one named "Local" is created. With a stale active id or no active id, the
// first existing environment, "E0", is chosen. In every case the chosen id is saved in memory and
// in the workspace file.
TEST(ApplyExtractedVars, MakesAnEnvironmentActive) {
  struct Case {
    const char* name;
    int env_count;
    bool stale_active_id;
    std::string active_name;
    std::size_t env_count_after;
  };
  const Case cases[] = {
      {"no environment at all", 0, false, "Local", 1},
      {"active id of a deleted one", 2, true, "E0", 2},
      {"nothing active", 2, false, "E0", 2},
  };
  for (const auto& c : cases) {
    AppData data;
    for (int i = 0; i < c.env_count; ++i) data.environments.push_back(environment_of("E" + std::to_string(i)));
    // A new random id that names no environment.
    if (c.stale_active_id) data.prefs.active_env_id = new_uuid_v4();
    StateOnDisk disk(data);
    AppliedVars applied = apply_extracted_vars(disk.state(), {{"k", "v", false}});
    ASSERT_EQ(applied.environments.size(), c.env_count_after) << c.name;
    auto active = std::find_if(applied.environments.begin(), applied.environments.end(),
                               [&](const Environment& e) { return e.id == applied.active_env_id; });
    ASSERT_NE(active, applied.environments.end()) << c.name;
    EXPECT_EQ(active->name, c.active_name) << c.name;
    EXPECT_EQ(active->variables, (std::vector<EnvVar>{var("k", "v"), blank_var()})) << c.name;
    EXPECT_EQ(disk.data().prefs.active_env_id, applied.active_env_id) << c.name;
    auto prefs = workspace_prefs_from_json_text(test::read_file(disk.paths().workspace_file));
    ASSERT_TRUE(prefs) << c.name;
    EXPECT_EQ(prefs->active_env_id, std::optional<Uuid>(applied.active_env_id)) << c.name;
    // Only one environment file is written, even when two environments exist.
    EXPECT_EQ(test::environments_on_disk(disk.paths().environments_dir).size(), 1u) << c.name;
  }
}

// An environment is found only when the active id is set and names one of them. An unset or
// unknown id gives nothing.
TEST(ActiveEnvironment, Lookups) {
  AppData data;
  data.environments = {environment_of("A"), environment_of("B")};
  struct Case {
    const char* name;
    std::optional<Uuid> active;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {"none set", std::nullopt, std::nullopt},
      {"second", data.environments[1].id, "B"},
      {"names nothing", new_uuid_v4(), std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case works on its own copy, so the active id of one case does not carry into the next.
    AppData d = data;
    d.prefs.active_env_id = c.active;
    StateOnDisk disk(d);
    auto env = active_environment(disk.state());
    EXPECT_EQ(env ? std::optional<std::string>(env->name) : std::nullopt, c.found) << c.name;
  }
}

// With no id, or an id that matches nothing, the result is named "No Environment" and holds no
// environment. A matching id gives that environment's name and a copy equal to the stored one.
TEST(EnvironmentForRequest, Lookups) {
  AppData data;
  data.environments = {environment_of("A"), environment_of("B")};
  // One state serves all cases, since these lookups leave it unchanged.
  StateOnDisk disk(data);
  struct Case {
    const char* name;
    std::optional<Uuid> id;
    std::string env_name;
    bool found;
  };
  const Case cases[] = {
      {"no id", std::nullopt, "No Environment", false},
      {"an id nothing has", new_uuid_v4(), "No Environment", false},
      {"second", data.environments[1].id, "B", true},
  };
  for (const auto& c : cases) {
    NamedEnvironment named = environment_for_request(disk.state(), c.id);
    EXPECT_EQ(named.name, c.env_name) << c.name;
    EXPECT_EQ(named.environment.has_value(), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(*named.environment, data.environments[1]) << c.name;
    }
  }
}

}  // namespace
}  // namespace sorvel
