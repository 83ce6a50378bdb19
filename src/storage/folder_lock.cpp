#include "storage/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "storage/file_io.hpp"

namespace sorvel {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kRetryPause{20};

std::string shown_path(const fs::path& folder) {
  std::error_code ec;
  fs::path shown = fs::absolute(folder, ec);
  if (ec) shown = folder;
  return path_text(shown);
}

DataFolderRefusal folder_in_use(const fs::path& folder) {
  return {"Sorvel is already running with the data folder " + shown_path(folder) +
              ". Close it first, or set SORVEL_DATA_DIR to another folder.",
          true};
}

DataFolderRefusal cannot_lock(const fs::path& folder, int error) {
  return {"Sorvel cannot lock the data folder " + shown_path(folder) + ": " + std::strerror(error) +
              ". Another Sorvel could use it at the same time and undo its edits: set SORVEL_DATA_DIR to "
              "another folder.",
          false};
}

// Whether `folder` is a folder this process may write in; where it may not,
// nothing can be saved, and no lock is needed.
bool writable(const fs::path& folder) {
  std::error_code ec;
  return fs::is_directory(folder, ec) && ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0;
}

// What a file system without flock answers; NFS, which emulates flock with
// its own locks, refuses an exclusive one on what is open for reading only
// (the folder, always).
bool no_locks_here(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL || error == EBADF; }

enum class Take { taken, busy, unsupported, failed };

struct Taken {
  Take result;
  int error = 0;
};

// An exclusive flock on `fd`, tried again while another process holds it,
// until `deadline`.
Taken take(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return {Take::taken};
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) return {no_locks_here(error) ? Take::unsupported : Take::failed, error};
    if (std::chrono::steady_clock::now() >= deadline) return {Take::busy};
    std::this_thread::sleep_for(kRetryPause);
  }
}

void close_if_open(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace

void DataFolderLock::let_go() {
  close_if_open(folder_fd_);
  close_if_open(file_fd_);
  folder_fd_ = file_fd_ = -1;
}

DataFolderLock& DataFolderLock::operator=(DataFolderLock&& other) noexcept {
  if (this != &other) {
    let_go();
    folder_fd_ = std::exchange(other.folder_fd_, -1);
    file_fd_ = std::exchange(other.file_fd_, -1);
  }
  return *this;
}

DataFolderLock::~DataFolderLock() { let_go(); }

std::expected<DataFolderLock, DataFolderRefusal> lock_data_folder(const fs::path& folder,
                                                                  std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;

  // The folder itself: nothing put in it or taken from it changes this lock.
  int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) {
    const int error = errno;
    if (!writable(folder)) return DataFolderLock();
    return std::unexpected(cannot_lock(folder, error));
  }
  const Taken on_folder = take(folder_fd, deadline);
  if (on_folder.result != Take::taken) {
    ::close(folder_fd);
    folder_fd = -1;
    if (on_folder.result == Take::busy) return std::unexpected(folder_in_use(folder));
    if (on_folder.result == Take::failed) {
      if (!writable(folder)) return DataFolderLock();
      return std::unexpected(cannot_lock(folder, on_folder.error));
    }
  }

  // The earlier builds' lock file, so that one of them running on this folder
  // is seen (and sees this one). It is never removed: a new one under the
  // same name would be a second lock beside the held one. Open for writing
  // where it may be: NFS, which emulates flock with byte-range locks, grants
  // an exclusive one only on a descriptor open for writing, and a folder is
  // never one, so on NFS this file is the only lock. O_NONBLOCK: a FIFO in
  // its place cannot hold start-up. One that cannot be opened or locked (a
  // folder, a dangling link, another user's file) leaves the work to the
  // folder's own lock.
  const fs::path file = folder / kDataFolderLockName;
  constexpr int kFileFlags = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int file_fd = ::open(file.c_str(), O_RDWR | kFileFlags, 0600);
  if (file_fd < 0) file_fd = ::open(file.c_str(), O_RDONLY | kFileFlags, 0600);  // another's, or read-only
  if (file_fd >= 0) {
    const Taken on_file = take(file_fd, deadline);
    if (on_file.result == Take::busy) {
      ::close(file_fd);
      close_if_open(folder_fd);
      return std::unexpected(folder_in_use(folder));
    }
    if (on_file.result != Take::taken) {
      ::close(file_fd);
      file_fd = -1;
    }
  }
  // Neither taken: the folder's file system has no locks (any other failure
  // on the folder was refused above). It is used without one.
  return DataFolderLock(folder_fd, file_fd);
}

}  // namespace sorvel
