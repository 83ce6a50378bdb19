/*
 * Tests the storage loader: name sort keys, splitting of legacy request names into folders, and
 * `load_app_data` over a temporary data folder. Each test writes JSON text built by small string
 * helpers into a `DataFolder` laid out as start-up leaves it, loads it, and checks the returned
 * `AppData`, the files left on disk, the load notes and what went to standard error. Many tests
 * load a second time, to show that what one load wrote (a migration, a fresh id, a file set aside)
 * holds and that nothing more is written or said. An empty folder is seeded with demo data, and
 * several tests use that seed as their baseline.
 */
#include "storage/loader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "model/history_entry.hpp"
#include "storage/file_store.hpp"
#include "storage/storage_test_util.hpp"

namespace sorvel {
namespace {

using namespace testing_storage;

// A collection file in the stored form: `requests` is the text of the JSON array.
std::string collection_json(const std::string& id, const std::string& name, const std::string& requests = "[]") {
  // The same arguments always give the same bytes, so a test can compare a file against this text
  // to show that loading left it untouched.
  return "{\n  \"id\": \"" + id + "\",\n  \"name\": \"" + name + "\",\n  \"requests\": " + requests + "\n}\n";
}

// `extra` is spliced right after the name, so it must begin with ", ". Every request gets exactly
// one header, A=1, and an empty "none" body; the editing-form and history-bound tests count on
// that header.
std::string request_json(const std::string& id, const std::string& name, const std::string& extra = "") {
  return "{\"id\": \"" + id + "\", \"name\": \"" + name + "\"" + extra +
         ", \"method\": \"GET\", \"url\": \"https://e.test/\", \"params\": [], \"headers\": "
         "[{\"enabled\": true, \"key\": \"A\", \"value\": \"1\"}], \"auth\": {\"type\": \"none\"}, \"body\": "
         "{\"body_type\": \"none\", \"raw\": \"\", \"url_encoded\": [], \"multipart\": []}}";
}

// One enabled, non-secret variable k=v, so a loaded environment holds one real row.
std::string env_json(const std::string& id, const std::string& name) {
  return "{\"id\": \"" + id + "\", \"name\": \"" + name +
         "\", \"variables\": [{\"enabled\": true, \"key\": \"k\", \"value\": \"v\", \"secret\": false}]}";
}

// The last group is n padded to 12 digits: id_n(7) gives "00000000-0000-4000-8000-000000000007".
// The first eight characters are always zeros, so the hand-made file names in these tests end in
// "-00000000".
std::string id_n(int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "00000000-0000-4000-8000-%012d", n);
  return buf;
}

// A data folder laid out as start-up leaves it.
struct DataFolder {
  // Declared before `paths`, so it is built first; members initialise in declaration order, and
  // `paths` is made from it.
  TempDir tmp;
  DataPaths paths = data_paths_for(tmp / "data");
  // The collections and environments folders exist before any helper writes into them.
  DataFolder() { create_data_folders(paths); }
  // The name is given whole, extension included, so tests can write names that are not data files.
  void collection(const std::string& file, const std::string& text) { write_file(paths.collections_dir / file, text); }
  void environment(const std::string& file, const std::string& text) {
    write_file(paths.environments_dir / file, text);
  }
};

// Lists names in the loaded order, which is what the sorting checks compare.
std::vector<std::string> names_of(const std::vector<Collection>& v) {
  std::vector<std::string> out;
  for (const auto& c : v) out.push_back(c.name);
  return out;
}

// ---------------------------------------------------------------- sorting

TEST(NameSortKey, FullLowerCase) {
  // Each key is the full lower case of the name, so it can be longer in bytes than the name; the
  // empty name maps to the empty key.
  struct Case {
    std::string name;
    std::string want;
  } cases[] = {
      {"Zeta", "zeta"},
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ -> οδος (final sigma)
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                                  // ΣΑ -> σα
      {"\xC3\x89mile", "\xC3\xA9mile"},                                          // Émile
      {"\xC4\xB0", "i\xCC\x87"},  // İ takes its full two-character lower case
      {"", ""},
  };
  // The name is printed on failure to show which row broke.
  for (const auto& c : cases) EXPECT_EQ(name_sort_key(c.name), c.want) << c.name;
}

// The order is byte order of each lower-cased key, with equal keys left in listing order. So "10"
// comes before "9" because '1' is below '9', and "_x" comes before every letter because '_' is
// below 'a'. "Alpha" and "alpha" keep the order they were listed in, and a name led by a non-ASCII
// letter sorts after every ASCII one, since its UTF-8 lead byte is above them all.
TEST(SortByName, StableByteOrderOfLowerCase) {
  struct Case {
    std::vector<std::string> listed;
    std::vector<std::string> want;
  } cases[] = {
      {{"beta", "Alpha", "alpha", "_x", "10", "9", "Zeta"}, {"10", "9", "_x", "Alpha", "alpha", "beta", "Zeta"}},
      {{"beta", "alpha", "Alpha"}, {"alpha", "Alpha", "beta"}},
      {{"ab", "a"}, {"a", "ab"}},
      {{"\xC3\x89mile", "zeta", "Zz"}, {"zeta", "Zz", "\xC3\x89mile"}},
      // "οδοσ" (medial sigma) is listed first, but ΟΔΟΣ lowers to the final
      // sigma, which sorts before the medial one.
      {{"\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"},
       {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83"}},
      // The final form ties with the capital, so the listing order stays.
      {{"\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"},
       {"\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"}},
  };
  // The same rows run through both the collection and the environment sort, which must agree.
  for (const auto& c : cases) {
    std::vector<Collection> cols;
    for (const auto& n : c.listed) cols.push_back(new_collection(n));
    // The sort is done in place on the vector.
    sort_collections_by_name(cols);
    EXPECT_EQ(names_of(cols), c.want);

    std::vector<Environment> envs;
    for (const auto& n : c.listed) envs.push_back(new_environment(n));
    sort_environments_by_name(envs);
    std::vector<std::string> got;
    for (const auto& e : envs) got.push_back(e.name);
    EXPECT_EQ(got, c.want);
  }
}

// ---------------------------------------------------------------- migration

TEST(MigrateLegacyRequestNames, Table) {
  // As the rows show, a name splits only at " / " with spaces, only when `folder_path` is empty,
  // and only when at least one non-empty folder part is left before the last part. Parts are
  // trimmed and empty ones dropped, so "A /  / B" becomes B under A. Neither " / Solo" (no folder
  // left) nor "A/B" (no spaced separator) changes.
  struct Case {
    std::string name;
    FolderPath folder_path;
    bool changed;
    std::string want_name;
    FolderPath want_path;
  } cases[] = {
      {"Users / Admin / List", {}, true, "List", {"Users", "Admin"}},
      {"  Users  /  List ", {}, true, "List", {"Users"}},
      {"A /  / B", {}, true, "B", {"A"}},
      {" / Solo", {}, false, " / Solo", {}},
      {"A/B", {}, false, "A/B", {}},
      {"Plain", {}, false, "Plain", {}},
      {"X / Y", {"Kept"}, false, "X / Y", {"Kept"}},
      {"\xC2\xA0 / \xE3\x80\x80", {}, false, "\xC2\xA0 / \xE3\x80\x80", {}},
  };
  for (const auto& c : cases) {
    ApiRequest r = new_api_request();
    r.name = c.name;
    r.folder_path = c.folder_path;
    // The return value is checked apart from the fields, since an untouched request must also
    // report false.
    EXPECT_EQ(migrate_legacy_request_names(r), c.changed) << c.name;
    EXPECT_EQ(r.name, c.want_name) << c.name;
    EXPECT_EQ(r.folder_path, c.want_path) << c.name;
  }
}

// ---------------------------------------------------------------- loading

TEST(LoadAppData, ReadsOnlyJsonFilesThatParse) {
  DataFolder f;
  // The stem is the name less its last ".json", so "a-1" here and "x.tar" for the next file.
  f.collection("a-1.json", collection_json(id_n(1), "A"));
  f.collection("x.tar.json", collection_json(id_n(2), "TarJson"));
  // An upper-case extension does not count: not loaded and not noted.
  f.collection("Notes.JSON", collection_json(id_n(3), "Upper"));
  // A name that is only the extension is neither loaded nor noted.
  f.collection(".json", collection_json(id_n(4), "DotOnly"));
  f.collection("noext", collection_json(id_n(5), "NoExt"));
  // One byte past the JSON is enough for the file not to parse; it is noted.
  f.collection("trailing.json", collection_json(id_n(6), "Trailing") + "x");
  f.collection("empty.json", "");
  // Text led by a byte order mark does not load and is noted.
  f.collection("bom.json", "\xEF\xBB\xBF" + collection_json(id_n(7), "Bom"));
  // A request without a url makes the whole collection fail to load, not just that request.
  f.collection("nourl.json",
               collection_json(id_n(8), "NoUrl", "[{\"id\": \"" + id_n(9) + "\", \"name\": \"r\", \"method\": \"GET\"}]"));
  // A non-UTF-8 byte in a string makes the file fail; it is noted.
  f.collection("latin1.json", collection_json(id_n(10), "Caf\xE9"));
  // Whitespace before and after the JSON is accepted, so "Spaced" loads.
  f.collection("space.json", " \t\r\n" + collection_json(id_n(11), "Spaced") + "\r\n\t ");
  // The name ends in a temp-file suffix, not ".json", so it is neither loaded nor noted.
  f.collection(".tmp.json.tmp-1-0", collection_json(id_n(12), "Temp"));
  // A directory with a data file's name is skipped without a note.
  fs::create_directory(f.paths.collections_dir / "folder.json");
  f.environment("e.json", env_json(id_n(20), "E"));

  AppData data = load_app_data(f.paths);
  // Sorted by lower-cased name: "a" < "spaced" < "tarjson".
  EXPECT_EQ(names_of(data.collections), (std::vector<std::string>{"A", "Spaced", "TarJson"}));
  ASSERT_EQ(data.collections.size(), 3u);
  EXPECT_EQ(data.collections[0].file_stem, "a-1");
  EXPECT_EQ(data.collections[1].file_stem, "space");
  EXPECT_EQ(data.collections[2].file_stem, "x.tar");
  ASSERT_EQ(data.environments.size(), 1u);
  EXPECT_EQ(data.environments[0].file_stem, "e");
  // Nothing was migrated, so nothing was written.
  EXPECT_EQ(read_file(f.paths.collections_dir / "a-1.json"), collection_json(id_n(1), "A"));
  EXPECT_FALSE(fs::exists(f.paths.workspace_file));
  // The data files that do not load are named; other names and the folder are no data files.
  std::vector<std::string> noted, want;
  // Each note begins with the file's path; cutting at " could not be read (" leaves just that path
  // for comparison.
  for (const std::string& note : data.load_notes) noted.push_back(note.substr(0, note.find(" could not be read (")));
  // The names are listed in sorted order, so `want` matches `noted` once that is sorted too.
  for (const char* name : {"bom.json", "empty.json", "latin1.json", "nourl.json", "trailing.json"})
    want.push_back((f.paths.collections_dir / name).string());
  std::sort(noted.begin(), noted.end());
  EXPECT_EQ(noted, want);
}

// A collection or environment file that does not load is left as it is and
// named once, on standard error and in the notes the page shows.
TEST(LoadAppData, DamagedCollectionAndEnvironmentFilesAreNamedAndLeftAsTheyAre) {
  DataFolder f;
  f.collection("good.json", collection_json(id_n(1), "Good"));
  f.environment("good.json", env_json(id_n(2), "Good"));
  struct Case {
    fs::path file;
    std::string text, why;
  } cases[] = {
      {f.paths.collections_dir / "cut.json", collection_json(id_n(3), "Cut").substr(0, 30), ""},
      {f.paths.collections_dir / "latin1.json", collection_json(id_n(4), "Caf\xE9"), "not UTF-8 text"},
      {f.paths.environments_dir / "wrong.json", "{\"id\": \"" + id_n(5) + "\", \"name\": 7, \"variables\": []}", ""},
      {f.paths.environments_dir / "locked.json", env_json(id_n(6), "Locked"), std::strerror(EACCES)},
  };
  for (const Case& c : cases) write_file(c.file, c.text);
  // Unreadable by its owner too; root reads it anyway, and it then loads.
  ASSERT_EQ(::chmod(cases[3].file.c_str(), 0), 0);
  // Records whether reading was really refused, which sets how many notes to expect: four for a
  // normal user, three as root, where the file loads.
  const bool locked = ::access(cases[3].file.c_str(), R_OK) != 0;
  // Listings taken before the load show that no file is renamed, moved or removed.
  const std::vector<std::string> before_c = list_names(f.paths.collections_dir),
                                 before_e = list_names(f.paths.environments_dir);

  // Standard error is captured across the load so the printed lines can be compared with the
  // notes.
  testing::internal::CaptureStderr();
  AppData data = load_app_data(f.paths);
  const std::string said = testing::internal::GetCapturedStderr();

  EXPECT_EQ(names_of(data.collections), std::vector<std::string>{"Good"});
  ASSERT_GE(data.environments.size(), 1u);
  // Checked as at-least-one because as root "Locked" loads too; "Good" still sorts first.
  EXPECT_EQ(data.environments[0].name, "Good");
  EXPECT_EQ(list_names(f.paths.collections_dir), before_c);
  EXPECT_EQ(list_names(f.paths.environments_dir), before_e);
  std::string lines;
  for (const std::string& note : data.load_notes) lines += "sorvel: " + note + "\n";
  // Every note is printed once with the "sorvel: " prefix, in note order, and nothing else is
  // printed.
  EXPECT_EQ(said, lines);
  for (const Case& c : cases) {
    ::chmod(c.file.c_str(), 0600);
    EXPECT_EQ(read_file(c.file), c.text) << c.file;
    // Skipped when the unreadable file was in fact read, as root.
    if (&c == &cases[3] && !locked) continue;
    // The count must be exactly one, so a note repeated for the same file would fail.
    auto named = std::count_if(data.load_notes.begin(), data.load_notes.end(), [&](const std::string& note) {
      return note.starts_with(c.file.string() + " could not be read (" + c.why) &&
             note.ends_with("); it is not loaded and is left as it is");
    });
    EXPECT_EQ(named, 1) << c.file << "\n" << said;
  }
  EXPECT_EQ(data.load_notes.size(), locked ? 4u : 3u) << said;
}

// Every data-file name here is a FIFO with no writer. Opening one to read would wait for a writer,
// so the test fails if the load has not returned within 20 seconds.
TEST(LoadAppData, FifoNamedJsonIsSkippedWithoutBlocking) {
  DataFolder f;
  f.collection("good.json", collection_json(id_n(1), "Good"));
  ASSERT_EQ(::mkfifo((f.paths.collections_dir / "x.json").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((f.paths.environments_dir / "y.json").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(f.paths.history_file.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(f.paths.workspace_file.c_str(), 0600), 0);

  // The load runs on its own thread so the test thread can stop waiting.
  auto loading = std::async(std::launch::async, [&] { return load_app_data(f.paths); });
  if (loading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // Unblock the loader so the test can end, then fail.
    for (auto p : {f.paths.collections_dir / "x.json", f.paths.environments_dir / "y.json", f.paths.history_file,
                   f.paths.workspace_file})
      write_file(p, "");
    FAIL() << "loading blocked on a FIFO";
  }
  AppData data = loading.get();
  // Only the regular file loads; the FIFO named like a collection is skipped without a note being
  // checked.
  EXPECT_EQ(names_of(data.collections), std::vector<std::string>{"Good"});
  // No environment loads and no demo data is seeded, since one collection exists.
  EXPECT_TRUE(data.environments.empty());
  EXPECT_TRUE(data.history.empty());
}

TEST(LoadAppData, LegacyNamesMigrateAndTheFileIsRewrittenAtOnce) {
  DataFolder f;
  // Of the four requests, only the first splits (into Users/Admin). The next two have no spaced
  // separator with a folder before it, and the last already has a folder path, so it is kept.
  std::string reqs = "[" + request_json(id_n(2), "Users / Admin / List") + ", " +
                     request_json(id_n(3), " / Solo") + ", " + request_json(id_n(4), "A/B") + ", " +
                     request_json(id_n(5), "X / Y", ", \"folder_path\": [\"F\"]") + "]";
  // A file name other than the canonical stem: the rewrite moves it.
  f.collection("legacy.json", collection_json(id_n(1), "Legacy", reqs));

  AppData data = load_app_data(f.paths);
  ASSERT_EQ(data.collections.size(), 1u);
  const Collection& c = data.collections[0];
  ASSERT_EQ(c.requests.size(), 4u);
  EXPECT_EQ(c.requests[0].name, "List");
  EXPECT_EQ(c.requests[0].folder_path, (FolderPath{"Users", "Admin"}));
  EXPECT_EQ(c.requests[1].name, " / Solo");
  EXPECT_EQ(c.requests[2].name, "A/B");
  EXPECT_EQ(c.requests[3].name, "X / Y");
  EXPECT_EQ(c.requests[3].folder_path, FolderPath{"F"});
  // The rewrite saves under the stem made from the name and id, replacing "legacy.json".
  EXPECT_EQ(c.file_stem, make_file_id("Legacy", c.id));
  // Exactly one file remains, so the old name was removed, not copied.
  EXPECT_EQ(list_names(f.paths.collections_dir), std::vector<std::string>{*c.file_stem + ".json"});

  // The rewritten file loads back with the migrated fields.
  AppData again = load_app_data(f.paths);
  ASSERT_EQ(again.collections.size(), 1u);
  // The whole collection compares equal, so the rewrite carries every migrated field.
  EXPECT_EQ(again.collections[0], c);
}

// Folders past the bound that every way in applies were possible before it:
// such a file loads whole rather than losing its requests or their places.
TEST(LoadAppData, FoldersDeeperThanTheBoundLoadWhole) {
  DataFolder f;
  std::string path_json;
  FolderPath path;
  // Builds 200 nested folder names, f0 to f199, in memory and as JSON array text side by side.
  for (int i = 0; i < 200; ++i) {
    path.push_back("f" + std::to_string(i));
    // A comma goes before every name but the first.
    path_json += std::string(i ? ", " : "") + "\"f" + std::to_string(i) + "\"";
  }
  const std::string request = request_json(id_n(2), "r", ", \"folder_path\": [" + path_json + "]");
  f.collection("deep.json", collection_json(id_n(1), "Deep", "[" + request + "]"));
  AppData data = load_app_data(f.paths);
  ASSERT_EQ(data.collections.size(), 1u);
  ASSERT_EQ(data.collections[0].requests.size(), 1u);
  // The whole 200-part path survives loading, none of it cut or dropped.
  EXPECT_EQ(data.collections[0].requests[0].folder_path, path);
}

// Sets both access and modification time; `nanos` lets two files differ within one second.
void set_modified(const fs::path& file, time_t seconds, long nanos = 0) {
  timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// A crash between writing a renamed record's new file and removing its old
// one leaves two files with one id: the newer one is the record.
TEST(LoadAppData, InterruptedRenameKeepsOnlyTheNewestFilePerId) {
  DataFolder f;
  f.collection("old-name-00000000.json", collection_json(id_n(1), "Old name"));
  f.collection("new-name-00000000.json", collection_json(id_n(1), "New name"));
  f.collection("other-00000000.json", collection_json(id_n(2), "Other"));
  // The two files differ only by one nanosecond, so the newer one is found only if the sub-second
  // part of the time is compared.
  set_modified(f.paths.collections_dir / "old-name-00000000.json", 1'700'000'000, 5);
  set_modified(f.paths.collections_dir / "new-name-00000000.json", 1'700'000'000, 6);
  // Environments alike; here the newer file sorts first by name.
  f.environment("a-00000000.json", env_json(id_n(3), "A newest"));
  f.environment("b-00000000.json", env_json(id_n(3), "B older"));
  // Three files share one id: the newest is kept and both older ones are set aside.
  f.environment("c-00000000.json", env_json(id_n(3), "C oldest"));
  set_modified(f.paths.environments_dir / "a-00000000.json", 1'700'000'300);
  set_modified(f.paths.environments_dir / "b-00000000.json", 1'700'000'200);
  set_modified(f.paths.environments_dir / "c-00000000.json", 1'700'000'100);

  AppData data = load_app_data(f.paths);
  EXPECT_EQ(names_of(data.collections), (std::vector<std::string>{"New name", "Other"}));
  EXPECT_EQ(data.collections[0].file_stem, "new-name-00000000");
  ASSERT_EQ(data.environments.size(), 1u);
  EXPECT_EQ(data.environments[0].name, "A newest");
  // The older collection file has left the collections folder; "other" is untouched.
  EXPECT_EQ(list_names(f.paths.collections_dir),
            (std::vector<std::string>{"new-name-00000000.json", "other-00000000.json"}));
  EXPECT_EQ(list_names(f.paths.environments_dir), std::vector<std::string>{"a-00000000.json"});
  // The older files are set aside, not removed.
  EXPECT_EQ(list_names(f.paths.storage_dir / "superseded" / "collections"),
            std::vector<std::string>{"old-name-00000000.json"});
  EXPECT_EQ(list_names(f.paths.storage_dir / "superseded" / "environments"),
            (std::vector<std::string>{"b-00000000.json", "c-00000000.json"}));

  // The leftovers are never loaded again: a delete now removes the only loaded copy.
  ASSERT_TRUE(delete_collection_file(f.paths.collections_dir, data.collections[0]));
  AppData again = load_app_data(f.paths);
  EXPECT_EQ(names_of(again.collections), std::vector<std::string>{"Other"});
}

// A copy of a data file made by hand (or by a sync tool) shares its id: the
// most recently written one is loaded and the other is moved aside whole,
// said once on standard error, and never touched again.
TEST(LoadAppData, HandMadeCopyIsMovedAsideNotDeleted) {
  DataFolder f;
  const std::string original = collection_json(id_n(1), "API", "[" + request_json(id_n(10), "List") + "]");
  f.collection("api-00000000.json", original);
  // The copy is newer, so it is the one loaded although its name is not the stem the id makes.
  f.collection("api-00000000 copy.json", collection_json(id_n(1), "API edited"));
  set_modified(f.paths.collections_dir / "api-00000000.json", 1'700'000'000);
  set_modified(f.paths.collections_dir / "api-00000000 copy.json", 1'700'000'100);
  f.environment("dev-00000000.json", env_json(id_n(3), "Dev"));
  // Here the conflicted copy is older, so the file under the plain stem stays loaded.
  f.environment("dev-00000000 (conflicted copy).json", env_json(id_n(3), "Dev conflicted"));
  set_modified(f.paths.environments_dir / "dev-00000000.json", 1'700'000'200);
  set_modified(f.paths.environments_dir / "dev-00000000 (conflicted copy).json", 1'700'000'100);
  const fs::path aside = f.paths.storage_dir / "superseded";

  testing::internal::CaptureStderr();
  AppData data = load_app_data(f.paths);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(names_of(data.collections), std::vector<std::string>{"API edited"});
  ASSERT_EQ(data.environments.size(), 1u);
  EXPECT_EQ(data.environments[0].name, "Dev");
  EXPECT_EQ(list_names(aside / "collections"), std::vector<std::string>{"api-00000000.json"});
  // The set-aside file keeps its content whole, requests included.
  EXPECT_EQ(read_file(aside / "collections" / "api-00000000.json"), original);
  EXPECT_EQ(list_names(aside / "environments"), std::vector<std::string>{"dev-00000000 (conflicted copy).json"});
  // One message covers both kinds: each path on its own line, indented two spaces, collections
  // before environments.
  EXPECT_EQ(said,
            "Sorvel: of the data files that share an id only the most recently written is loaded; the others were "
            "moved aside:\n  " +
                (aside / "collections" / "api-00000000.json").native() + "\n  " +
                (aside / "environments" / "dev-00000000 (conflicted copy).json").native() + "\n");

  // Nothing left to mend: nothing said, and what was set aside stays as it is.
  testing::internal::CaptureStderr();
  // The second load finds one file per id, so it prints nothing and moves nothing.
  AppData again = load_app_data(f.paths);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(names_of(again.collections), std::vector<std::string>{"API edited"});
  EXPECT_EQ(read_file(aside / "collections" / "api-00000000.json"), original);

  // A second copy under a name already set aside keeps both.
  f.collection("api-00000000.json", collection_json(id_n(1), "API older"));
  set_modified(f.paths.collections_dir / "api-00000000.json", 1'600'000'000);
  testing::internal::CaptureStderr();
  EXPECT_EQ(names_of(load_app_data(f.paths).collections), std::vector<std::string>{"API edited"});
  // The clash is kept apart by adding " (2)" before ".json", and the message names that new file.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("api-00000000 (2).json"), std::string::npos);
  EXPECT_EQ(list_names(aside / "collections"),
            (std::vector<std::string>{"api-00000000 (2).json", "api-00000000.json"}));
  EXPECT_EQ(read_file(aside / "collections" / "api-00000000.json"), original);
  // The loaded copy keeps its hand-made name; the load does not rename it.
  EXPECT_EQ(list_names(f.paths.collections_dir), std::vector<std::string>{"api-00000000 copy.json"});
}

// A crash during a move between collections leaves the request in both.
TEST(LoadAppData, RequestIdSeenTwiceGetsAFreshIdInTheLaterPlace) {
  DataFolder f;
  // The same request id, 10, is written into both collections.
  f.collection("a.json", collection_json(id_n(1), "A", "[" + request_json(id_n(10), "Moved") + "]"));
  f.collection("b.json", collection_json(id_n(2), "B",
                                         "[" + request_json(id_n(10), "Moved") + ", " +
                                             request_json(id_n(11), "Kept") + "]"));

  AppData data = load_app_data(f.paths);
  ASSERT_EQ(data.collections.size(), 2u);
  ASSERT_EQ(data.collections[0].requests.size(), 1u);
  ASSERT_EQ(data.collections[1].requests.size(), 2u);
  // A is loaded first here, so its request keeps id 10 and B's copy is the later one.
  EXPECT_EQ(to_string(data.collections[0].requests[0].id), id_n(10));
  Uuid fresh = data.collections[1].requests[0].id;
  // The later copy gets a new id but keeps its name and place.
  EXPECT_NE(to_string(fresh), id_n(10));
  EXPECT_EQ(data.collections[1].requests[0].name, "Moved");
  // The other request in B keeps its id.
  EXPECT_EQ(to_string(data.collections[1].requests[1].id), id_n(11));

  // Saved at once, so the fresh id holds across restarts.
  AppData again = load_app_data(f.paths);
  ASSERT_EQ(again.collections.size(), 2u);
  // The fresh id was saved at load time, so the second load reads the same one back.
  EXPECT_EQ(again.collections[1].requests[0].id, fresh);
}

TEST(LoadAppData, TemporaryFilesOfInterruptedWritesAreRemoved) {
  DataFolder f;
  f.collection("a.json", collection_json(id_n(1), "A"));
  // No process has a pid this large: the writer is gone.
  f.collection(".a.json.tmp-2147483646-0", "{\"half");
  f.environment(".e.json.tmp-2147483646-7", "{");
  // Temp files beside the history in the storage folder are cleaned up as well.
  write_file(f.paths.storage_dir / ".history.json.tmp-2147483646-3", "[");
  // A live writer's file stays while it is young, and goes once it is old.
  std::string mine = ".w.json.tmp-" + std::to_string(::getppid()) + "-1";
  f.collection(mine, "{");
  std::string stale = ".s.json.tmp-" + std::to_string(::getppid()) + "-2";
  f.collection(stale, "{");
  // Backdated by an hour (3600 s), this file is removed although its writer's pid is alive.
  set_modified(f.paths.collections_dir / stale, ::time(nullptr) - 3600);
  // Names that only look alike are not ours.
  f.collection(".notes.tmp-x-1", "keep");
  // Without the leading dot the name does not match either.
  f.collection("plain.tmp-1-1", "keep");

  (void)load_app_data(f.paths);
  // Listed in byte order: ".notes" before ".w" before "a" before "plain"; only the two lookalikes,
  // the young live file and the data file remain.
  EXPECT_EQ(list_names(f.paths.collections_dir),
            (std::vector<std::string>{".notes.tmp-x-1", mine, "a.json", "plain.tmp-1-1"}));
  // The environment's only file was a dead writer's temp file, so the folder ends empty.
  EXPECT_TRUE(list_names(f.paths.environments_dir).empty());
  EXPECT_FALSE(fs::exists(f.paths.storage_dir / ".history.json.tmp-2147483646-3"));
}

TEST(LoadAppData, StemThatIsNotUtf8IsKeptSoTheNextSaveReplacesTheFile) {
  DataFolder f;
  f.collection("caf\xE9.json", collection_json(id_n(1), "Cafe"));
  f.environment("env\xFF.json", env_json(id_n(2), "Env"));
  AppData data = load_app_data(f.paths);
  ASSERT_EQ(data.collections.size(), 1u);
  // A stem that is not UTF-8 is kept byte for byte, so the save can find and replace that exact
  // file.
  EXPECT_EQ(data.collections[0].file_stem, "caf\xE9");
  ASSERT_EQ(data.environments.size(), 1u);
  EXPECT_EQ(data.environments[0].file_stem, "env\xFF");

  ASSERT_TRUE(save_collection(f.paths.collections_dir, data.collections[0]));
  ASSERT_TRUE(save_environment(f.paths.environments_dir, data.environments[0]));
  // The save writes under the stem made from the name and the id's first eight characters,
  // "cafe-00000000", and the old file is gone.
  EXPECT_EQ(list_names(f.paths.collections_dir), std::vector<std::string>{"cafe-00000000.json"});
  EXPECT_EQ(list_names(f.paths.environments_dir), std::vector<std::string>{"env-00000000.json"});
}

// Editing form adds one empty row to each list: params, headers and variables end in an empty row.
// The url-encoded list, the multipart list and the extractors, empty in the file, each become one
// empty row.
TEST(LoadAppData, EveryLoadedRecordIsInEditingForm) {
  DataFolder f;
  f.collection("c.json", collection_json(id_n(1), "C", "[" + request_json(id_n(2), "R") + "]"));
  f.environment("e.json", env_json(id_n(3), "E"));
  write_file(f.paths.history_file, "[{\"id\": \"" + id_n(4) + "\", \"timestamp\": \"2024-01-02T03:04:05Z\", " +
                                       "\"request\": " + request_json(id_n(5), "H") +
                                       ", \"status\": 200, \"duration_ms\": 5, \"size_bytes\": 7}]");
  // The active environment id names no environment, and tab index 7 is past the single tab; both
  // load as written.
  write_file(f.paths.workspace_file, "{\"active_env_id\": \"" + id_n(99) + "\", \"open_tabs\": [{\"request\": " +
                                         request_json(id_n(6), "T") + "}], \"active_tab_idx\": 7}");

  AppData data = load_app_data(f.paths);
  auto check = [](const ApiRequest& r, const std::string& label) {
    ASSERT_FALSE(r.params.empty()) << label;
    EXPECT_EQ(r.params.back(), KeyValue{}) << label;
    // The single header A plus the empty row.
    ASSERT_EQ(r.headers.size(), 2u) << label;
    EXPECT_EQ(r.headers.front().key, "A") << label;
    EXPECT_EQ(r.headers.back(), KeyValue{}) << label;
    EXPECT_EQ(r.body.url_encoded, std::vector<KeyValue>{KeyValue{}}) << label;
    EXPECT_EQ(r.body.multipart, std::vector<FormField>{FormField{}}) << label;
    EXPECT_EQ(r.extractors, std::vector<ResponseExtractor>{ResponseExtractor{}}) << label;
  };
  ASSERT_EQ(data.collections.size(), 1u);
  check(data.collections[0].requests.at(0), "collection");
  ASSERT_EQ(data.history.size(), 1u);
  check(data.history[0].request, "history");
  EXPECT_EQ(data.history[0].status, 200);
  ASSERT_EQ(data.prefs.open_tabs.size(), 1u);
  check(data.prefs.open_tabs[0].request, "tab");
  ASSERT_EQ(data.environments.size(), 1u);
  // The one variable k plus the empty row.
  EXPECT_EQ(data.environments[0].variables.size(), 2u);
  EXPECT_EQ(data.environments[0].variables.back(), EnvVar{});
  // An active id that names no environment is kept as it is, and so is the index.
  EXPECT_EQ(data.prefs.active_env_id, parse_uuid(id_n(99)).value());
  EXPECT_EQ(data.prefs.active_tab_idx, 7u);
}

// A history written before its bodies were bounded loads whole: every entry
// stays, with its figures, and the bodies are cut to the history's total,
// the newest kept first.
TEST(LoadAppData, OldHistoryWithBigBodiesIsBoundedOnLoad) {
  DataFolder f;
  constexpr int kEntries = 3;
  // The history's total is no larger than one entry's limit, so the total is what bounds these
  // bodies.
  static_assert(kHistoryTextsTotal <= kHistoryEntryTextLimit);
  // Three bodies of 600 KiB each.
  const std::size_t big = 600 * 1024;
  std::string history = "[";
  for (int i = 0; i < kEntries; ++i) {
    const std::string body = "{\"body_type\": \"raw_text\", \"raw\": \"" + std::string(big, 'b') +
                             "\", \"url_encoded\": [], \"multipart\": []}";
    std::string request = request_json(id_n(100 + i), "H" + std::to_string(i));
    // Everything from the body object to the end is replaced by the big body and the request's
    // closing brace.
    request.replace(request.find("{\"body_type\""), std::string::npos, body + "}");
    history += (i ? ", " : "") + std::string("{\"id\": \"") + id_n(i + 1) +
               "\", \"timestamp\": \"2024-01-02T03:04:05Z\", \"request\": " + request +
               ", \"status\": 201, \"duration_ms\": 5, \"size_bytes\": " + std::to_string(i) + "}";
  }
  history += "]";
  write_file(f.paths.history_file, history);

  AppData data = load_app_data(f.paths);
  ASSERT_EQ(data.history.size(), std::size_t{kEntries});
  std::size_t kept_total = 0;
  for (int i = 0; i < kEntries; ++i) {
    const HistoryEntry& entry = data.history[i];
    EXPECT_EQ(entry.id, parse_uuid(id_n(i + 1)).value()) << i;
    EXPECT_EQ(entry.request.name, "H" + std::to_string(i)) << i;
    EXPECT_EQ(entry.status, 201) << i;
    EXPECT_EQ(entry.size_bytes, std::uint64_t(i)) << i;
    // The header's value "1" counts with the body, and is kept first.
    EXPECT_EQ(entry.cut_body_bytes, std::uint64_t{big + 1}) << i;
    // Entry 0, first in the list, takes the whole total: its header value first, then
    // kHistoryTextsTotal - 1 body bytes. Entries 1 and 2 keep no text.
    EXPECT_EQ(entry.request.headers.at(0).value, i == 0 ? "1" : "") << i;
    EXPECT_EQ(entry.request.body.raw.size(), i == 0 ? kHistoryTextsTotal - 1 : 0) << i;
    kept_total += history_text_bytes(entry.request);
  }
  // The kept texts add up to exactly the total, so no budget is left over or overrun.
  EXPECT_EQ(kept_total, kHistoryTextsTotal);
}

TEST(LoadAppData, BadHistoryOrWorkspaceStartEmpty) {
  struct Case {
    std::string label;
    std::string history;
    std::string workspace;
  } cases[] = {
      {"one malformed entry", "[{\"id\": \"" + id_n(1) + "\"}]", "{\"active_tab_idx\": -1}"},
      {"object instead of array", "{}", "[]"},
      {"not UTF-8", "[\xFF]", "{\"open_tabs\": \"\xFF\"}"},
  };
  for (const auto& c : cases) {
    DataFolder f;
    f.environment("e.json", env_json(id_n(2), "E"));
    write_file(f.paths.history_file, c.history);
    write_file(f.paths.workspace_file, c.workspace);
    AppData data = load_app_data(f.paths);
    EXPECT_TRUE(data.history.empty()) << c.label;
    // A workspace that does not load gives the default prefs.
    EXPECT_EQ(data.prefs, WorkspacePrefs{}) << c.label;
    // Loading writes nothing back.
    EXPECT_EQ(read_file(f.paths.history_file), c.history) << c.label;
  }
}

// A history or workspace that does not load starts empty, and the next save
// would replace it: the damaged file is kept beside it first, said once.
TEST(LoadAppData, DamagedHistoryAndWorkspaceAreKeptBeforeTheNextSave) {
  // `status` is spliced in as raw JSON text, so a quoted value makes that entry's status a string.
  auto entry = [](int n, const std::string& status) {
    return "{\"id\": \"" + id_n(100 + n) + "\", \"timestamp\": \"2024-01-02T03:04:05Z\", \"request\": " +
           request_json(id_n(200 + n), "H" + std::to_string(n)) + ", \"status\": " + status +
           ", \"duration_ms\": 5, \"size_bytes\": 7}";
  };
  // Fifty valid entries. The second list is the same but for entry 30, whose status is the string
  // "200", enough to make the whole file fail.
  std::string fifty = "[", one_text_status = "[";
  for (int n = 0; n < 50; ++n) {
    fifty += (n ? ", " : "") + entry(n, "200");
    one_text_status += (n ? ", " : "") + entry(n, n == 30 ? "\"200\"" : "200");
  }
  fifty += "]\n";
  one_text_status += "]\n";
  const std::string workspace = "{\"open_tabs\": [{\"request\": " + request_json(id_n(6), "T") + "}]}\n";
  struct Case {
    std::string label, history, workspace;
  } cases[] = {
      {"a status as text", one_text_status, "{\"active_tab_idx\": -1}"},
      {"cut files", fifty.substr(0, fifty.size() / 2), workspace.substr(0, workspace.size() - 9)},
      {"not UTF-8", "[\xFF]", "{\"open_tabs\": \"\xFF\"}"},
  };
  // Finds kept copies by their "<name>.damaged-" prefix; what follows the prefix is not checked.
  auto kept_in = [](const DataFolder& f, const std::string& name) {
    std::vector<std::string> kept;
    for (const std::string& n : list_names(f.paths.storage_dir))
      if (n.starts_with(name + ".damaged-")) kept.push_back(n);
    return kept;
  };
  for (const auto& c : cases) {
    DataFolder f;
    f.environment("e.json", env_json(id_n(2), "E"));
    write_file(f.paths.history_file, c.history);
    write_file(f.paths.workspace_file, c.workspace);
    testing::internal::CaptureStderr();
    AppData data = load_app_data(f.paths);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(data.history.empty()) << c.label;
    EXPECT_EQ(data.prefs, WorkspacePrefs{}) << c.label;
    const std::vector<std::string> history_kept = kept_in(f, "history.json"), workspace_kept = kept_in(f, "workspace.json");
    // Exactly one kept copy of each file.
    ASSERT_EQ(history_kept.size(), 1u) << c.label;
    ASSERT_EQ(workspace_kept.size(), 1u) << c.label;
    EXPECT_EQ(read_file(f.paths.storage_dir / history_kept[0]), c.history) << c.label;
    EXPECT_EQ(read_file(f.paths.storage_dir / workspace_kept[0]), c.workspace) << c.label;
    // Two lines, one for each damaged file.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
    std::string noted;  // the page's notes are the lines said
    for (const std::string& note : data.load_notes) noted += "sorvel: " + note + "\n";
    EXPECT_EQ(noted, said);
    // Each note names the damaged file and then the path of its kept copy.
    EXPECT_NE(said.find("sorvel: " + f.paths.history_file.string() + " could not be read ("), std::string::npos) << said;
    EXPECT_NE(said.find("; it is kept as " + (f.paths.storage_dir / history_kept[0]).string() + "\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("; it is kept as " + (f.paths.storage_dir / workspace_kept[0]).string() + "\n"),
              std::string::npos)
        << said;

    // A second start keeps nothing more and says nothing more.
    testing::internal::CaptureStderr();
    // The damaged file is still in place, yet a second load neither notes it nor keeps another
    // copy.
    EXPECT_TRUE(load_app_data(f.paths).load_notes.empty()) << c.label;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.label;
    EXPECT_EQ(kept_in(f, "history.json").size(), 1u) << c.label;

    // The next saves replace the files; the kept ones stay as they were.
    ASSERT_TRUE(save_history(f.paths.history_file, {}));
    ASSERT_TRUE(save_workspace(f.paths, WorkspacePrefs{}));
    // An empty history saves as "[]" and a newline.
    EXPECT_EQ(read_file(f.paths.history_file), "[]\n");
    EXPECT_EQ(read_file(f.paths.storage_dir / history_kept[0]), c.history) << c.label;
    EXPECT_EQ(read_file(f.paths.storage_dir / workspace_kept[0]), c.workspace) << c.label;
  }

  // A file that loads, or one that holds nothing, is not kept.
  DataFolder f;
  // A history that loads and an empty workspace: neither is kept and nothing is printed.
  write_file(f.paths.history_file, fifty);
  write_file(f.paths.workspace_file, "");
  testing::internal::CaptureStderr();
  EXPECT_EQ(load_app_data(f.paths).history.size(), 50u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(kept_in(f, "history.json").size() + kept_in(f, "workspace.json").size(), 0u);
}

TEST(LoadAppData, MissingFoldersLoadNothingAndSeed) {
  TempDir tmp;
  // The data folder is a plain file: nothing can be listed or written.
  write_file(tmp / "data", "x");
  // Nothing can be listed or written, yet the demo seed still comes back in memory: one
  // collection, two environments.
  AppData data = load_app_data(data_paths_for(tmp / "data"));
  EXPECT_EQ(data.collections.size(), 1u);
  EXPECT_EQ(data.environments.size(), 2u);
}

// ---------------------------------------------------------------- demo seed

TEST(LoadAppData, SeedsOnlyWithoutCollectionsAndEnvironments) {
  // Seeding happens only when there is no collection and no environment; a history or a workspace
  // alone does not prevent it.
  struct Case {
    std::string label;
    bool collection, environment, history, workspace;
    bool seeded;
  } cases[] = {
      {"empty", false, false, false, false, true},
      {"only a collection", true, false, false, false, false},
      {"only an environment", false, true, false, false, false},
      {"only a history", false, false, true, false, true},
      {"only a workspace", false, false, false, true, true},
  };
  for (const auto& c : cases) {
    DataFolder f;
    if (c.collection) f.collection("c.json", collection_json(id_n(1), "C"));
    if (c.environment) f.environment("e.json", env_json(id_n(2), "E"));
    if (c.history) write_file(f.paths.history_file, "[]");
    if (c.workspace)
      write_file(f.paths.workspace_file,
                 "{\"open_tabs\": [{\"request\": " + request_json(id_n(3), "Tab") + "}], \"active_tab_idx\": 0}");
    AppData data = load_app_data(f.paths);
    std::size_t cols = data.collections.size(), envs = data.environments.size();
    if (c.seeded) {
      EXPECT_EQ(cols, 1u) << c.label;
      EXPECT_EQ(envs, 2u) << c.label;
      ASSERT_FALSE(data.environments.empty());
      // The seed makes its first environment the active one.
      EXPECT_EQ(data.prefs.active_env_id, data.environments[0].id) << c.label;
    } else {
      EXPECT_EQ(cols + envs, 1u) << c.label;
      // Without a seed no environment is made active, since the files name none.
      EXPECT_FALSE(data.prefs.active_env_id) << c.label;
    }
    // A workspace's tabs are kept even when the seed runs.
    if (c.workspace) {
      ASSERT_EQ(data.prefs.open_tabs.size(), 1u) << c.label;
      EXPECT_EQ(data.prefs.open_tabs[0].request.name, "Tab") << c.label;
    }
    // Seeding never creates a history file; one is there only if the test wrote it.
    EXPECT_EQ(fs::exists(f.paths.history_file), c.history) << c.label;
  }
}

TEST(SeedDemoData, FilesByteForByte) {
  DataFolder f;
  AppData data = load_app_data(f.paths);
  ASSERT_EQ(data.collections.size(), 1u);
  ASSERT_EQ(data.environments.size(), 2u);
  const Collection& c = data.collections[0];
  const Environment& demo = data.environments[0];
  const Environment& local = data.environments[1];
  ASSERT_EQ(c.requests.size(), 2u);
  std::string cid = to_string(c.id), r1 = to_string(c.requests[0].id), r2 = to_string(c.requests[1].id);
  std::string did = to_string(demo.id), lid = to_string(local.id);

  // Each stem is the lower-cased, hyphenated name followed by the first eight characters of the
  // id.
  EXPECT_EQ(c.file_stem, "quick-start-examples-" + cid.substr(0, 8));
  EXPECT_EQ(demo.file_stem, "demo-public-api-" + did.substr(0, 8));
  EXPECT_EQ(local.file_stem, "localhost-dev-" + lid.substr(0, 8));
  EXPECT_EQ(list_names(f.paths.collections_dir), std::vector<std::string>{*c.file_stem + ".json"});
  EXPECT_EQ(list_names(f.paths.environments_dir),
            (std::vector<std::string>{*demo.file_stem + ".json", *local.file_stem + ".json"}));
  // After seeding the storage folder holds only the two record folders and the workspace; there is
  // no history file.
  EXPECT_EQ(list_names(f.paths.storage_dir),
            (std::vector<std::string>{"collections", "environments", "workspace.json"}));

  EXPECT_EQ(read_file(f.paths.collections_dir / (*c.file_stem + ".json")),
            "{\n"
            "  \"id\": \"" + cid + "\",\n"
            "  \"name\": \"Quick Start Examples\",\n"
            "  \"description\": \"Sample requests to test environment variables, JSON body, and Auth\",\n"
            "  \"requests\": [\n"
            "    {\n"
            "      \"id\": \"" + r1 + "\",\n"
            "      \"name\": \"List Posts (GET + Params)\",\n"
            "      \"method\": \"GET\",\n"
            "      \"url\": \"{{json_api}}/posts\",\n"
            "      \"params\": [\n"
            "        {\n"
            "          \"enabled\": true,\n"
            "          \"key\": \"_limit\",\n"
            "          \"value\": \"5\"\n"
            "        }\n"
            "      ],\n"
            "      \"headers\": [\n"
            "        {\n"
            "          \"enabled\": true,\n"
            "          \"key\": \"Accept\",\n"
            "          \"value\": \"application/json\"\n"
            "        }\n"
            "      ],\n"
            "      \"auth\": {\n"
            "        \"type\": \"none\"\n"
            "      },\n"
            "      \"body\": {\n"
            "        \"body_type\": \"none\",\n"
            "        \"raw\": \"\",\n"
            "        \"url_encoded\": [],\n"
            "        \"multipart\": []\n"
            "      }\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"" + r2 + "\",\n"
            "      \"name\": \"Echo JSON + Bearer Auth\",\n"
            "      \"method\": \"POST\",\n"
            "      \"url\": \"{{base_url}}/post\",\n"
            "      \"params\": [],\n"
            "      \"headers\": [\n"
            "        {\n"
            "          \"enabled\": true,\n"
            "          \"key\": \"X-Client\",\n"
            "          \"value\": \"sorvel-cpp\"\n"
            "        }\n"
            "      ],\n"
            "      \"auth\": {\n"
            "        \"type\": \"bearer\",\n"
            "        \"token\": \"{{demo_token}}\"\n"
            "      },\n"
            "      \"body\": {\n"
            "        \"body_type\": \"json\",\n"
            "        \"raw\": \"{\\n  \\\"app\\\": \\\"sorvel\\\",\\n  \\\"engine\\\": \\\"cpp\\\",\\n  \\\"fast\\\": true\\n}\",\n"
            "        \"url_encoded\": [],\n"
            "        \"multipart\": []\n"
            "      }\n"
            "    }\n"
            "  ]\n"
            "}\n");

  // Builds one variable object in the file's four-space indent; `last` drops the trailing comma.
  auto var = [](const std::string& key, const std::string& value, bool secret, bool last) {
    return std::string("    {\n      \"enabled\": true,\n      \"key\": \"") + key + "\",\n      \"value\": \"" + value +
           "\",\n      \"secret\": " + (secret ? "true" : "false") + "\n    }" + (last ? "\n" : ",\n");
  };
  EXPECT_EQ(read_file(f.paths.environments_dir / (*demo.file_stem + ".json")),
            "{\n  \"id\": \"" + did + "\",\n  \"name\": \"Demo Public API\",\n  \"variables\": [\n" +
                var("base_url", "https://httpbin.org", false, false) +
                var("json_api", "https://jsonplaceholder.typicode.com", false, false) +
                var("demo_token", "blue-ocean-mild-lemon-9817", true, true) + "  ]\n}\n");
  EXPECT_EQ(read_file(f.paths.environments_dir / (*local.file_stem + ".json")),
            "{\n  \"id\": \"" + lid + "\",\n  \"name\": \"Localhost Dev\",\n  \"variables\": [\n" +
                var("base_url", "http://localhost:8080", false, false) +
                var("demo_token", "qa-sandbox-value", true, true) + "  ]\n}\n");
  // The seeded workspace names the first environment's id, with no tabs and index 0.
  EXPECT_EQ(read_file(f.paths.workspace_file),
            "{\n  \"active_env_id\": \"" + did + "\",\n  \"open_tabs\": [],\n  \"active_tab_idx\": 0\n}\n");
}

TEST(SeedDemoData, RecordsInMemoryAreInEditingForm) {
  DataFolder f;
  AppData data = load_app_data(f.paths);
  ASSERT_EQ(data.collections.size(), 1u);
  const Collection& c = data.collections[0];
  EXPECT_EQ(c.name, "Quick Start Examples");
  EXPECT_TRUE(c.folders.empty());
  ASSERT_EQ(c.requests.size(), 2u);
  const ApiRequest& list = c.requests[0];
  const ApiRequest& echo = c.requests[1];
  EXPECT_NE(list.id, echo.id);
  // In memory, each list ends in an empty row, which the file did not hold.
  EXPECT_EQ(list.params, (std::vector<KeyValue>{key_value_new("_limit", "5"), KeyValue{}}));
  EXPECT_EQ(echo.params, std::vector<KeyValue>{KeyValue{}});
  EXPECT_EQ(echo.headers, (std::vector<KeyValue>{key_value_new("X-Client", "sorvel-cpp"), KeyValue{}}));
  EXPECT_EQ(echo.auth, AuthConfig{AuthBearer{"{{demo_token}}"}});
  EXPECT_EQ(echo.body.body_type, BodyType::Json);
  // The one extractor is the empty editing row.
  EXPECT_EQ(list.extractors.size(), 1u);
  EXPECT_FALSE(list.on_401_refresh_request_id);
  EXPECT_TRUE(list.folder_path.empty());

  ASSERT_EQ(data.environments.size(), 2u);
  EXPECT_EQ(data.environments[0].name, "Demo Public API");
  EXPECT_EQ(data.environments[1].name, "Localhost Dev");
  // Three variables plus the empty row make four; the local environment's two make three.
  EXPECT_EQ(data.environments[0].variables.size(), 4u);
  EXPECT_EQ(data.environments[1].variables.size(), 3u);
  EXPECT_EQ(data.environments[1].variables.back(), EnvVar{});
  EXPECT_TRUE(data.history.empty());

  // A second start loads the seeded files and does not seed again.
  AppData again = load_app_data(f.paths);
  // The second load reads back the files the seed wrote and matches the first load in full.
  EXPECT_EQ(again.collections, data.collections);
  EXPECT_EQ(again.environments, data.environments);
  EXPECT_EQ(again.prefs, data.prefs);
}

}  // namespace
}  // namespace sorvel
