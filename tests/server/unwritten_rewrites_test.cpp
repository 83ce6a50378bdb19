// The backend writes again, by itself, what it could not write: on its timer
// while it runs, and once more on the way out.
#include "server/unwritten_rewrites.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "server/exit_writes.hpp"
#include "storage/file_store.hpp"
#include "support/forked_child.hpp"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;

class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "sorvel-unwritten-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A state whose environment "Dev" holds token=captured in memory only: a
// folder stood where its file goes when it was written. Returns its file.
fs::path capture_that_failed(AppState& state) {
  return state.with_data([&](AppData& data) {
    Environment& env = data.environments.front();
    const fs::path file = state.paths.environments_dir / (make_file_id(env.name, env.id) + ".json");
    fs::create_directories(file / "in-the-way");
    env.variables = {EnvVar{true, "token", "captured", false}};
    if (store_environment(state.paths, data.unwritten, env)) throw std::runtime_error("the write did not fail");
    return file;
  });
}

std::shared_ptr<AppState> state_on(const fs::path& dir, const asio::any_io_executor& executor,
                                   PlatformServices services = {}) {
  DataPaths paths = data_paths_for(dir);
  create_data_folders(paths);
  AppData data;
  data.environments.push_back(new_environment("Dev"));
  return std::make_shared<AppState>(paths, "token", "<p></p>", std::move(data), std::move(services), executor,
                                    nullptr);
}

TEST(UnwrittenRewrites, TheTimerWritesWhatFailedOnceItCanBeWritten) {
  Folder dir;
  asio::io_context io;
  auto work = asio::make_work_guard(io);
  auto state = state_on(dir.path(), io.get_executor());
  const fs::path file = capture_that_failed(*state);
  keep_writing_unwritten(state, io.get_executor());
  std::thread worker([&] { io.run(); });

  fs::remove_all(file);  // the disk has room again; no edit follows
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool written = false;
  while (!written && std::chrono::steady_clock::now() < limit) {
    written = state->with_data([](AppData& data) { return data.unwritten.empty(); });
    if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  io.stop();
  worker.join();
  ASSERT_TRUE(written) << "still not written after a minute";
  EXPECT_NE(read_text(file).find("\"captured\""), std::string::npos) << read_text(file);
}

TEST(UnwrittenRewrites, TheExitPathWritesWhatFailedBeforeTheProcessEnds) {
  Folder dir;
  fs::path file;
  const std::string child = test::in_forked_child([&]() -> std::string {
    asio::io_context io;
    auto state = state_on(dir.path(), io.get_executor());
    file = capture_that_failed(*state);
    fs::remove_all(file);
    if (!state->hold_data_lock_for_exit(std::chrono::seconds(5)).locked) return "no lock";
    return "held";
  });
  ASSERT_EQ(child, "held");
  const auto files = [&] {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(data_paths_for(dir.path()).environments_dir)) found.push_back(e.path());
    return found;
  }();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(read_text(files[0]).find("\"captured\""), std::string::npos) << read_text(files[0]);
}

// An exit that finds a change still not written asks where someone can be:
// kept open, the app goes on (the lock let go, the change still held); told
// to quit, it ends with status 0. With nothing left it asks no one.
TEST(UnwrittenRewrites, AnExitWithAChangeNotWrittenAsksFirst) {
  struct Case {
    const char* name;
    bool blocked;
    bool quit;  // the answer
    std::string expected;
  };
  const Case cases[] = {
      {"kept open", true, false, "asked environment Dev; kept; lock free; held 1"},
      {"quit", true, true, "asked environment Dev; status 0"},
      {"all written", false, false, "status 0"},
  };
  for (const Case& c : cases) {
    Folder dir;
    const std::string child = test::in_forked_child([&]() -> std::string {
      asio::io_context io;
      std::string said;
      PlatformServices services;
      services.confirm_quit_unwritten = [&](const UnwrittenSummary& left) {
        said += "asked ";
        for (const UnwrittenItem& item : left.items)
          said += std::string(record_kind_name(item.file)) + " " + item.name.value_or("") + "; ";
        return c.quit;
      };
      auto state = state_on(dir.path(), io.get_executor(), services);
      const fs::path file = capture_that_failed(*state);
      if (!c.blocked) fs::remove_all(file);
      const std::optional<int> status = finish_writes_for_exit(*state, std::chrono::seconds(5));
      if (status) return said + "status " + std::to_string(*status);
      const std::size_t held = state->with_data([](AppData& data) { return data.unwritten.size(); });
      return said + "kept; lock free; held " + std::to_string(held);
    });
    EXPECT_EQ(child, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace sorvel
