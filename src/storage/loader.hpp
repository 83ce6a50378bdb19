// Start-up loading of the data folder: every data file read into memory in
// its editing form, legacy request names migrated, collections and
// environments sorted by name, and demo data seeded into an empty folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/history_texts.hpp"
#include "model/records.hpp"
#include "storage/data_paths.hpp"
#include "storage/unwritten_set.hpp"

namespace sorvel {

struct AppData {
  std::vector<Collection> collections;    // sorted by name
  std::vector<Environment> environments;  // sorted by name
  std::vector<HistoryEntry> history;      // newest first, as saved
  WorkspacePrefs prefs;
  // The history's texts, each entry written once; sync with `history` before use.
  HistoryTexts history_texts{};
  // What start-up said about data files it could not load, one line per file
  // (damaged_file.hpp), for the page to show after boot.
  std::vector<std::string> load_notes;
  // Records held here whose files could not be written (storage/record_writes.hpp).
  UnwrittenSet unwritten;
};

// Where start-up moves the older of data files that share an id, under
// storage_dir, in "collections" and "environments" folders of its own.
inline constexpr const char* kSupersededFolder = "superseded";

// Never fails: a file that cannot be read or parsed is passed over, and a
// damaged history or workspace file is kept aside first (damaged_file.hpp).
// Each such file is said once on standard error and named in load_notes; a
// collection or environment file is left as it is. Mends what an interrupted save can leave
// behind: temporary files are removed, of two files with one id only the most
// recently written is loaded and the others are moved into kSupersededFolder
// (said once on standard error; nothing there is loaded or removed), and a
// request id seen a second time is given a fresh one. Writes only such mended
// or migrated collections and the demo data.
AppData load_app_data(const DataPaths& paths);

// "Users / Admin / List" with no folder path becomes folder_path
// {"Users", "Admin"} and name "List". Returns whether the request changed.
bool migrate_legacy_request_names(ApiRequest& request);

// The full Unicode lower case of the whole name (final sigma included),
// compared as UTF-8 bytes.
std::string name_sort_key(std::string_view name);
// Stable: equal keys keep their order.
void sort_collections_by_name(std::vector<Collection>& collections);
void sort_environments_by_name(std::vector<Environment>& environments);

// Adds the demo collection and environments to `data`, makes the first
// environment active and saves everything but the history (failures ignored).
void seed_demo_data(const DataPaths& paths, AppData& data);

}  // namespace sorvel
