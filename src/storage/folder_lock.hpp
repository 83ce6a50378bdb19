// One process per data folder: each writes the data files from what it holds
// in memory, so a second one would silently undo the first one's edits. The
// owner holds an exclusive flock on the data folder itself for its whole life
// (no file put in the folder can stand in for it, and none can be removed
// from under it); the kernel lets go when the process ends, however it ends.
// It also holds one on "sorvel.lock" in the folder where that file can be
// opened: earlier builds lock only that file, and the two exclude each other
// while both run on one folder (an update that restarts into this build). On
// NFS only that file's lock holds: the file is opened for writing where it
// may be, and NFS gives an exclusive lock only to such a descriptor, never to
// a folder's.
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
  DataFolderLock(int folder_fd, int file_fd) : folder_fd_(folder_fd), file_fd_(file_fd) {}
  DataFolderLock(DataFolderLock&& other) noexcept
      : folder_fd_(std::exchange(other.folder_fd_, -1)), file_fd_(std::exchange(other.file_fd_, -1)) {}
  DataFolderLock& operator=(DataFolderLock&& other) noexcept;
  ~DataFolderLock();

  bool held() const { return folder_fd_ >= 0 || file_fd_ >= 0; }
  // The locked folder, open; -1 where the folder itself is not locked.
  int folder_fd() const { return folder_fd_; }

 private:
  void let_go();
  int folder_fd_ = -1;
  int file_fd_ = -1;
};

// Why the folder cannot be used.
struct DataFolderRefusal {
  std::string message;
  bool in_use = false;  // another process holds it
};

// Takes the lock of `folder` (which exists). While another process holds it,
// tries again for up to `patience`, since a process that is ending (the app
// restarting after an update) lets go a moment later; after that the refusal
// names the folder: "Sorvel is already running with the data folder <folder>.
// Close it first, or set SORVEL_DATA_DIR to another folder." A folder this
// process cannot write (missing, read-only: nothing can be saved there) or
// whose file system has no locks is used without one. A writable folder whose
// lock cannot be taken for any other reason is refused: "Sorvel cannot lock
// the data folder <folder>: <cause>. ..." rather than shared unknowingly.
std::expected<DataFolderLock, DataFolderRefusal> lock_data_folder(const std::filesystem::path& folder,
                                                                  std::chrono::milliseconds patience);

}  // namespace sorvel
