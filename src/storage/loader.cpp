#include "storage/loader.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <expected>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "model/blank_rows.hpp"
#include "model/history_entry.hpp"
#include "model/record_readers.hpp"
#include "model/text.hpp"
#include "storage/damaged_file.hpp"
#include "storage/file_io.hpp"
#include "storage/file_store.hpp"
#include "storage/record_writes.hpp"

namespace sorvel {

namespace fs = std::filesystem;

bool migrate_legacy_request_names(ApiRequest& request) {
  if (!request.folder_path.empty()) return false;
  static constexpr std::string_view kSep = " / ";
  if (request.name.find(kSep) == std::string::npos) return false;

  std::vector<std::string> parts;
  std::string_view rest = request.name;
  for (;;) {
    std::size_t at = rest.find(kSep);
    std::string_view piece = trim_white_space(rest.substr(0, at));
    if (!piece.empty()) parts.emplace_back(piece);
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + kSep.size());
  }
  if (parts.size() < 2) return false;
  request.name = std::move(parts.back());
  parts.pop_back();
  request.folder_path = std::move(parts);
  return true;
}

std::string name_sort_key(std::string_view name) {
  if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return ascii_lower(name);
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  text.toLower(icu::Locale::getRoot());
  std::string key;
  text.toUTF8String(key);
  return key;
}

namespace {

template <class Record>
void sort_by_name(std::vector<Record>& records) {
  std::vector<std::string> keys;
  keys.reserve(records.size());
  for (const Record& r : records) keys.push_back(name_sort_key(r.name));
  std::vector<std::size_t> order(records.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<Record> sorted;
  sorted.reserve(records.size());
  for (std::size_t i : order) sorted.push_back(std::move(records[i]));
  records = std::move(sorted);
}

struct JsonFile {
  fs::path path;  // as messages name it
  std::string stem;  // file name without ".json", as raw bytes
  std::string text;
  timespec modified{};
};

// The ".json" files of a folder that read as UTF-8 text, in listing order.
// Only the final extension counts, and it must be exactly "json": ".json"
// alone has none, "Notes.JSON" a different one, "x.tar.json" has it. A file
// that cannot be read is left as it is and said into `notes`; a folder or
// FIFO of such a name, or a file gone meanwhile, is no data file.
std::vector<JsonFile> read_json_files(const AtPath& dir, std::vector<std::string>& notes) {
  std::vector<JsonFile> files;
  DIR* d = open_listing(dir);
  if (!d) return files;
  while (dirent* entry = ::readdir(d)) {
    std::string_view name = entry->d_name;
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.substr(dot + 1) != "json") continue;
    const AtPath file = dir / fs::path(std::string(name));
    auto text = read_regular_file(file);
    if (!text) {
      if (text.error() != ENOENT && text.error() != EISDIR && text.error() != EINVAL)
        notes.push_back(say_file_not_loaded(file.shown(), std::strerror(text.error())));
      continue;
    }
    if (!is_valid_utf8(*text)) {
      notes.push_back(say_file_not_loaded(file.shown(), "not UTF-8 text"));
      continue;
    }
    struct stat st {};
    (void)::fstatat(file.dir(), file.name(), &st, 0);
    files.push_back(JsonFile{file.shown(), std::string(name.substr(0, dot)), std::move(*text), st.st_mtim});
  }
  ::closedir(d);
  return files;
}

// The record a history or workspace file holds; a file that is there but
// does not give one is kept aside before a save can replace it, and what was
// said about it goes into `notes`.
template <class Read>
auto read_data_file(const AtPath& file, Read read, std::vector<std::string>& notes)
    -> std::optional<typename decltype(read(""))::value_type> {
  auto keep = [&](std::string_view why) {
    if (auto said = keep_damaged_file(file, why)) notes.push_back(std::move(*said));
  };
  auto text = read_regular_file(file);
  if (!text) {
    if (text.error() != ENOENT) keep(std::strerror(text.error()));
    return std::nullopt;
  }
  if (!is_valid_utf8(*text)) {
    keep("not UTF-8 text");
    return std::nullopt;
  }
  auto value = read(*text);
  if (!value) {
    keep(value.error());
    return std::nullopt;
  }
  return std::move(*value);
}

bool written_later(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Moves `file` into `dir` under its own name, or under "<stem> (2).json" and
// so on when that is taken: nothing there is ever replaced. The new path, or
// the errno value of the failure.
std::expected<fs::path, int> move_aside(const AtPath& file, const AtPath& dir) {
  if (auto made = create_dir_all(dir); !made) return std::unexpected(made.error());
  const fs::path& shown = file.shown();
  const std::string stem = shown.stem().native(), extension = shown.extension().native();
  for (int n = 1; n < 1000; ++n) {
    const AtPath target =
        dir / (n == 1 ? shown.filename().native() : stem + " (" + std::to_string(n) + ")" + extension);
    if (::renameat2(file.dir(), file.name(), target.dir(), target.name(), RENAME_NOREPLACE) == 0)
      return target.shown();
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return std::unexpected(errno);
    // A file system without the no-replace rename: look first, then rename.
    struct stat st;
    if (::fstatat(target.dir(), target.name(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
    if (::renameat(file.dir(), file.name(), target.dir(), target.name()) != 0) return std::unexpected(errno);
    return target.shown();
  }
  return std::unexpected(EEXIST);
}

// The older files of a shared id, as start-up tells the user about them.
struct SetAside {
  std::vector<std::string> lines;  // "<new path>", or "<path> (not moved: <error>)"

  void say() const {
    if (lines.empty()) return;
    std::string text =
        "Sorvel: of the data files that share an id only the most recently written is loaded; the others were "
        "moved aside:";
    for (const std::string& line : lines) text += "\n  " + line;
    std::fprintf(stderr, "%s\n", text.c_str());
  }
};

// A save under a new name writes the new file before it removes the old one,
// so a crash in between leaves two files holding one id; so does a copy made
// by hand or by a sync tool. The most recently written one is the record. The
// others are the user's files: they are moved into `aside`, where nothing is
// loaded or removed.
template <class Record>
void keep_latest_per_id(const AtPath& dir, const AtPath& aside, std::vector<Record>& records,
                        std::vector<timespec>& modified, SetAside& told) {
  std::unordered_map<std::string, std::size_t> first;
  std::vector<bool> dropped(records.size(), false);
  for (std::size_t i = 0; i < records.size(); ++i) {
    auto [at, fresh] = first.try_emplace(to_string(records[i].id), i);
    if (fresh) continue;
    std::size_t kept = at->second;
    bool newer = written_later(modified[i], modified[kept]) ||
                 (!written_later(modified[kept], modified[i]) && *records[i].file_stem > *records[kept].file_stem);
    std::size_t loser = newer ? kept : i;
    if (newer) at->second = i;
    dropped[loser] = true;
    const AtPath file = dir / (*records[loser].file_stem + ".json");
    auto moved = move_aside(file, aside);
    told.lines.push_back(moved ? path_text(*moved)
                               : path_text(file.shown()) + " (not moved: " + os_error_text(moved.error()) + ")");
  }
  std::size_t out = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (dropped[i]) continue;
    if (out != i) records[out] = std::move(records[i]);
    ++out;
  }
  records.resize(out);
}

// A move between collections writes the target before the source, so a crash
// in between leaves the request in both. The later copy (in load order) gets
// a fresh id and its collection is saved, so nothing is lost and no id is
// ambiguous.
void renumber_repeated_request_ids(const DataPaths& paths, std::vector<Collection>& collections,
                                   UnwrittenSet& unwritten) {
  std::unordered_set<std::string> seen;
  for (Collection& collection : collections) {
    bool changed = false;
    for (ApiRequest& request : collection.requests) {
      if (seen.insert(to_string(request.id)).second) continue;
      request.id = new_uuid_v4();
      seen.insert(to_string(request.id));
      changed = true;
    }
    if (changed) (void)store_collection(paths, unwritten, collection);
  }
}

// Temporary files of writes that never finished: ".<target>.tmp-<pid>-<n>".
// One whose writer is gone, or that is older than any write takes, goes.
void remove_stale_temp_files(const AtPath& dir) {
  DIR* d = open_listing(dir);
  if (!d) return;
  const time_t now = ::time(nullptr);
  while (dirent* entry = ::readdir(d)) {
    std::string_view name = entry->d_name;
    if (name.size() < 2 || name[0] != '.') continue;
    std::size_t mark = name.rfind(".tmp-");
    if (mark == std::string_view::npos) continue;
    std::string_view tail = name.substr(mark + 5);
    std::size_t dash = tail.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == tail.size()) continue;
    std::string_view pid_text = tail.substr(0, dash), counter = tail.substr(dash + 1);
    auto all_digits = [](std::string_view t) {
      return t.size() <= 18 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!all_digits(pid_text) || !all_digits(counter)) continue;
    const AtPath file = dir / fs::path(std::string(name));
    struct stat st {};
    if (::fstatat(file.dir(), file.name(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    long long pid = std::stoll(std::string(pid_text));
    bool writer_gone = pid != ::getpid() && (pid <= 0 || pid > 0x7fffffff ||
                                             (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH));
    bool old = now - st.st_mtim.tv_sec > 600;
    if (writer_gone || old) ::unlinkat(file.dir(), file.name(), 0);
  }
  ::closedir(d);
}

// Public base addresses the demo requests point at.
constexpr const char* kDemoEchoBase = "https://httpbin.org";
constexpr const char* kDemoRestBase = "https://jsonplaceholder.typicode.com";

}  // namespace

void sort_collections_by_name(std::vector<Collection>& collections) { sort_by_name(collections); }
void sort_environments_by_name(std::vector<Environment>& environments) { sort_by_name(environments); }

void seed_demo_data(const DataPaths& paths, AppData& data) {
  Environment demo = new_environment("Demo Public API");
  demo.variables = {{true, "base_url", kDemoEchoBase, false},
                    {true, "json_api", kDemoRestBase, false},
                    {true, "demo_token", "blue-ocean-mild-lemon-9817", true},
                    {true, "", "", false}};
  Environment local = new_environment("Localhost Dev");
  local.variables = {{true, "base_url", "http://localhost:8080", false},
                     {true, "demo_token", "qa-sandbox-value", true},
                     {true, "", "", false}};

  ApiRequest list = new_api_request();
  list.id = new_uuid_v4();
  list.name = "List Posts (GET + Params)";
  list.method = HttpMethod::Get;
  list.url = "{{json_api}}/posts";
  list.params = {key_value_new("_limit", "5")};
  list.headers = {key_value_new("Accept", "application/json")};
  list.body = request_body_default();
  append_blank_rows(list);

  ApiRequest echo = new_api_request();
  echo.id = new_uuid_v4();
  echo.name = "Echo JSON + Bearer Auth";
  echo.method = HttpMethod::Post;
  echo.url = "{{base_url}}/post";
  echo.params.clear();
  echo.headers = {key_value_new("X-Client", "sorvel-cpp")};
  echo.auth = AuthBearer{"{{demo_token}}"};
  echo.body = request_body_default();
  echo.body.body_type = BodyType::Json;
  echo.body.raw = "{\n  \"app\": \"sorvel\",\n  \"engine\": \"cpp\",\n  \"fast\": true\n}";
  append_blank_rows(echo);

  Collection quick;
  quick.id = new_uuid_v4();
  quick.name = "Quick Start Examples";
  quick.description = "Sample requests to test environment variables, JSON body, and Auth";
  quick.requests = {std::move(list), std::move(echo)};

  (void)store_collection(paths, data.unwritten, quick);
  data.collections.push_back(std::move(quick));
  for (Environment* env : {&demo, &local}) {
    (void)store_environment(paths, data.unwritten, *env);
    data.environments.push_back(std::move(*env));
  }
  data.prefs.active_env_id = data.environments.front().id;
  (void)store_workspace(paths, data.unwritten, data.prefs);
}

AppData load_app_data(const DataPaths& paths) {
  AppData data;

  for (const AtPath& dir : {paths.collections_at(), paths.environments_at(), paths.storage_at()})
    remove_stale_temp_files(dir);

  std::vector<timespec> modified;
  for (JsonFile& file : read_json_files(paths.collections_at(), data.load_notes)) {
    auto read = collection_from_json_text(file.text);
    if (!read) {
      data.load_notes.push_back(say_file_not_loaded(file.path, read.error()));
      continue;
    }
    Collection collection = std::move(*read);
    // Kept even when the name is not UTF-8, so that the next save replaces
    // this very file instead of leaving a twin beside the new one.
    collection.file_stem = std::move(file.stem);
    bool migrated = false;
    for (ApiRequest& request : collection.requests) {
      migrated |= migrate_legacy_request_names(request);
      append_blank_rows(request);
    }
    if (migrated) (void)store_collection(paths, data.unwritten, collection);
    data.collections.push_back(std::move(collection));
    modified.push_back(file.modified);
  }
  SetAside set_aside;
  keep_latest_per_id(paths.collections_at(), paths.storage_at(fs::path(kSupersededFolder) / "collections"),
                     data.collections, modified, set_aside);
  sort_collections_by_name(data.collections);
  renumber_repeated_request_ids(paths, data.collections, data.unwritten);

  modified.clear();
  for (JsonFile& file : read_json_files(paths.environments_at(), data.load_notes)) {
    auto read = environment_from_json_text(file.text);
    if (!read) {
      data.load_notes.push_back(say_file_not_loaded(file.path, read.error()));
      continue;
    }
    Environment environment = std::move(*read);
    environment.file_stem = std::move(file.stem);
    append_blank_variable(environment);
    data.environments.push_back(std::move(environment));
    modified.push_back(file.modified);
  }
  keep_latest_per_id(paths.environments_at(), paths.storage_at(fs::path(kSupersededFolder) / "environments"),
                     data.environments, modified, set_aside);
  set_aside.say();
  sort_environments_by_name(data.environments);

  if (auto history = read_data_file(paths.history_at(), history_from_json_text, data.load_notes)) {
    data.history = std::move(*history);
    bound_history_texts(data.history);
    for (HistoryEntry& entry : data.history) append_blank_rows(entry.request);
  }

  if (auto prefs = read_data_file(paths.workspace_at(), workspace_prefs_from_json_text, data.load_notes)) {
    data.prefs = std::move(*prefs);
    for (SavedWorkspaceTab& tab : data.prefs.open_tabs) append_blank_rows(tab.request);
  }

  if (data.collections.empty() && data.environments.empty()) seed_demo_data(paths, data);
  return data;
}

}  // namespace sorvel
