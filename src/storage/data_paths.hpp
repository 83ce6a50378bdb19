// The data folder: where it is, how it is chosen at start-up, and the paths
// of the data files under it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace sorvel {

struct DataPaths {
  std::filesystem::path storage_dir;
  std::filesystem::path collections_dir;   // storage_dir / "collections"
  std::filesystem::path environments_dir;  // storage_dir / "environments"
  std::filesystem::path history_file;      // storage_dir / "history.json"
  std::filesystem::path workspace_file;    // storage_dir / "workspace.json"
};

DataPaths data_paths_for(const std::filesystem::path& storage_dir);

// Everything the folder choice looks at, gathered in one place so that the
// rules can be exercised without touching the process's own environment.
// An absent member means "not set" or "could not be determined".
struct DataDirInputs {
  std::optional<std::string> sorvel_data_dir;  // $SORVEL_DATA_DIR
  std::optional<std::string> xdg_data_home;    // $XDG_DATA_HOME
  std::optional<std::string> home;             // $HOME
  std::optional<std::string> tmpdir;           // $TMPDIR
  std::optional<std::filesystem::path> working_dir;
  std::optional<std::filesystem::path> executable;  // the running program's own path
  uid_t uid = 0;
};

// Reads the environment, the working folder, /proc/self/exe and the user id.
DataDirInputs current_data_dir_inputs();

// The data folder. Never fails: a rule that cannot be applied is skipped.
std::filesystem::path choose_data_dir_from(const DataDirInputs& in);
std::filesystem::path choose_data_dir();

// choose_data_dir() with the file paths under it.
DataPaths choose_data_paths();

// True when a file can be created in `dir`, which is created (0700, with its
// missing parents) when absent. Leaves no probe file behind.
bool probe_dir_writable(const std::filesystem::path& dir);

// Creates collections_dir and environments_dir with their missing parents
// (0700). Failures are ignored: a later save reports its own.
void create_data_folders(const DataPaths& paths);

}  // namespace sorvel
