/*
 * Tests the store that saves collections, environments, history and workspace prefs as pretty JSON
 * files. Collection and environment files are named by make_file_id, a lowercase slug of the name
 * cut to 80 bytes followed by the id's first eight hex digits; a save records the stem it wrote in
 * file_stem and, after a rename, removes the file under the old stem. The cases check the stored
 * form (blank rows dropped, one final line feed, 0600 files in 0700 folders), error texts built
 * from os_error_text, that a failed or cut-short write keeps the previous file and stem, and that
 * deletes and loads follow the stored stem.
 */
#include "storage/file_store.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "model/blank_rows.hpp"
#include "model/json_write.hpp"
#include "storage/file_io.hpp"
#include "storage/loader.hpp"
#include "storage/storage_test_util.hpp"

namespace sorvel {
namespace {

using namespace testing_storage;

// value() on a bad literal fails the test, so only well-formed ids belong here.
Uuid uuid(std::string_view text) { return parse_uuid(text).value(); }

// Its first eight hex digits, 3f2a9c1e, end every expected stem below.
const Uuid kId = uuid("3f2a9c1e-1111-4222-8333-444455556666");

// append_blank_rows adds the empty editing rows, which saves must keep out of the file but leave
// in memory.
Collection sample_collection(std::string name) {
  Collection c;
  c.id = kId;
  c.name = std::move(name);
  ApiRequest r = new_api_request();
  r.id = uuid("00000000-0000-4000-8000-000000000001");
  r.name = "Get";
  r.url = "https://example.test/";
  r.headers = {key_value_new("Accept", "*/*")};
  append_blank_rows(r);
  c.requests.push_back(r);
  return c;
}

// Each run of characters other than ASCII letters and digits becomes one '-', separators at either
// end are dropped, letters are lowercased, and an empty slug becomes "item"; e.g. "--Beta__2--"
// gives "beta-2".
TEST(MakeFileId, Table) {
  struct Case {
    std::string name;
    std::string want;
  } cases[] = {
      {"Hello, World!", "hello-world-3f2a9c1e"},
      {"Orders API (beta)", "orders-api-beta-3f2a9c1e"},
      {"\xC4\x90\xE1\xBA\xB7t h\xC3\xA0ng", "t-h-ng-3f2a9c1e"},  // Đặt hàng
      {"", "item-3f2a9c1e"},
      {"  -- !! __ ", "item-3f2a9c1e"},
      {"--Beta__2--", "beta-2-3f2a9c1e"},
      {"\xC3\x80" "B", "b-3f2a9c1e"},  // À then B
      {"a\xF0\x9F\x98\x80\xF0\x9F\x98\x80z", "a-z-3f2a9c1e"},
      {"ABC123xyz", "abc123xyz-3f2a9c1e"},
  };
  for (const auto& c : cases) EXPECT_EQ(make_file_id(c.name, kId), c.want) << c.name;
}

TEST(OsErrorText, Table) {
  struct Case {
    int err;
    std::string want;
  } cases[] = {
      {ENOENT, "No such file or directory (os error 2)"},
      {EEXIST, "File exists (os error 17)"},
      {ENOTDIR, "Not a directory (os error 20)"},
      {EISDIR, "Is a directory (os error 21)"},
      {EFBIG, "File too large (os error 27)"},
  };
  // Each text is the system message followed by "(os error N)" with the errno number.
  for (const auto& c : cases) EXPECT_EQ(os_error_text(c.err), c.want);
}

TEST(SaveCollection, FileFollowsTheName) {
  TempDir tmp;
  fs::path dir = tmp / "data/collections";  // missing parents are created
  Collection c = sample_collection("Hello, World!");

  ASSERT_TRUE(save_collection(dir, c));
  // file_stem is set only by a successful save.
  EXPECT_EQ(c.file_stem, "hello-world-3f2a9c1e");
  EXPECT_EQ(list_names(dir), std::vector<std::string>{"hello-world-3f2a9c1e.json"});

  // Saving again without a rename rewrites the same file and removes nothing.
  ASSERT_TRUE(save_collection(dir, c));
  EXPECT_EQ(list_names(dir), std::vector<std::string>{"hello-world-3f2a9c1e.json"});

  c.name = "Orders API (beta)";
  // A rename writes the new file and removes the old one, leaving a single file.
  ASSERT_TRUE(save_collection(dir, c));
  EXPECT_EQ(c.file_stem, "orders-api-beta-3f2a9c1e");
  EXPECT_EQ(list_names(dir), std::vector<std::string>{"orders-api-beta-3f2a9c1e.json"});
}

TEST(SaveCollection, WritesStoredFormWithOneFinalLineFeed) {
  TempDir tmp;
  Collection c = sample_collection("Api");
  Collection before = c;
  ASSERT_TRUE(save_collection(tmp.path(), c));

  std::string text = read_file(tmp / "api-3f2a9c1e.json");
  // The file holds the pretty JSON of the record without blank rows plus exactly one "\n", with
  // the closing brace on its own line.
  EXPECT_EQ(text, collection_to_pretty_json(collection_without_blank_rows(before)) + "\n");
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text.substr(text.size() - 3), "\n}\n");
  EXPECT_EQ(text.find("\"key\": \"\""), std::string::npos) << "blank rows reached the file";
  // The record in memory keeps its editing form.
  before.file_stem = c.file_stem;
  EXPECT_EQ(c, before);
}

TEST(SaveCollection, CreatesPrivateFoldersAndFiles) {
  TempDir tmp;
  // Under umask 022 default modes would be 0755 and 0644, so the checks below show the store sets
  // 0700 and 0600 itself; the old mask is restored at the end.
  mode_t old_mask = ::umask(022);
  fs::path dir = tmp / "new/collections";
  Collection c = sample_collection("Secrets");

  ASSERT_TRUE(save_collection(dir, c));
  EXPECT_EQ(mode_of(tmp / "new"), 0700u);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir / "secrets-3f2a9c1e.json"), 0600u);

  // A file loosened by hand is replaced by a private one.
  ::chmod((dir / "secrets-3f2a9c1e.json").c_str(), 0644);
  // Saving again brings a hand-loosened 0644 file back to 0600.
  ASSERT_TRUE(save_collection(dir, c));
  EXPECT_EQ(mode_of(dir / "secrets-3f2a9c1e.json"), 0600u);
  ::umask(old_mask);
}

// Each error is the folder-creation prefix, the path, ": " and os_error_text; a path that is not
// valid UTF-8 is shown with the bad byte as U+FFFD, whose UTF-8 form is \xEF\xBF\xBD.
TEST(SaveCollection, FolderFailures) {
  TempDir tmp;
  write_file(tmp / "plain", "x");
  write_file(tmp / "bad\xFF", "x");
  struct Case {
    fs::path dir;
    std::string want;
  } cases[] = {
      {tmp / "plain", "Không thể tạo thư mục " + (tmp / "plain").native() + ": File exists (os error 17)"},
      {tmp / "plain/collections",
       "Không thể tạo thư mục " + (tmp / "plain/collections").native() + ": Not a directory (os error 20)"},
      {tmp / "bad\xFF", "Không thể tạo thư mục " + tmp.path().native() + "/bad\xEF\xBF\xBD: File exists (os error 17)"},
  };
  for (const auto& c : cases) {
    Collection col = sample_collection("X");
    auto r = save_collection(c.dir, col);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.want);
    // A failed save leaves file_stem unset.
    EXPECT_FALSE(col.file_stem);
  }
}

TEST(SaveCollection, FailedRenamedWriteKeepsTheOldFileAndStem) {
  TempDir tmp;
  Collection c = sample_collection("Old");
  ASSERT_TRUE(save_collection(tmp.path(), c));
  std::string old_text = read_file(tmp / "old-3f2a9c1e.json");

  // A folder stands where the new file should go.
  fs::create_directory(tmp / "new-3f2a9c1e.json");
  c.name = "New";
  auto r = save_collection(tmp.path(), c);
  ASSERT_FALSE(r);
  // The error names the new file; the stem, the old file's content and the folder in the way all
  // stay as they were.
  EXPECT_EQ(r.error(), "Lỗi ghi file " + (tmp / "new-3f2a9c1e.json").native() + ": Is a directory (os error 21)");
  EXPECT_EQ(c.file_stem, "old-3f2a9c1e");
  EXPECT_EQ(read_file(tmp / "old-3f2a9c1e.json"), old_text);
  EXPECT_EQ(list_names(tmp.path()), (std::vector<std::string>{"new-3f2a9c1e.json", "old-3f2a9c1e.json"}));

  // Once the obstacle is gone the next save moves the file.
  fs::remove(tmp / "new-3f2a9c1e.json");
  // With the path clear, the next save writes the new file and removes the old one.
  ASSERT_TRUE(save_collection(tmp.path(), c));
  EXPECT_EQ(list_names(tmp.path()), std::vector<std::string>{"new-3f2a9c1e.json"});
}

// A write cut short in the middle (here by the file-size limit) must not
// leave a truncated data file: the previous content stays whole.
TEST(SaveCollection, WriteCutShortKeepsThePreviousContent) {
  TempDir tmp;
  Collection c = sample_collection("Big");
  ASSERT_TRUE(save_collection(tmp.path(), c));
  std::string old_text = read_file(tmp / "big-3f2a9c1e.json");

  // 200 more copies of the request make the content larger than the limit set below.
  for (int i = 0; i < 200; ++i) c.requests.push_back(c.requests.front());
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Without ignoring SIGXFSZ, reaching the file-size limit would end the process; ignored, the
  // write fails with EFBIG instead.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // The limit is the old file's size plus 100 bytes, enough for the old content but not the new.
  small.rlim_cur = static_cast<rlim_t>(old_text.size() + 100);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = save_collection(tmp.path(), c);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Lỗi ghi file " + (tmp / "big-3f2a9c1e.json").native() + ": File too large (os error 27)");
  EXPECT_EQ(read_file(tmp / "big-3f2a9c1e.json"), old_text);
  // The failed write must also remove its temporary file.
  EXPECT_EQ(list_names(tmp.path()), std::vector<std::string>{"big-3f2a9c1e.json"}) << "temporary file left behind";
}

// A file name close to the 255-byte limit is written; its temporary name
// must not push past the limit.
TEST(WriteFileAtomically, NameNearTheFileNameLimit) {
  TempDir tmp;
  // 241 letters plus "-3f2a9c1e.json" (14 bytes) is 255, so the temporary name needs a form that
  // stays within the limit.
  const std::string name = std::string(241, 'a') + "-3f2a9c1e.json";  // 255 bytes
  ASSERT_TRUE(write_file_atomically(tmp / name, "{}\n"));
  EXPECT_EQ(list_names(tmp.path()), std::vector<std::string>{name});
}

// The descriptor this process holds on `target`'s former file, once the
// file has lost its name; -1 when there is none.
int held_unnamed(const fs::path& target) {
  // On Linux each /proc/self/fd entry links to the open file's path, with " (deleted)" added once
  // that file has lost its name; the entry's own name is the descriptor number.
  for (const auto& link : fs::directory_iterator("/proc/self/fd")) {
    // Errors are ignored, so an entry that cannot be read is simply skipped.
    std::error_code ec;
    if (fs::read_symlink(link.path(), ec).native() == target.native() + " (deleted)")
      return std::stoi(link.path().filename().native());
  }
  return -1;
}

// A send keeps the file it replaced, to free it off its reply's path: the
// handle must be the old file, no longer named, and nothing else may change.
TEST(WriteFileAtomically, HandsBackTheReplacedFile) {
  TempDir tmp;
  const fs::path target = tmp / "history.json";
  ReplacedFile replaced;
  // The first write creates the file, so there is nothing to hand back.
  ASSERT_TRUE(write_file_atomically(target, "[1]\n", FileAccess::owner_only, FolderFlush::by_caller, &replaced));
  EXPECT_FALSE(replaced.held()) << "there was no file to replace";

  ASSERT_TRUE(write_file_atomically(target, "[1, 2]\n", FileAccess::owner_only, FolderFlush::by_caller, &replaced));
  ASSERT_TRUE(replaced.held());
  struct stat st;
  // The held file has no links left and keeps the old 4-byte content "[1]\n", while the name now
  // holds the new text.
  ASSERT_EQ(::fstat(held_unnamed(target), &st), 0);
  EXPECT_EQ(st.st_nlink, 0u);
  EXPECT_EQ(st.st_size, 4);
  EXPECT_EQ(read_regular_file(target).value(), "[1, 2]\n");
  EXPECT_EQ(list_names(tmp.path()), std::vector<std::string>{"history.json"});

  // A rename that fails hands back nothing.
  const fs::path blocked = tmp / "blocked";
  fs::create_directory(blocked);
  ReplacedFile after_failure;
  // A folder at the target makes the rename fail.
  EXPECT_FALSE(write_file_atomically(blocked, "[]\n", FileAccess::owner_only, FolderFlush::by_caller, &after_failure));
  EXPECT_FALSE(after_failure.held());
  EXPECT_EQ(list_names(tmp.path()), (std::vector<std::string>{"blocked", "history.json"}));

  // close() releases the old file, so no descriptor to it is left.
  replaced.close();
  EXPECT_FALSE(replaced.held());
  EXPECT_EQ(held_unnamed(target), -1);
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Names of any length are stored: the stem keeps at most 80 bytes of the
// slug, and the name is kept whole inside the file.
TEST(SaveCollection, LongNamesAreStoredWhole) {
  const std::string emoji = "\xF0\x9F\x98\x80";     // U+1F600
  const std::string viet = "\xC4\x90\xE1\xBA\xB7t h\xC3\xA0ng ";  // "Đặt hàng "
  struct Case {
    const char* what;
    std::string name;
    std::string want_stem;
  } cases[] = {
      {"300 ASCII letters", std::string(300, 'a'), std::string(80, 'a') + "-3f2a9c1e"},
      {"a cut that lands on a separator", repeated("abc ", 75), repeated("abc-", 19) + "abc-3f2a9c1e"},
      {"300 multibyte characters", repeated(viet, 34), repeated("t-h-ng-", 11) + "t-h-3f2a9c1e"},
      {"300 emoji", repeated(emoji, 300), "item-3f2a9c1e"},
      {"emoji between long words", repeated(emoji + std::string(50, 'x'), 6),
       std::string(50, 'x') + "-" + std::string(29, 'x') + "-3f2a9c1e"},
      {"80 letters exactly", std::string(80, 'b'), std::string(80, 'b') + "-3f2a9c1e"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(make_file_id(c.name, kId), c.want_stem) << c.what;
    TempDir tmp;
    DataPaths paths = data_paths_for(tmp / "data");
    Collection col = sample_collection(c.name);
    ASSERT_TRUE(save_collection(paths.collections_dir, col)) << c.what;
    EXPECT_EQ(col.file_stem, c.want_stem) << c.what;
    Environment env = new_environment(c.name);
    env.id = kId;
    ASSERT_TRUE(save_environment(paths.environments_dir, env)) << c.what;
    EXPECT_EQ(list_names(paths.environments_dir), std::vector<std::string>{c.want_stem + ".json"}) << c.what;

    // Loading reads the full name from the file, whatever the stem was cut to.
    AppData loaded = load_app_data(paths);
    ASSERT_EQ(loaded.collections.size(), 1u) << c.what;
    EXPECT_EQ(loaded.collections[0].name, c.name) << c.what;
    EXPECT_EQ(loaded.collections[0].file_stem, c.want_stem) << c.what;
    ASSERT_EQ(loaded.environments.size(), 1u) << c.what;
    EXPECT_EQ(loaded.environments[0].name, c.name) << c.what;
  }
}

// A file stored under a longer stem before stems were cut still loads; its
// next save moves it to the cut stem.
TEST(SaveCollection, FileUnderAnOlderLongStemKeepsLoading) {
  TempDir tmp;
  DataPaths paths = data_paths_for(tmp / "data");
  create_data_folders(paths);
  const std::string name(200, 'q');
  // A 209-byte stem, longer than the cut now applied.
  const std::string old_stem = name + "-3f2a9c1e";
  write_file(paths.collections_dir / (old_stem + ".json"),
             collection_to_pretty_json(collection_without_blank_rows(sample_collection(name))) + "\n");

  AppData loaded = load_app_data(paths);
  ASSERT_EQ(loaded.collections.size(), 1u);
  EXPECT_EQ(loaded.collections[0].name, name);
  // Loading keeps the stem the file was found under.
  EXPECT_EQ(loaded.collections[0].file_stem, old_stem);
  ASSERT_TRUE(save_collection(paths.collections_dir, loaded.collections[0]));
  const std::string cut = std::string(80, 'q') + "-3f2a9c1e";
  // The save writes the cut stem and removes the file under the long one.
  EXPECT_EQ(list_names(paths.collections_dir), std::vector<std::string>{cut + ".json"});
  EXPECT_EQ(load_app_data(paths).collections.at(0).name, name);
}

TEST(SaveEnvironment, StoredFormAndRename) {
  TempDir tmp;
  Environment e;
  e.id = kId;
  e.name = "Local";
  // Rows whose key is empty or only spaces are left out of the file even when they carry a value
  // or the secret flag; a disabled row with a real key is kept.
  e.variables = {{true, "host", "h", false}, {true, " ", "\t", true}, {false, "k", "", true}, {true, "", "", false}};
  ASSERT_TRUE(save_environment(tmp.path(), e));
  EXPECT_EQ(e.file_stem, "local-3f2a9c1e");
  // The record in memory keeps all four rows.
  EXPECT_EQ(e.variables.size(), 4u);
  EXPECT_EQ(read_file(tmp / "local-3f2a9c1e.json"),
            "{\n"
            "  \"id\": \"3f2a9c1e-1111-4222-8333-444455556666\",\n"
            "  \"name\": \"Local\",\n"
            "  \"variables\": [\n"
            "    {\n"
            "      \"enabled\": true,\n"
            "      \"key\": \"host\",\n"
            "      \"value\": \"h\",\n"
            "      \"secret\": false\n"
            "    },\n"
            "    {\n"
            "      \"enabled\": false,\n"
            "      \"key\": \"k\",\n"
            "      \"value\": \"\",\n"
            "      \"secret\": true\n"
            "    }\n"
            "  ]\n"
            "}\n");

  e.name = "Staging";
  ASSERT_TRUE(save_environment(tmp.path(), e));
  EXPECT_EQ(list_names(tmp.path()), std::vector<std::string>{"staging-3f2a9c1e.json"});
}

TEST(Delete, Table) {
  TempDir tmp;
  struct Case {
    std::string label;
    std::optional<std::string> stem;
    std::string name;
    // Each case lists the files created before the delete and those expected to remain after it.
    std::vector<std::string> files_before;  // created as files, or folders when ending in "/"
    bool ok;
    std::string error;
    std::vector<std::string> files_after;
  } cases[] = {
      {"missing file", std::nullopt, "Gone", {}, true, "", {}},
      {"never saved: current name's stem", std::nullopt, "Fresh", {"fresh-3f2a9c1e.json", "other.json"}, true, "",
       {"other.json"}},
      {"stored stem wins", "legacy", "Fresh", {"legacy.json", "fresh-3f2a9c1e.json"}, true, "",
       {"fresh-3f2a9c1e.json"}},
      {"a folder cannot be removed", "dir", "x", {"dir.json/"}, false, "Is a directory (os error 21)",
       {"dir.json"}},
  };
  for (const auto& c : cases) {
    // The case's index, from its distance to the start of the array, gives each case its own
    // folder.
    fs::path dir = tmp / ("case" + std::to_string(&c - cases));
    fs::create_directory(dir);
    for (const auto& f : c.files_before) {
      if (f.back() == '/') fs::create_directory(dir / f.substr(0, f.size() - 1));
      else write_file(dir / f, "{}");
    }
    Collection col = sample_collection(c.name);
    col.file_stem = c.stem;
    auto r = delete_collection_file(dir, col);
    EXPECT_EQ(r.has_value(), c.ok) << c.label;
    if (!r) {
      // The file tried is the stored stem when set, otherwise the stem of the current name.
      fs::path file = dir / ((c.stem ? *c.stem : make_file_id(c.name, kId)) + ".json");
      EXPECT_EQ(r.error(), "Không thể xóa " + file.native() + ": " + c.error) << c.label;
    }
    EXPECT_EQ(list_names(dir), c.files_after) << c.label;
  }
}

// A path that cannot be examined for any reason other than "not there" is
// not taken as already deleted.
TEST(Delete, UnexaminablePathIsReported) {
  TempDir tmp;
  // A file where the folder should be makes the lookup fail with ENOTDIR rather than ENOENT, which
  // is reported instead of being taken as already deleted.
  write_file(tmp / "collections", "not a folder");
  Environment e;
  e.id = kId;
  e.name = "Env";
  auto r = delete_environment_file(tmp / "collections", e);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Không thể xóa " + (tmp / "collections/env-3f2a9c1e.json").native() + ": Not a directory (os error 20)");
}

TEST(SaveHistory, EmptyListAndMissingFolder) {
  TempDir tmp;
  ASSERT_TRUE(save_history(tmp / "history.json", {}));
  // An empty history is written as an empty JSON array with one line feed, mode 0600.
  EXPECT_EQ(read_file(tmp / "history.json"), "[]\n");
  EXPECT_EQ(mode_of(tmp / "history.json"), 0600u);

  auto r = save_history(tmp / "gone/history.json", {});
  ASSERT_FALSE(r);
  // History errors carry no path, and a missing folder is not created.
  EXPECT_EQ(r.error(), "Lỗi ghi history: No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(tmp / "gone"));
}

TEST(SaveHistory, WritesRequestsWithoutBlankRows) {
  TempDir tmp;
  HistoryEntry h;
  h.id = kId;
  h.request = sample_collection("x").requests.front();
  h.status = 200;
  std::vector<HistoryEntry> entries{h};
  ASSERT_TRUE(save_history(tmp / "history.json", entries));
  EXPECT_EQ(read_file(tmp / "history.json"), history_to_pretty_json(history_without_blank_rows(entries)) + "\n");
  EXPECT_EQ(read_file(tmp / "history.json").find("\"key\": \"\""), std::string::npos);
}

TEST(SaveWorkspace, RecreatesTheFolderAndWritesBareErrors) {
  TempDir tmp;
  DataPaths paths = data_paths_for(tmp / "data");
  WorkspacePrefs prefs;
  prefs.active_env_id = kId;
  prefs.active_tab_idx = 3;
  ASSERT_TRUE(save_workspace(paths, prefs));
  EXPECT_EQ(read_file(paths.workspace_file),
            "{\n"
            "  \"active_env_id\": \"3f2a9c1e-1111-4222-8333-444455556666\",\n"
            "  \"open_tabs\": [],\n"
            "  \"active_tab_idx\": 3\n"
            "}\n");
  EXPECT_EQ(mode_of(paths.workspace_file), 0600u);

  // With the data folder removed, the workspace and a collection recreate
  // what they need while the history cannot be written.
  fs::remove_all(paths.storage_dir);
  // With the data folder removed, history cannot be written, while the workspace and a collection
  // save recreate the folders they need.
  EXPECT_FALSE(save_history(paths.history_file, {}));
  EXPECT_TRUE(save_workspace(paths, prefs));
  Collection c = sample_collection("C");
  EXPECT_TRUE(save_collection(paths.collections_dir, c));

  DataPaths blocked = data_paths_for(tmp / "file");
  write_file(blocked.storage_dir, "x");
  auto r = save_workspace(blocked, prefs);
  ASSERT_FALSE(r);
  // Workspace errors are the bare os_error_text, with no prefix or path.
  EXPECT_EQ(r.error(), "File exists (os error 17)");
}

}  // namespace
}  // namespace sorvel
