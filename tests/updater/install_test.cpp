// The installer: a signed package replaces the installed tree in place,
// carries portable data over and relaunches; an unsigned, unsafe or damaged
// package is refused with nothing left behind, on the in-place road and on
// the fallback's alike; every other obstacle leads to the fallback copy in
// Downloads with the installed tree as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "updater/install.hpp"
#include "updater_fixtures.hpp"

namespace sorvel {
namespace {

using namespace test;
using namespace std::chrono_literals;

// Checks the whole in-place road: the new files are in the bundle, only the bundle is left in the
// apps folder, and the work folder is gone. There is no copy under home, exactly one relaunch
// command was spawned, and the exit hook fired at least 340ms after the start.
TEST(Install, SignedPackageReplacesTheTreeRelaunchesAndExits) {
  ReleaseKey key;
  InstallWorld world;
  const std::string package = key.signed_package("release");
  const auto started = std::chrono::steady_clock::now();
  auto result = install_update(package, "0.6.0", world.env(key.public_key));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (InstallResult{true, "relaunching", "Updated to Sorvel v0.6.0. Restarting\u2026", std::nullopt}));

  EXPECT_EQ(read_file(world.executable), "#!/bin/sh\necho new\n");
  EXPECT_EQ(read_file(world.bundle / "Contents/Resources/page.html"), "<p>new page</p>");
  EXPECT_EQ(names_in(world.apps), std::vector<std::string>{"Sorvel.app"}) << "no staging, backup or probe left";
  EXPECT_EQ(names_in(world.temp), std::vector<std::string>{}) << "work folder removed";
  EXPECT_EQ(names_in(world.home), std::vector<std::string>{}) << "no fallback copy";
  // The relaunch goes through sh, with the executable and this process id as positional arguments.
  // It exports the id as SORVEL_REPLACES_PID and sleeps 0.6 seconds before exec of the executable.
  EXPECT_EQ(world.spawner->calls(),
            (std::vector<std::vector<std::string>>{{"/bin/sh", "-c",
                                                    "export SORVEL_REPLACES_PID=\"$2\"; sleep 0.6 && exec \"$1\"",
                                                    "sorvel-relaunch", world.executable.string(),
                                                    std::to_string(::getpid())}}));
  ASSERT_EQ(world.exit_seen.wait_for(5s), std::future_status::ready) << "exit hook never called";
  // Only a lower bound on the time until the exit hook is checked.
  EXPECT_GE(world.exit_seen.get() - started, 340ms);
}

// A sorvel-data folder and a portable.txt marker beside the old executable must be found at the
// same place in the new bundle, with their contents unchanged, while the executable itself is the
// new one.
TEST(Install, PortableDataMovesIntoTheNewTree) {
  ReleaseKey key;
  InstallWorld world;
  const fs::path data = world.bundle / "Contents/MacOS/sorvel-data";
  write_file(data / "collections/api.json", "{\"id\":\"c\"}");
  write_file(data / "history.json", "[]");
  write_file(world.bundle / "Contents/MacOS/portable.txt", "");
  auto result = install_update(key.signed_package("release"), "0.6.0", world.env(key.public_key));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->mode, "relaunching");
  EXPECT_EQ(read_file(world.executable), "#!/bin/sh\necho new\n");
  EXPECT_EQ(read_file(data / "collections/api.json"), "{\"id\":\"c\"}");
  EXPECT_EQ(read_file(data / "history.json"), "[]");
  EXPECT_TRUE(fs::exists(world.bundle / "Contents/MacOS/portable.txt"));
  EXPECT_EQ(names_in(world.apps), std::vector<std::string>{"Sorvel.app"});
  // Waits for the exit hook, so it has run before world goes out of scope.
  world.exit_seen.wait_for(5s);
}

// Packages that must never be installed: refused with the signature message,
// the work folder gone, the installed tree untouched, nothing spawned.
TEST(Install, UnsignedOrUnsafePackagesAreRefused) {
  // Each case builds a package from the shared key. Each package is then tried on two roads, the
  // in-place one and the fallback-only one.
  struct Case {
    const char* what;
    std::function<std::string(const ReleaseKey&)> package;
  };
  // Signs a fresh tree and only then changes it, so what is packed no longer matches its
  // signature.
  auto signed_then = [](const char* name, std::function<void(const fs::path&)> change) {
    return [=](const ReleaseKey& key) {
      fs::path app = key.new_tree(name);
      key.sign(app);
      change(app);
      return ReleaseKey::pack_with_tar(app);
    };
  };
  // Packs a signed tree unchanged and then appends raw entries. The signed files stay intact, and
  // only the added entry can cause the refusal.
  auto with_entries = [](const char* name, std::function<void(TarWriter&)> add) {
    return [=](const ReleaseKey& key) {
      fs::path app = key.new_tree(name);
      key.sign(app);
      TarWriter tar;
      tar.tree(app);
      add(tar);
      return tar.gzipped();
    };
  };
  // Type flag '2' is a tar symbolic link and '3' a character device. Every case, whether a
  // signature fault or an archive fault, must end in the same signature-failure message.
  const std::vector<Case> cases = {
      {"tampered file", signed_then("tampered", [](const fs::path& app) {
         write_file(app / "Contents/MacOS/sorvel", "#!/bin/sh\necho evil\n", 0755);
       })},
      {"extra file", signed_then("extra", [](const fs::path& app) { write_file(app / "Contents/MacOS/extra", "x"); })},
      {"unsigned", [](const ReleaseKey& key) { return ReleaseKey::pack_with_tar(key.new_tree("unsigned")); }},
      {"another team",
       [](const ReleaseKey& key) {
         fs::path app = key.new_tree("team");
         key.sign(app, "OTHERTEAM1");
         return ReleaseKey::pack_with_tar(app);
       }},
      {"wrong key",
       [](const ReleaseKey&) {
         ReleaseKey other;
         return other.signed_package("other");
       }},
      {"link in the package", with_entries("link", [](TarWriter& t) { t.entry('2', "Sorvel.app/Contents/l", "/etc"); })},
      {"dot-dot in the package", with_entries("dots", [](TarWriter& t) { t.file("Sorvel.app/../../evil", "x"); })},
      {"device node", with_entries("dev", [](TarWriter& t) { t.entry('3', "Sorvel.app/Contents/tty"); })},
      {"no Sorvel.app inside", [](const ReleaseKey&) {
         TarWriter t;
         t.file("Other.app/Contents/MacOS/sorvel", "x", 0755);
         return t.gzipped();
       }},
  };
  ReleaseKey key;
  for (const Case& c : cases) {
    // Each package is built once and reused for both roads.
    const std::string package = c.package(key);
    // In place, and where only the fallback could follow (no bundle to replace).
    for (bool in_place : {true, false}) {
      InstallWorld world;
      InstallerEnv env = world.env(key.public_key);
      // With no executable the install can only fall back, and the bad package must still be
      // refused before any copy is saved for the user.
      if (!in_place) env.executable.reset();
      auto result = install_update(package, "0.6.0", env);
      ASSERT_FALSE(result) << c.what;
      EXPECT_EQ(result.error(), "Code signature verification of downloaded Sorvel.app failed.") << c.what;
      world.expect_untouched();
      // The dot-dot entry must not have produced a file in the world's root folder.
      EXPECT_FALSE(fs::exists(world.dir.path() / "evil")) << c.what;
      EXPECT_EQ(names_in(world.home), std::vector<std::string>{}) << c.what << ": nothing saved for the user";
      EXPECT_TRUE(world.spawner->calls().empty()) << c.what << ": nothing opened";
      // A zero-length wait that is not ready shows the exit hook was never called.
      EXPECT_NE(world.exit_seen.wait_for(0ms), std::future_status::ready) << c.what;
    }
  }
}

// A signed package with more entries than a release holds is refused before
// its entries are all written, as an unsafe one is.
TEST(Install, PackageWithTooManyEntriesIsRefused) {
  // This builds kMaxPackageEntries empty folders on top of the tree's own entries, which puts the
  // archive over the bound. Folders are not in the signature, so the count is the only thing that
  // can cause the refusal.
  ReleaseKey key;
  fs::path app = key.new_tree("many");
  for (std::size_t i = 0; i < kMaxPackageEntries; ++i)
    fs::create_directory(app / "Contents/Resources" / std::to_string(i));
  key.sign(app);
  const std::string package = ReleaseKey::pack_with_tar(app);
  InstallWorld world;
  auto result = install_update(package, "0.6.0", world.env(key.public_key));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Code signature verification of downloaded Sorvel.app failed.");
  world.expect_untouched();
  EXPECT_EQ(names_in(world.temp), std::vector<std::string>{}) << "work folder removed";
  EXPECT_EQ(names_in(world.home), std::vector<std::string>{}) << "nothing saved for the user";
  EXPECT_TRUE(world.spawner->calls().empty());
}

// Entries of a tree as tar packs it: the tree's own folder and all below it.
std::size_t tar_entries_of(const fs::path& app) {
  // Adds one for the root folder itself, because recursive_directory_iterator lists only what lies
  // below the root.
  return 1 + static_cast<std::size_t>(std::distance(fs::recursive_directory_iterator(app), {}));
}

// Names longer than a tar header holds make GNU tar write a long-name or pax
// header before each entry: those are no entries of their own, so a release
// of exactly kMaxPackageEntries files and folders installs in either form,
// and one entry more is refused.
TEST(Install, PackageOfLongNamesWithinTheEntryBoundInstalls) {
  // 300 folders, each holding one file, both named with a run of 110 characters. The full paths
  // then exceed the 100-byte name field of a tar header, which forces the extra headers described
  // above.
  ReleaseKey key;
  fs::path app = key.new_tree("long");
  const std::string long_part(110, 'n');
  const fs::path resources = app / "Contents/Resources";
  for (int i = 0; i < 300; ++i)
    write_file(resources / (long_part + std::to_string(i)) / (long_part + ".txt"), "file " + std::to_string(i));
  key.sign(app);
  // Folders are not in the signature: empty ones fill the package up to the bound.
  for (std::size_t i = tar_entries_of(app); i < kMaxPackageEntries; ++i)
    fs::create_directory(resources / (long_part + "-empty-" + std::to_string(i)));
  // Asserts that the fill reached the bound exactly, so both formats are tested at the edge and
  // not below it.
  ASSERT_EQ(tar_entries_of(app), kMaxPackageEntries);

  // Each format writes its long-name headers differently. Both must install, and the new bundle
  // must hold exactly the packed number of entries.
  for (const std::string format : {"gnu", "pax"}) {
    const std::string package = ReleaseKey::pack_with_tar(app, format);
    InstallWorld world;
    auto result = install_update(package, "0.6.0", world.env(key.public_key));
    ASSERT_TRUE(result) << format << ": " << result.error();
    EXPECT_EQ(result->mode, "relaunching") << format;
    EXPECT_EQ(read_file(world.bundle / "Contents/Resources" / (long_part + "299") / (long_part + ".txt")), "file 299")
        << format;
    EXPECT_EQ(tar_entries_of(world.bundle), kMaxPackageEntries) << format;
    world.exit_seen.wait_for(5s);
  }

  // One more folder makes kMaxPackageEntries + 1 entries. Packed again without a format argument,
  // it is refused and the installed tree stays as it was.
  fs::create_directory(resources / "one-more");
  InstallWorld world;
  auto result = install_update(ReleaseKey::pack_with_tar(app), "0.6.0", world.env(key.public_key));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Code signature verification of downloaded Sorvel.app failed.");
  world.expect_untouched();
}

// A package that cannot be read, with the right digest, is no update: it is
// neither installed nor saved nor opened, and the reply says it is damaged.
TEST(Install, DamagedPackagesAreRefusedAndNothingIsSaved) {
  // Packages are handed straight to install_update here. Each one must fail on both roads with the
  // damaged message, which ends in a period, and nothing may be saved or opened.
  ReleaseKey key;
  const std::string good = key.signed_package("release");
  struct Case {
    const char* what;
    std::string package;
  };
  const std::vector<Case> cases = {
      {"truncated archive", good.substr(0, good.size() / 2)},
      {"not gzip", "PK\x03\x04 a zip file, not a gzip-compressed tar archive"},
      {"gzip that is not tar", run("printf 'release notes, not a tar archive\\n%.0s' $(seq 100) | gzip -c")},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    for (bool in_place : {true, false}) {
      InstallWorld world;
      InstallerEnv env = world.env(key.public_key);
      if (!in_place) env.executable.reset();
      auto result = install_update(c.package, "0.6.0", env);
      ASSERT_FALSE(result) << c.what;
      EXPECT_TRUE(result.error().starts_with("The update package is damaged: ")) << c.what << ": " << result.error();
      EXPECT_TRUE(result.error().ends_with(".")) << result.error();
      world.expect_untouched();
      EXPECT_EQ(names_in(world.home), std::vector<std::string>{}) << c.what << ": nothing saved for the user";
      EXPECT_TRUE(world.spawner->calls().empty()) << c.what << ": nothing opened";
    }
  }
}

// Every obstacle on the in-place road ends in the fallback: the package is
// copied to Downloads and opened, and the installed tree is as it was.
TEST(Install, ObstaclesLeadToTheFallbackWithTheTreeUntouched) {
  // Each arrange step changes the environment or the files so that one in-place step cannot go
  // through. Every case must still succeed as the fallback: the package is copied byte for byte
  // into Downloads and the opener is spawned once with it.
  struct Case {
    const char* what;
    std::function<void(InstallWorld&, InstallerEnv&)> arrange;
  };
  const std::vector<Case> cases = {
      {"executable outside a bundle", [](InstallWorld& w, InstallerEnv& e) { e.executable = w.dir.path() / "bin/sorvel"; }},
      {"executable unknown", [](InstallWorld&, InstallerEnv& e) { e.executable.reset(); }},
      {"parent not writable",
       [](InstallWorld&, InstallerEnv& e) { e.executable = "/proc/self/Sorvel.app/Contents/MacOS/sorvel"; }},
      {"bundle on a mounted volume",
       [](InstallWorld&, InstallerEnv& e) { e.executable = "/Volumes/Sorvel/Sorvel.app/Contents/MacOS/sorvel"; }},
      {"write probe name taken by a link",
       [](InstallWorld& w, InstallerEnv&) {
         write_file(w.dir.path() / "target.txt", "untouched");
         // A symlink already sits at the probe name, which is built from this process id. The
         // target file must still read "untouched" after the install.
         fs::create_symlink(w.dir.path() / "target.txt", w.apps / (".sorvel_write_test_" + std::to_string(::getpid())));
       }},
      {"first rename fails",
       [](InstallWorld& w, InstallerEnv& e) {
         // run_locked wraps the swap, so each hook can change the files just before the renames
         // and see their outcome after.
         e.run_locked = [&w](const std::function<void()>& swap) {
           // A non-empty backup folder makes renaming the bundle onto the backup name fail, so the
           // first rename fails.
           write_file(w.apps / ".Sorvel.app.backup/blocker", "x");  // a non-empty folder cannot be renamed over
           swap();
           // The blocking folder is removed after the swap, so it does not remain once the case
           // ends.
           fs::remove_all(w.apps / ".Sorvel.app.backup");
         };
       }},
      {"second rename fails",
       [](InstallWorld& w, InstallerEnv& e) {
         e.run_locked = [&w](const std::function<void()>& swap) {
           // With the staging tree moved away, the rename of staging into place finds nothing
           // after the bundle has already gone to backup. expect_untouched then shows that the
           // bundle was put back.
           fs::rename(w.apps / ".Sorvel.app.staging", w.dir.path() / "staging-moved");
           swap();
         };
       }},
      {"portable data cannot move",
       [](InstallWorld& w, InstallerEnv& e) {
         // User data in the old bundle meets a non-empty data folder in the staging tree and
         // cannot move. Afterwards history.json must still read "[1]" in the bundle.
         write_file(w.bundle / "Contents/MacOS/sorvel-data/history.json", "[1]");
         e.run_locked = [&w](const std::function<void()>& swap) {
           // The new tree already holds a data folder that is not empty.
           write_file(w.apps / ".Sorvel.app.staging/Contents/MacOS/sorvel-data/other.json", "{}");
           swap();
         };
       }},
  };
  ReleaseKey key;
  const std::string package = key.signed_package("release");
  for (const Case& c : cases) {
    InstallWorld world;
    InstallerEnv env = world.env(key.public_key);
    c.arrange(world, env);
    auto result = install_update(package, "0.6.0", env);
    ASSERT_TRUE(result) << c.what << ": " << result.error();
    const fs::path copy = world.downloads_copy("0.6.0");
    EXPECT_EQ(*result, (InstallResult{true, "opened_installer",
                                      "Downloaded & verified Sorvel v0.6.0. Drag Sorvel to Applications to finish updating.",
                                      copy.string()}))
        << c.what;
    EXPECT_EQ(read_file(copy), package) << c.what;
    EXPECT_EQ(world.spawner->calls(), (std::vector<std::vector<std::string>>{{world.opener.string(), copy.string()}}))
        << c.what;
    // Only the probe-link case creates target.txt. The link is removed here once its target has
    // been checked.
    if (fs::exists(world.dir.path() / "target.txt")) {
      EXPECT_EQ(read_file(world.dir.path() / "target.txt"), "untouched") << "the probe never follows a link";
      fs::remove(world.apps / (".sorvel_write_test_" + std::to_string(::getpid())));
    }
    world.expect_untouched();
    // Only the data case creates this folder, so the check runs only when the folder is there.
    if (fs::exists(world.bundle / "Contents/MacOS/sorvel-data")) {
      EXPECT_EQ(read_file(world.bundle / "Contents/MacOS/sorvel-data/history.json"), "[1]") << c.what;
    }
    EXPECT_NE(world.exit_seen.wait_for(0ms), std::future_status::ready) << c.what;
  }
}

// A backup folder that already holds user data is never removed. The install falls back to the
// Downloads copy instead, and the old executable stays in place.
TEST(Install, BackupHoldingUserDataIsNeverDeleted) {
  ReleaseKey key;
  InstallWorld world;
  write_file(world.apps / ".Sorvel.app.backup/Contents/MacOS/sorvel-data/history.json", "[\"kept\"]");
  auto result = install_update(key.signed_package("release"), "0.6.0", world.env(key.public_key));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->mode, "opened_installer");
  EXPECT_EQ(read_file(world.apps / ".Sorvel.app.backup/Contents/MacOS/sorvel-data/history.json"), "[\"kept\"]");
  EXPECT_EQ(read_file(world.executable), "#!/bin/sh\necho old\n");
}

// With no home the copy goes into the temp folder, under the version and architecture name. An
// opener path that does not exist is not spawned, yet the result is still a success, and the copy
// is the only thing left in temp.
TEST(Install, FallbackWithoutHomeUsesTheTemporaryFolderAndSkipsAMissingOpener) {
  ReleaseKey key;
  InstallWorld world;
  InstallerEnv env = world.env(key.public_key);
  env.executable.reset();
  env.home.reset();
  env.opener = world.dir.path() / "no-such-opener";
  const std::string package = key.signed_package("release");
  auto result = install_update(package, "0.6.0", env);
  ASSERT_TRUE(result) << result.error();
  const fs::path copy = world.temp / ("Sorvel-0.6.0-" + InstallWorld::arch() + ".tar.gz");
  EXPECT_EQ(result->installer_path, copy.string());
  EXPECT_EQ(read_file(copy), package);
  EXPECT_EQ(names_in(world.temp), std::vector<std::string>{copy.filename().string()}) << "only the copy remains";
  EXPECT_TRUE(world.spawner->calls().empty());
}

// A fallback copy that cannot be written is a failure, not "opened_installer"
// with a path where nothing is.
TEST(Install, FallbackCopyThatCannotBeWrittenFails) {
  ReleaseKey key;
  InstallWorld world;
  // Downloads exists as a file, so the fallback copy cannot be written under it. The result is an
  // error, and the work folder is still removed.
  write_file(world.home / "Downloads", "a file where the folder should be");
  InstallerEnv env = world.env(key.public_key);
  env.executable.reset();
  auto result = install_update(key.signed_package("release"), "0.6.0", env);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Failed to write update DMG: ")) << result.error();
  EXPECT_EQ(names_in(world.temp), std::vector<std::string>{}) << "work folder removed";
  EXPECT_TRUE(world.spawner->calls().empty());
}

TEST(Install, WorkFolderIsPrivateAndItsFailureIsReported) {
  ReleaseKey key;
  InstallWorld world;
  InstallerEnv env = world.env(key.public_key);
  // A temp_dir that does not exist stops the install at the work folder, before the one-byte
  // package is ever read.
  env.temp_dir = world.dir.path() / "missing";
  auto result = install_update("x", "0.6.0", env);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Failed to create temp dir: ")) << result.error();

  // Watch the work folder while the installer runs: made 0700.
  env = world.env(key.public_key);
  unsigned seen_mode = 0;
  // The hook runs while the work folder exists. It lstats each entry in temp: the name must start
  // with sorvel-upd-, and the permission bits, masked with 07777, are kept so the mode can be
  // checked after the install.
  env.run_locked = [&](const std::function<void()>& swap) {
    for (const std::string& name : names_in(world.temp)) {
      struct stat st;
      ::lstat((world.temp / name).c_str(), &st);
      EXPECT_TRUE(name.starts_with("sorvel-upd-")) << name;
      seen_mode = st.st_mode & 07777;
    }
    swap();
  };
  auto installed = install_update(key.signed_package("release"), "0.6.0", env);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(seen_mode, 0700u);
  world.exit_seen.wait_for(5s);
}

}  // namespace
}  // namespace sorvel
