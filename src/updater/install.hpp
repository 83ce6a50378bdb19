// Installing a downloaded, digest-checked package. It is extracted and its
// signature checked first, whatever follows; then it is installed in place
// (copy beside the running tree, swap the two, carry portable data over,
// relaunch, end the process) or, when that is not possible, left in the
// user's Downloads folder and opened. A package that does not verify is
// neither installed nor saved nor opened.
//
// Names, {} being the cleaned version and <arch> x86_64 or aarch64:
//   work folder     <temp>/sorvel-upd-<uuid>, made 0700 and exclusively
//   package         <work>/Sorvel-{}-<arch>.tar.gz, extracted into <work>/mnt
//   running tree    the folder X.app of <X.app>/Contents/MacOS/<executable>
//   write probe     <parent of X.app>/.sorvel_write_test_<pid>
//   staging/backup  <parent of X.app>/.Sorvel.app.staging and .Sorvel.app.backup
//   fallback copy   $HOME/Downloads/Sorvel-{}-<arch>.tar.gz, else in <temp>
// Every way out removes the work folder.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ed25519.hpp"
#include "platform/process_spawn.hpp"
#include "platform/replaced_process.hpp"
#include "updater/records.hpp"

namespace sorvel {

inline constexpr std::string_view kSignatureFailedMessage =
    "Code signature verification of downloaded Sorvel.app failed.";
// Followed by what is wrong with it and a full stop.
inline constexpr std::string_view kDamagedPackageMessage = "The update package is damaged: ";
// The most entries (files and folders) a package may hold. Each costs the
// disk a write before the signature can be checked; a package with more is
// refused as an unsafe one is.
inline constexpr std::size_t kMaxPackageEntries = 1000;

// What an install reaches outside itself; tests replace every part.
struct InstallerEnv {
  std::optional<std::filesystem::path> executable;  // the running executable; none: unknown
  std::filesystem::path temp_dir;
  std::optional<std::filesystem::path> home;        // $HOME when set and valid text
  std::string team_id;
  std::optional<Ed25519PublicKey> public_key;
  std::shared_ptr<ProcessSpawner> spawner;
  std::filesystem::path opener = "/usr/bin/xdg-open";  // used only when present
  // Runs the swap of the trees; the route runs it under the data lock so that
  // no data file is written while the data folder moves.
  std::function<void(const std::function<void()>&)> run_locked;
  // Ends the process (the route's takes the data lock first); called on a
  // plain thread `exit_delay` after an in-place install returned.
  std::function<void()> exit_process;
  std::chrono::milliseconds exit_delay{350};
};

// The product's environment: /proc/self/exe, the system's temporary folder,
// $HOME, the build's team identifier and key, posix_spawn, and an exit hook
// that ends the process at once (callers replace it to take their locks).
InstallerEnv product_installer_env();

// The relaunch command for the executable of the installed tree, started by
// the process `replaced`, which it names to the new one (see
// platform/replaced_process.hpp).
std::vector<std::string> relaunch_command(const std::filesystem::path& executable, pid_t replaced);

// Blocking; for the pool. Fails with "Failed to create temp dir: …", "Failed
// to write update DMG: …", the damaged-package message (not a readable
// tar.gz) or the signature message; every other obstacle on the in-place
// road leads to the fallback. Throws only when the exit thread cannot be
// started.
std::expected<InstallResult, std::string> install_update(std::string_view package, std::string_view version,
                                                         const InstallerEnv& env);

}  // namespace sorvel
