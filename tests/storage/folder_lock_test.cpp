// The data folder's lock: one holder at a time, let go with its holder, waited
// for within the patience, and no refusal where no lock can be made.
#include "storage/folder_lock.hpp"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "storage/storage_test_util.hpp"

namespace sorvel {
namespace {

using namespace testing_storage;
using namespace std::chrono_literals;

TEST(DataFolderLock, OneHolderAtATime) {
  TempDir dir;
  auto first = lock_data_folder(dir.path(), 0ms);
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->held());
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "sorvel.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Held: refused, however the folder is named, with its absolute path.
  auto second = lock_data_folder(dir.path(), 0ms);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Sorvel is already running with the data folder " + dir.path().string() +
                                ". Close it first, or set SORVEL_DATA_DIR to another folder.");
  const fs::path before = fs::current_path();
  fs::current_path(dir.path().parent_path());
  auto relative = lock_data_folder(dir.path().filename(), 0ms);
  fs::current_path(before);
  ASSERT_FALSE(relative);
  EXPECT_NE(relative.error().find(" " + dir.path().string() + ". "), std::string::npos) << relative.error();

  // Let go: the next one takes it, and the file stays for it.
  *first = DataFolderLock();
  auto third = lock_data_folder(dir.path(), 0ms);
  ASSERT_TRUE(third) << third.error();
  EXPECT_TRUE(third->held());
  EXPECT_TRUE(fs::exists(dir.path() / "sorvel.lock"));
}

// A holder that lets go within the patience (a process ending as its update
// restarts it) is waited for.
TEST(DataFolderLock, WaitsForAHolderThatLetsGo) {
  TempDir dir;
  auto held = lock_data_folder(dir.path(), 0ms);
  ASSERT_TRUE(held && held->held());
  std::thread ending([&] {
    std::this_thread::sleep_for(100ms);
    *held = DataFolderLock();
  });
  auto next = lock_data_folder(dir.path(), 60s);
  ending.join();
  ASSERT_TRUE(next) << next.error();
  EXPECT_TRUE(next->held());
}

// Where no lock file can be made nothing can be saved either: start-up goes
// on without a lock.
TEST(DataFolderLock, NoLockWhereNoFileCanBeMade) {
  TempDir dir;
  write_file(dir.path() / "a-file", "not a folder");
  const fs::path cases[] = {dir.path() / "missing", dir.path() / "a-file"};
  for (const fs::path& folder : cases) {
    auto lock = lock_data_folder(folder, 0ms);
    ASSERT_TRUE(lock) << folder;
    EXPECT_FALSE(lock->held()) << folder;
  }
}

}  // namespace
}  // namespace sorvel
