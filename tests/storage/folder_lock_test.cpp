// The data folder's lock: one holder at a time, let go with its holder, waited
// for within the patience, whatever stands at "sorvel.lock"; no lock where
// nothing can be saved, and a refusal where a writable folder cannot be locked.
#include "storage/folder_lock.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "storage/storage_test_util.hpp"

namespace sorvel {
namespace {

using namespace testing_storage;
using namespace std::chrono_literals;

TEST(DataFolderLock, OneHolderAtATime) {
  TempDir dir;
  auto first = lock_data_folder(dir.path(), 0ms);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(first->held());
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "sorvel.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Held: refused, however the folder is named, with its absolute path.
  auto second = lock_data_folder(dir.path(), 0ms);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().in_use);
  EXPECT_EQ(second.error().message, "Sorvel is already running with the data folder " + dir.path().string() +
                                ". Close it first, or set SORVEL_DATA_DIR to another folder.");
  const fs::path before = fs::current_path();
  fs::current_path(dir.path().parent_path());
  auto relative = lock_data_folder(dir.path().filename(), 0ms);
  fs::current_path(before);
  ASSERT_FALSE(relative);
  EXPECT_NE(relative.error().message.find(" " + dir.path().string() + ". "), std::string::npos)
      << relative.error().message;

  // Let go: the next one takes it, and the file stays for it.
  *first = DataFolderLock();
  auto third = lock_data_folder(dir.path(), 0ms);
  ASSERT_TRUE(third) << third.error().message;
  EXPECT_TRUE(third->held());
  EXPECT_TRUE(fs::exists(dir.path() / "sorvel.lock"));
}

// How each open descriptor of this process on `file` is open (O_RDONLY,
// O_WRONLY or O_RDWR), as /proc tells it.
std::vector<int> access_modes_of_descriptors_on(const fs::path& file) {
  std::vector<int> modes;
  const fs::path wanted = fs::canonical(file);
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(entry.path(), ec) != wanted || ec) continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    for (std::string line; std::getline(info, line);)
      if (line.starts_with("flags:")) modes.push_back(std::stoi(line.substr(6), nullptr, 8) & O_ACCMODE);
  }
  return modes;
}

// NFS emulates flock with byte-range locks, which refuse an exclusive lock on
// a descriptor open for reading only: the lock file is held open for writing,
// whether the lock made it or found it.
TEST(DataFolderLock, LockFileIsHeldOpenForWriting) {
  for (const bool existing : {false, true}) {
    TempDir dir;
    const fs::path lock_file = dir.path() / "sorvel.lock";
    if (existing) write_file(lock_file, "");
    auto lock = lock_data_folder(dir.path(), 0ms);
    ASSERT_TRUE(lock && lock->held()) << existing;
    EXPECT_EQ(access_modes_of_descriptors_on(lock_file), std::vector<int>{O_RDWR}) << existing;
    *lock = DataFolderLock();
    EXPECT_EQ(access_modes_of_descriptors_on(lock_file), std::vector<int>{}) << existing;
  }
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
  ASSERT_TRUE(next) << next.error().message;
  EXPECT_TRUE(next->held());
}

// Whatever stands at "sorvel.lock", or is done to it, a second taker is
// turned away while the first holds the folder: a folder, a dangling link,
// a FIFO, the file removed while held. An earlier build that locks only that
// file keeps this one out too.
TEST(DataFolderLock, NoLockFileLetsASecondIn) {
  using Setup = std::function<void(const fs::path& lock_file)>;
  struct Case {
    const char* name;
    Setup before_first;  // what stands there before the first takes the lock
    Setup after_first;   // what happens to it while the first holds it
  };
  const Setup nothing = [](const fs::path&) {};
  const Case cases[] = {
      {"a folder", [](const fs::path& f) { fs::create_directory(f); }, nothing},
      {"a dangling link", [](const fs::path& f) { fs::create_symlink(f.parent_path() / "nowhere", f); }, nothing},
      {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, nothing},
      {"removed while held", nothing, [](const fs::path& f) { fs::remove(f); }},
      {"replaced by a folder while held", nothing,
       [](const fs::path& f) {
         fs::remove(f);
         fs::create_directory(f);
       }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path lock_file = dir.path() / "sorvel.lock";
    c.before_first(lock_file);
    auto first = lock_data_folder(dir.path(), 0ms);
    ASSERT_TRUE(first) << c.name << ": " << first.error().message;
    EXPECT_TRUE(first->held()) << c.name;
    c.after_first(lock_file);
    auto second = lock_data_folder(dir.path(), 0ms);
    ASSERT_FALSE(second) << c.name << ": a second took the folder";
    EXPECT_TRUE(second.error().in_use) << c.name << ": " << second.error().message;
  }

  TempDir dir;
  const int earlier_build = ::open((dir.path() / "sorvel.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(earlier_build, 0);
  ASSERT_EQ(::flock(earlier_build, LOCK_EX | LOCK_NB), 0);
  auto beside_earlier = lock_data_folder(dir.path(), 0ms);
  EXPECT_FALSE(beside_earlier) << "taken beside an earlier build holding sorvel.lock";
  ::close(earlier_build);
  auto after_earlier = lock_data_folder(dir.path(), 0ms);
  ASSERT_TRUE(after_earlier) << after_earlier.error().message;
  // And an earlier build started now finds the file held.
  const int late_earlier = ::open((dir.path() / "sorvel.lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(late_earlier, 0);
  EXPECT_NE(::flock(late_earlier, LOCK_EX | LOCK_NB), 0);
  ::close(late_earlier);
}

// As a user who is not root (uid 65534): a 0600 "sorvel.lock" of another
// user (left by a run with sudo) does not let a second in, and a writable
// folder that cannot be opened to be locked is refused rather than shared.
TEST(DataFolderLockDeathTest, AsAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  constexpr uid_t kOther = 65534;
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  const fs::path data = dir.path() / "data";
  fs::create_directory(data);
  write_file(data / "sorvel.lock", "");
  ::chmod((data / "sorvel.lock").c_str(), 0600);  // root's, as sudo leaves it
  ASSERT_EQ(::chown(data.c_str(), kOther, kOther), 0);
  ::chmod(data.c_str(), 0700);
  const fs::path readable_lock = dir.path() / "readable-lock";
  fs::create_directory(readable_lock);
  write_file(readable_lock / "sorvel.lock", "");
  ::chmod((readable_lock / "sorvel.lock").c_str(), 0644);  // root's, readable by all
  ASSERT_EQ(::chown(readable_lock.c_str(), kOther, kOther), 0);
  const fs::path unreadable = dir.path() / "write-only";
  fs::create_directory(unreadable);
  ASSERT_EQ(::chown(unreadable.c_str(), kOther, kOther), 0);
  ::chmod(unreadable.c_str(), 0300);

  const auto as_other_user = [] {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kOther, kOther, kOther) != 0 ||
        ::setresuid(kOther, kOther, kOther) != 0) {
      std::fputs("cannot become the other user", stderr);
      std::_Exit(2);
    }
  };
  EXPECT_EXIT(
      {
        as_other_user();
        auto first = lock_data_folder(data, 0ms);
        if (!first || !first->held()) std::_Exit(3);
        auto second = lock_data_folder(data, 0ms);
        if (second) {
          std::fputs("a second took the folder", stderr);
          std::_Exit(4);
        }
        std::fputs(second.error().message.c_str(), stderr);
        std::_Exit(second.error().in_use ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "^Sorvel is already running with the data folder ");
  // A lock file it may read but not write is locked as earlier builds lock
  // it, open for reading: one of them started now finds it held.
  EXPECT_EXIT(
      {
        as_other_user();
        auto first = lock_data_folder(readable_lock, 0ms);
        if (!first || !first->held()) std::_Exit(3);
        const int earlier_build = ::open((readable_lock / "sorvel.lock").c_str(), O_RDONLY | O_CLOEXEC);
        if (earlier_build < 0) std::_Exit(4);
        if (::flock(earlier_build, LOCK_EX | LOCK_NB) == 0) {
          std::fputs("an earlier build took sorvel.lock", stderr);
          std::_Exit(5);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        as_other_user();
        auto lock = lock_data_folder(unreadable, 0ms);
        if (lock) {
          std::fputs("used without a lock", stderr);
          std::_Exit(4);
        }
        std::fputs(lock.error().message.c_str(), stderr);
        std::_Exit(lock.error().in_use ? 5 : 0);
      },
      ::testing::ExitedWithCode(0), "^Sorvel cannot lock the data folder .*/write-only: Permission denied\\. ");
}

// Where nothing can be saved no lock is needed: start-up goes on without one.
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
