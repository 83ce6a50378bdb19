#include "storage/data_paths.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "model/text.hpp"
#include "storage/file_io.hpp"

namespace sorvel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCollectionsName = "collections";
constexpr const char* kEnvironmentsName = "environments";
constexpr const char* kHistoryName = "history.json";
constexpr const char* kWorkspaceName = "workspace.json";

}  // namespace

DataPaths data_paths_for(const fs::path& storage_dir) {
  return DataPaths{storage_dir, storage_dir / kCollectionsName, storage_dir / kEnvironmentsName,
                   storage_dir / kHistoryName, storage_dir / kWorkspaceName, nullptr};
}

AtPath DataPaths::storage_at(const fs::path& relative) const {
  if (folder) return AtPath(folder, relative, relative.empty() ? storage_dir : storage_dir / relative);
  return relative.empty() ? AtPath(storage_dir) : AtPath(storage_dir / relative);
}

AtPath DataPaths::collections_at() const {
  return folder ? AtPath(folder, kCollectionsName, collections_dir) : AtPath(collections_dir);
}

AtPath DataPaths::environments_at() const {
  return folder ? AtPath(folder, kEnvironmentsName, environments_dir) : AtPath(environments_dir);
}

AtPath DataPaths::history_at() const {
  return folder ? AtPath(folder, kHistoryName, history_file) : AtPath(history_file);
}

AtPath DataPaths::workspace_at() const {
  return folder ? AtPath(folder, kWorkspaceName, workspace_file) : AtPath(workspace_file);
}

void hold_data_folder(DataPaths& paths, int locked_folder_fd) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  // A description of its own: letting go of the lock is not held up by it.
  const int fd =
      locked_folder_fd >= 0 ? ::openat(locked_folder_fd, ".", kFlags) : ::open(paths.storage_dir.c_str(), kFlags);
  paths.folder = fd >= 0 ? std::make_shared<const OpenFolder>(fd) : nullptr;
}

namespace {

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// Set, valid UTF-8 and not blank: the test every path variable must pass.
bool usable(const std::optional<std::string>& v) { return v && is_valid_utf8(*v) && !is_blank(*v); }

// Exists as a file or folder, a link counting as what it points to.
bool path_exists(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// "/", "//", "///"...: the root however it is spelled.
bool is_root(const fs::path& p) {
  const std::string& s = p.native();
  return !s.empty() && s.find_first_not_of('/') == std::string::npos;
}

// A real folder (not a link) owned by `uid`.
bool owned_folder(const fs::path& p, uid_t uid) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid;
}

// The last resort: a per-user folder in the temporary folder. It is used only
// when it is this user's own folder; otherwise a fresh private one is made so
// that nobody else can read or plant the data files.
fs::path temporary_data_dir(const DataDirInputs& in) {
  fs::path tmp = in.tmpdir && !in.tmpdir->empty() ? fs::path(*in.tmpdir) : fs::path("/tmp");
  fs::path dir = tmp / ("Sorvel-Data-" + std::to_string(in.uid));
  ::mkdir(dir.c_str(), 0700);
  if (owned_folder(dir, in.uid)) return dir;
  std::string templ = (tmp / ("Sorvel-Data-" + std::to_string(in.uid) + "-XXXXXX")).native();
  if (::mkdtemp(templ.data())) return fs::path(templ);
  return dir;
}

}  // namespace

DataDirInputs current_data_dir_inputs() {
  DataDirInputs in;
  in.sorvel_data_dir = env_value("SORVEL_DATA_DIR");
  in.xdg_data_home = env_value("XDG_DATA_HOME");
  in.home = env_value("HOME");
  in.tmpdir = env_value("TMPDIR");
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (!ec && !cwd.empty()) in.working_dir = cwd;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && !exe.empty()) in.executable = exe;
  in.uid = ::geteuid();
  return in;
}

fs::path choose_data_dir_from(const DataDirInputs& in) {
  if (usable(in.sorvel_data_dir)) return fs::path(*in.sorvel_data_dir);

  if (in.working_dir && !is_root(*in.working_dir)) {
    const fs::path& cwd = *in.working_dir;
    for (const char* name : {"sorvel-data", "zembralion-data"}) {
      fs::path candidate = cwd / name;
      if (path_exists(candidate) && probe_dir_writable(candidate)) return candidate;
    }
    if (path_exists(cwd / "CMakeLists.txt") && probe_dir_writable(cwd)) return cwd / "sorvel-data";
  }

  if (in.executable) {
    fs::path dir = in.executable->parent_path();
    if (!dir.empty() && (path_exists(dir / "sorvel-data") || path_exists(dir / "portable.txt")) && probe_dir_writable(dir))
      return dir / "sorvel-data";
  }

  if (in.xdg_data_home && is_valid_utf8(*in.xdg_data_home) && !in.xdg_data_home->empty() &&
      in.xdg_data_home->front() == '/')
    return fs::path(*in.xdg_data_home) / "Sorvel";
  if (usable(in.home)) return fs::path(*in.home) / ".local" / "share" / "Sorvel";

  return temporary_data_dir(in);
}

fs::path choose_data_dir() { return choose_data_dir_from(current_data_dir_inputs()); }

DataPaths choose_data_paths() { return data_paths_for(choose_data_dir()); }

bool probe_dir_writable(const fs::path& dir) {
  if (!create_dir_all(dir)) return false;
  fs::path probe = dir / (".sorvel_probe_" + std::to_string(::getpid()));
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(probe.c_str(), kFlags, 0600);
  if (fd < 0 && errno == EEXIST) {
    // A leftover of an earlier run with the same pid, or something planted:
    // unlink removes the name itself and never follows a link.
    ::unlink(probe.c_str());
    fd = ::open(probe.c_str(), kFlags, 0600);
  }
  if (fd < 0) return false;
  bool ok = ::write(fd, "ok", 2) == 2;
  if (::close(fd) != 0) ok = false;
  ::unlink(probe.c_str());
  return ok;
}

void create_data_folders(const DataPaths& paths) {
  (void)create_dir_all(paths.collections_dir);
  (void)create_dir_all(paths.environments_dir);
}

}  // namespace sorvel
