// Shared pieces of the updater tests: a recording spawner and exit hook, an
// installed application tree, and signed packages made with the release
// signer (sorvel-sign) and packed with GNU tar or the test tar writer.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ed25519.hpp"
#include "platform/process_spawn.hpp"
#include "support/tar_writer.hpp"
#include "support/scratch_dir.hpp"
#include "updater/install.hpp"

namespace sorvel::test {

namespace fs = std::filesystem;

inline constexpr std::string_view kTestTeam = "TESTTEAM01";

inline void write_file(const fs::path& p, std::string_view text, unsigned mode = 0644) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  fs::permissions(p, fs::perms(mode));
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names in a folder, sorted; empty for a missing folder.
inline std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs a command line; its standard output, or a test failure.
inline std::string run(const std::string& command) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  int status = ::pclose(pipe);
  EXPECT_EQ(status, 0) << command;
  return out;
}

inline std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

class RecordingSpawner final : public ProcessSpawner {
 public:
  bool spawn_detached(const std::vector<std::string>& argv) override {
    std::lock_guard lock(m_);
    calls_.push_back(argv);
    return true;
  }
  std::vector<std::vector<std::string>> calls() const {
    std::lock_guard lock(m_);
    return calls_;
  }

 private:
  mutable std::mutex m_;
  std::vector<std::vector<std::string>> calls_;
};

// One temporary world for an install: the installed tree under apps/, the
// system's temporary folder, a home folder, a recording spawner and exit hook.
struct InstallWorld {
  ScratchDir dir;
  fs::path apps = dir.path() / "apps";
  fs::path bundle = apps / "Sorvel.app";
  fs::path executable = bundle / "Contents/MacOS/sorvel";
  fs::path temp = dir.path() / "tmp";
  fs::path home = dir.path() / "home";
  fs::path opener = dir.path() / "bin/xdg-open";
  std::shared_ptr<RecordingSpawner> spawner = std::make_shared<RecordingSpawner>();
  std::shared_ptr<std::promise<std::chrono::steady_clock::time_point>> exited =
      std::make_shared<std::promise<std::chrono::steady_clock::time_point>>();
  std::future<std::chrono::steady_clock::time_point> exit_seen = exited->get_future();

  InstallWorld() {
    write_file(executable, "#!/bin/sh\necho old\n", 0755);
    write_file(bundle / "Contents/Resources/version.txt", "0.5.0");
    fs::create_directories(temp);
    fs::create_directories(home);
    write_file(opener, "#!/bin/sh\n", 0755);
  }

  InstallerEnv env(const Ed25519PublicKey& key) const {
    InstallerEnv e;
    e.executable = executable;
    e.temp_dir = temp;
    e.home = home;
    e.team_id = std::string(kTestTeam);
    e.public_key = key;
    e.spawner = spawner;
    e.opener = opener;
    e.exit_process = [exited = exited] { exited->set_value(std::chrono::steady_clock::now()); };
    return e;
  }

  fs::path downloads_copy(std::string_view version) const {
    return home / "Downloads" / ("Sorvel-" + std::string(version) + "-" + arch() + ".tar.gz");
  }
  static std::string arch() {
#if defined(__aarch64__)
    return "aarch64";
#else
    return "x86_64";
#endif
  }
  // The installed tree as it was set up.
  void expect_untouched() const {
    EXPECT_EQ(read_file(executable), "#!/bin/sh\necho old\n");
    EXPECT_EQ(names_in(apps), std::vector<std::string>{"Sorvel.app"});
    EXPECT_EQ(names_in(temp), std::vector<std::string>{}) << "work folder left behind";
  }
};

#ifdef SORVEL_SIGN_PATH
inline constexpr const char* kSigner = SORVEL_SIGN_PATH;
#else
inline constexpr const char* kSigner = "sorvel-sign";
#endif

// A release key made with the signer, and new application trees signed with it.
struct ReleaseKey {
  ScratchDir dir;
  fs::path pem = dir.path() / "release.pem";
  Ed25519PublicKey public_key{};

  ReleaseKey() {
    std::string hex = run(std::string(kSigner) + " keygen " + quoted(pem));
    while (!hex.empty() && hex.back() == '\n') hex.pop_back();
    auto key = ed25519_public_key_from_hex(hex);
    EXPECT_TRUE(key) << hex;
    if (key) public_key = *key;
  }

  // A new tree at <dir>/<name>/Sorvel.app (version 0.6.0), not yet signed.
  fs::path new_tree(const std::string& name) const {
    fs::path app = dir.path() / name / "Sorvel.app";
    write_file(app / "Contents/MacOS/sorvel", "#!/bin/sh\necho new\n", 0755);
    write_file(app / "Contents/Resources/version.txt", "0.6.0");
    write_file(app / "Contents/Resources/page.html", "<p>new page</p>");
    return app;
  }
  void sign(const fs::path& app, std::string_view team = kTestTeam) const {
    run(std::string(kSigner) + " sign " + quoted(pem) + " " + std::string(team) + " " + quoted(app));
  }
  // The tree packed by GNU tar, as a release is; `format` is its --format
  // ("gnu", its default, or "pax", "posix", ...).
  static std::string pack_with_tar(const fs::path& app, const std::string& format = "gnu") {
    return run("tar --format=" + format + " -czf - -C " + quoted(app.parent_path()) + " Sorvel.app");
  }
  std::string signed_package(const std::string& name) const {
    fs::path app = new_tree(name);
    sign(app);
    return pack_with_tar(app);
  }
};

}  // namespace sorvel::test
