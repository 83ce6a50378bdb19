// One process per data folder: each writes the data files from what it holds
// in memory, so a second one would silently undo the first one's edits. The
// owner holds an exclusive flock on "sorvel.lock" inside the folder for its
// whole life; the kernel lets go when the process ends, however it ends.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>

namespace sorvel {

inline constexpr const char* kDataFolderLockName = "sorvel.lock";

// The lock while it is held; it goes with the object (or with the process).
class DataFolderLock {
 public:
  DataFolderLock() = default;  // holds nothing
  explicit DataFolderLock(int fd) : fd_(fd) {}
  DataFolderLock(DataFolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  DataFolderLock& operator=(DataFolderLock&& other) noexcept;
  ~DataFolderLock();

  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Takes the lock of `folder` (which exists). While another process holds it,
// tries again for up to `patience`, since a process that is ending (the app
// restarting after an update) lets go a moment later; after that the error
// names the folder: "Sorvel is already running with the data folder <folder>.
// Close it first, or set SORVEL_DATA_DIR to another folder." A folder where
// the lock file cannot be made (nothing can be saved there either) or whose
// file system has no locks is used without one: start-up goes on.
std::expected<DataFolderLock, std::string> lock_data_folder(const std::filesystem::path& folder,
                                                            std::chrono::milliseconds patience);

}  // namespace sorvel
