#include "storage/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "storage/file_io.hpp"

namespace sorvel {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kRetryPause{20};

std::string folder_in_use_message(const fs::path& folder) {
  std::error_code ec;
  fs::path shown = fs::absolute(folder, ec);
  if (ec) shown = folder;
  return "Sorvel is already running with the data folder " + path_text(shown) +
         ". Close it first, or set SORVEL_DATA_DIR to another folder.";
}

}  // namespace

DataFolderLock& DataFolderLock::operator=(DataFolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

DataFolderLock::~DataFolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<DataFolderLock, std::string> lock_data_folder(const fs::path& folder,
                                                            std::chrono::milliseconds patience) {
  const fs::path file = folder / kDataFolderLockName;
  // The file is never removed: a new one under the same name would be a
  // second lock beside the held one. O_NONBLOCK: a FIFO in its place cannot
  // hold start-up.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return DataFolderLock();
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return DataFolderLock(fd);
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) {
      ::close(fd);
      return DataFolderLock();
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return std::unexpected(folder_in_use_message(folder));
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace sorvel
