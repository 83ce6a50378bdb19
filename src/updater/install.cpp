/*
 * Installs a downloaded package. install_update writes it into a fresh 0700 work folder, and
 * unpack_and_verify extracts it under <work>/mnt and checks the signature of Sorvel.app, so only a
 * verified bundle goes further. install_in_place then copies that bundle beside the running X.app,
 * and swap_trees exchanges the two folders and moves the portable data across; after that a
 * relaunch is spawned and a detached thread ends the process. When no running tree is found or the
 * in-place road declines, the package is saved to Downloads (or temp) and handed to the opener.
 * WorkFolder removes the work folder on every return and on a throw.
 */
#include "updater/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "model/text.hpp"
#include "model/uuid.hpp"
#include "platform/bundle_signature.hpp"
#include "platform/tar_extract.hpp"
#include "platform/tree_copy.hpp"
#include "updater/download_rules.hpp"
#include "updater/update_settings.hpp"

namespace sorvel {

namespace {

namespace fs = std::filesystem;

// What beside the executable holds a portable installation's data.
constexpr std::string_view kPortableEntries[] = {"sorvel-data", "portable.txt"};

// lstat makes a symbolic link count as present even when its target is missing, and the link is
// never followed.
bool exists_no_follow(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Errors are swallowed, so a tree that cannot be removed stays and the caller goes on.
void remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

// Removed on every way out of an install.
class WorkFolder {
 public:
  explicit WorkFolder(fs::path path) : path_(std::move(path)) {}
  // This runs on every exit from install_update, a thrown runtime_error included, so extracted
  // files never outlive the call.
  ~WorkFolder() { remove_tree(path_); }
  WorkFolder(const WorkFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The exclusive create fails if anything, a link included, already has the name. The loop writes
// every byte across short writes, and a write interrupted by EINTR is retried. The first errno
// seen wins, and on any failure the partial file is unlinked before strerror of that errno is
// returned.
std::expected<void, std::string> write_new_file(const fs::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  int err = 0;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // The fsync makes the bytes durable before a caller relies on them, for example before the
  // rename in write_file_replacing.
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (err) {
    ::unlink(path.c_str());
    return std::unexpected(std::string(std::strerror(err)));
  }
  return {};
}

// Written beside the target and renamed over it, so that a failure leaves no
// half-written package under the final name.
std::expected<void, std::string> write_file_replacing(const fs::path& path, std::string_view bytes) {
  fs::path temp = path;
  temp += ".part-" + to_string(new_uuid_v4());
  if (auto written = write_new_file(temp, bytes); !written) return written;
  // The rename stays within one folder, so an existing target is replaced in a single step; if it
  // fails, the temp file is removed so that nothing is left beside the target.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(std::string(std::strerror(err)));
  }
  return {};
}

struct RunningTree {
  fs::path bundle;      // X.app
  fs::path executable;  // X.app/Contents/MacOS/<name>
};

// For /A/X.app/Contents/MacOS/x the three parents must be named MacOS, Contents and *.app. Any
// other layout, or an unknown executable, yields none, and the install then takes the fallback.
std::optional<RunningTree> find_running_tree(const std::optional<fs::path>& executable) {
  if (!executable || executable->empty()) return std::nullopt;
  fs::path macos = executable->parent_path();
  fs::path contents = macos.parent_path();
  fs::path bundle = contents.parent_path();
  if (macos.filename() != "MacOS" || contents.filename() != "Contents" || bundle.extension() != ".app")
    return std::nullopt;
  return RunningTree{bundle, *executable};
}

bool folder_is_writable(const fs::path& folder) {
  // Writability is proven by really creating, writing and removing a file; the pid in its name
  // keeps two processes' probes apart.
  fs::path probe = folder / (".sorvel_write_test_" + std::to_string(::getpid()));
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, "ok", 2) == 2;
  if (::close(fd) != 0) ok = false;
  ::unlink(probe.c_str());
  return ok;
}

bool holds_portable_data(const fs::path& macos_folder) {
  for (std::string_view name : kPortableEntries)
    if (exists_no_follow(macos_folder / name)) return true;
  return false;
}

// The new tree takes the running tree's place; the portable data moves from
// the old tree into the new one. Any failure puts everything back as it was.
bool swap_trees(const RunningTree& running, const fs::path& staging, const fs::path& backup) {
  // If the running tree cannot be moved aside, nothing has changed yet.
  if (::rename(running.bundle.c_str(), backup.c_str()) != 0) return false;
  if (::rename(staging.c_str(), running.bundle.c_str()) != 0) {
    ::rename(backup.c_str(), running.bundle.c_str());
    return false;
  }
  // This is the executable's folder relative to the bundle, e.g. Contents/MacOS; portable data
  // sits there in both trees.
  const fs::path exe_in_folder = running.executable.lexically_relative(running.bundle).parent_path();
  const fs::path old_folder = backup / exe_in_folder, new_folder = running.bundle / exe_in_folder;
  std::vector<std::string_view> moved;
  bool ok = true;
  for (std::string_view name : kPortableEntries) {
    if (!exists_no_follow(old_folder / name)) continue;
    if (::rename((old_folder / name).c_str(), (new_folder / name).c_str()) != 0) {
      ok = false;
      break;
    }
    // The names moved so far are recorded, so that a later failure moves exactly these back.
    moved.push_back(name);
  }
  if (ok) return true;
  for (std::string_view name : moved) ::rename((new_folder / name).c_str(), (old_folder / name).c_str());
  // The backup is renamed back only after the new tree has left the name, so it never lands on an
  // occupied path.
  if (::rename(running.bundle.c_str(), staging.c_str()) == 0) ::rename(backup.c_str(), running.bundle.c_str());
  return false;
}

// The package unpacked into the private work folder and its signature
// checked; nothing from it reaches the user before this has passed.
std::expected<VerifiedBundle, std::string> unpack_and_verify(std::string_view package, const fs::path& work,
                                                             const InstallerEnv& env) {
  const fs::path mount = work / "mnt";
  if (::mkdir(mount.c_str(), 0700) != 0)
    return std::unexpected("Failed to write update DMG: " + std::string(std::strerror(errno)));
  // A refused package, for example one over the entry bound, reports the signature message. A
  // malformed archive gets the damaged-package message with the extractor's reason, and a write
  // error gets the I/O message.
  if (auto extracted = extract_tar_gz(package, mount, ExtractLimits{.max_entries = kMaxPackageEntries}); !extracted) {
    switch (extracted.error().kind) {
      case ExtractError::Kind::refused:
        return std::unexpected(std::string(kSignatureFailedMessage));
      case ExtractError::Kind::broken:
        return std::unexpected(std::string(kDamagedPackageMessage) + extracted.error().message + ".");
      case ExtractError::Kind::io:
        return std::unexpected("Failed to write update DMG: " + extracted.error().message);
    }
  }
  std::optional<VerifiedBundle> verified = verify_bundle_signature(mount / "Sorvel.app", env.team_id, env.public_key);
  if (!verified) return std::unexpected(std::string(kSignatureFailedMessage));
  return std::move(*verified);
}

// The verified tree takes the running tree's place; false when that is not
// possible here (the fallback follows), with the running tree as it was.
bool install_in_place(const VerifiedBundle& verified, const RunningTree& running, const InstallerEnv& env) {
  const fs::path parent = running.bundle.parent_path();
  // The road is declined for a tree under /Volumes/, at the filesystem root (parent empty or equal
  // to the bundle), or in a folder that cannot be written.
  if (running.bundle.string().starts_with("/Volumes/") || parent.empty() || parent == running.bundle ||
      !folder_is_writable(parent))
    return false;

  const fs::path staging = parent / ".Sorvel.app.staging", backup = parent / ".Sorvel.app.backup";
  const fs::path exe_in_folder = running.executable.lexically_relative(running.bundle).parent_path();
  // A backup left by an interrupted install may still hold the user's data:
  // it is never removed then.
  if (holds_portable_data(backup / exe_in_folder)) return false;
  // Leftovers of an earlier attempt are cleared; the check above has just shown that the backup
  // holds no portable data.
  remove_tree(staging);
  remove_tree(backup);
  auto copied = copy_tree(verified.path(), staging);
  if (!copied) {
    remove_tree(staging);
    return false;
  }

  bool swapped = false;
  // swapped carries the result out because the callback returns nothing; run_locked, when given,
  // lets the caller hold its lock across the swap.
  auto swap = [&] { swapped = swap_trees(running, staging, backup); };
  if (env.run_locked) env.run_locked(swap);
  else swap();
  if (!swapped) {
    remove_tree(staging);
    return false;
  }
  // The old tree is deleted only when all of its portable data has moved; otherwise it stays as
  // the backup, and the check above keeps later installs from removing it.
  if (!holds_portable_data(backup / exe_in_folder)) remove_tree(backup);
  return true;
}

InstallResult fallback_result(std::string_view version, const fs::path& copy) {
  return InstallResult{true, "opened_installer",
                       "Downloaded & verified Sorvel v" + std::string(version) +
                           ". Drag Sorvel to Applications to finish updating.",
                       utf8_lossy(copy.string())};
}

}  // namespace

std::vector<std::string> relaunch_command(const fs::path& executable, pid_t replaced) {
  // The executable arrives as $1 and the pid as $2, with sorvel-relaunch filling $0, so neither is
  // parsed as shell text. The command exports the pid, waits 0.6 s for the old process to exit,
  // then execs.
  return {"/bin/sh", "-c", "export " + std::string(kReplacedProcessVariable) + "=\"$2\"; sleep 0.6 && exec \"$1\"",
          "sorvel-relaunch", executable.string(), std::to_string(replaced)};
}

InstallerEnv product_installer_env() {
  // Each lookup degrades instead of failing: an unreadable /proc/self/exe leaves the executable
  // unknown, which forces the fallback. A failed temp lookup becomes /tmp, and a missing or
  // non-UTF-8 HOME stays unset.
  InstallerEnv env;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) env.executable = exe;
  env.temp_dir = fs::temp_directory_path(ec);
  if (ec) env.temp_dir = "/tmp";
  if (const char* home = std::getenv("HOME"); home && is_valid_utf8(home)) env.home = fs::path(home);
  env.team_id = std::string(update_team_identifier());
  env.public_key = update_public_key();
  env.spawner = std::make_shared<PosixSpawner>();
  env.exit_process = [] { ::_exit(0); };
  return env;
}

std::expected<InstallResult, std::string> install_update(std::string_view package, std::string_view version,
                                                         const InstallerEnv& env) {
  const fs::path work_path = env.temp_dir / ("sorvel-upd-" + to_string(new_uuid_v4()));
  // mkdir without parents fails if the name exists, so the folder is new to this call.
  if (::mkdir(work_path.c_str(), 0700) != 0)
    return std::unexpected("Failed to create temp dir: " + std::string(std::strerror(errno)));
  WorkFolder work(work_path);
  const std::string name = package_file_name(version);
  if (auto written = write_new_file(work.path() / name, package); !written)
    return std::unexpected("Failed to write update DMG: " + written.error());

  // Whatever the road, the package must verify first: the fallback hands it
  // to the user, who would trust it as much as an installed one.
  std::expected<VerifiedBundle, std::string> verified = unpack_and_verify(package, work.path(), env);
  if (!verified) return std::unexpected(verified.error());

  // Both conditions are needed, a recognised running tree and a completed swap; otherwise control
  // drops to the fallback below.
  if (std::optional<RunningTree> running = find_running_tree(env.executable);
      running && install_in_place(*verified, *running, env)) {
    if (env.spawner) env.spawner->spawn_detached(relaunch_command(running->executable, ::getpid()));
    try {
      // The exit waits exit_delay (350 ms by default) on a detached thread, so the result below
      // still reaches the caller first.
      std::thread([exit_process = env.exit_process, delay = env.exit_delay] {
        std::this_thread::sleep_for(delay);
        if (exit_process) exit_process();
      }).detach();
    } catch (const std::system_error&) {
      throw std::runtime_error("failed to spawn thread");
    }
    return InstallResult{true, "relaunching", "Updated to Sorvel v" + std::string(version) + ". Restarting\u2026",
                         std::nullopt};
  }

  // A create_directories failure is ignored here and surfaces as the write error below.
  const fs::path folder = env.home ? *env.home / "Downloads" : env.temp_dir;
  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path copy = folder / name;
  if (auto written = write_file_replacing(copy, package); !written)
    return std::unexpected("Failed to write update DMG: " + written.error());
  // The opener runs only if it is executable; without it the fallback result is still returned.
  if (env.spawner && ::access(env.opener.c_str(), X_OK) == 0)
    env.spawner->spawn_detached({env.opener.string(), copy.string()});
  return fallback_result(version, copy);
}

}  // namespace sorvel
