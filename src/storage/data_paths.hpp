// The data folder: where it is, how it is chosen at start-up, and the paths
// of the data files under it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "storage/file_io.hpp"

namespace sorvel {

// The data folder's paths, as messages and the page name them, and where the
// file calls reach them: through the folder itself once it is held, else by
// these paths.
struct DataPaths {
  std::filesystem::path storage_dir;
  std::filesystem::path collections_dir;   // storage_dir / "collections"
  std::filesystem::path environments_dir;  // storage_dir / "environments"
  std::filesystem::path history_file;      // storage_dir / "history.json"
  std::filesystem::path workspace_file;    // storage_dir / "workspace.json"
  // The folder this process locked, held open (hold_data_folder): what is
  // written goes there even once its path is renamed, or names another
  // folder, and nowhere once it is removed.
  std::shared_ptr<const OpenFolder> folder;

  AtPath storage_at(const std::filesystem::path& relative = {}) const;  // storage_dir or a path under it
  AtPath collections_at() const;
  AtPath environments_at() const;
  AtPath history_at() const;
  AtPath workspace_at() const;
};

DataPaths data_paths_for(const std::filesystem::path& storage_dir);

// Holds the data folder open for every later file call on `paths`: the folder
// open as `locked_folder_fd` (its lock's descriptor, which stays the lock's)
// or, where that is -1, the folder at storage_dir. Where neither can be
// opened the files are reached by their paths.
void hold_data_folder(DataPaths& paths, int locked_folder_fd);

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
