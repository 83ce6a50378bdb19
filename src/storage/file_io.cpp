#include "storage/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>

#include "model/text.hpp"

namespace sorvel {

namespace fs = std::filesystem;

std::string os_error_text(int err) {
  const char* desc = strerrordesc_np(err);
  std::string text = desc ? std::string(desc) : "Unknown error " + std::to_string(err);
  return text + " (os error " + std::to_string(err) + ")";
}

std::string path_text(const fs::path& p) { return utf8_lossy(p.native()); }

namespace {

bool is_dir(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int make_one_dir(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) == 0) return 0;
  int err = errno;
  if (err != ENOENT && is_dir(dir)) return 0;
  return err;
}

int write_all(int fd, std::string_view data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

std::atomic<unsigned> temp_counter{0};

}  // namespace

// Directory entries become durable only when the folder itself is flushed.
void flush_folder(const fs::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::expected<void, int> create_dir_all(const fs::path& dir) {
  if (dir.empty()) return {};
  int err = make_one_dir(dir);
  if (err == 0) return {};
  if (err != ENOENT) return std::unexpected(err);
  fs::path parent = dir.parent_path();
  if (parent.empty() || parent == dir) return std::unexpected(err);
  if (auto up = create_dir_all(parent); !up) return up;
  err = make_one_dir(dir);
  if (err != 0) return std::unexpected(err);
  return {};
}

ReplacedFile& ReplacedFile::operator=(ReplacedFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void ReplacedFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::expected<void, int> write_file_atomically(const fs::path& target, std::string_view data, FileAccess access,
                                               FolderFlush folder, ReplacedFile* replaced) {
  fs::path dir = target.parent_path();
  // The open applies the umask to 0666; a file being replaced lends its mode.
  mode_t create_mode = access == FileAccess::usual ? 0666 : 0600;
  std::optional<mode_t> kept_mode;
  struct stat old_file;
  if (access == FileAccess::usual && ::stat(target.c_str(), &old_file) == 0 && S_ISREG(old_file.st_mode))
    kept_mode = old_file.st_mode & 0777;  // never set-id bits on a file now ours
  // Only a prefix of the target's name: a target whose name is near the
  // file-name limit must not fail because its temporary name is longer.
  std::string base = "." + target.filename().native().substr(0, 200) + ".tmp-" + std::to_string(::getpid()) + "-";

  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = dir / (base + std::to_string(temp_counter.fetch_add(1)));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode);
    if (fd < 0 && errno != EEXIST) return std::unexpected(errno);
  }
  if (fd < 0) return std::unexpected(EEXIST);

  int err = kept_mode && ::fchmod(fd, *kept_mode) != 0 ? errno : 0;
  if (err == 0) err = write_all(fd, data);
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  // A path handle: whatever the name holds, opening it has no side effects.
  ReplacedFile old_file_held;
  if (err == 0 && replaced) old_file_held = ReplacedFile(::open(target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return std::unexpected(err);
  }
  if (replaced) *replaced = std::move(old_file_held);
  if (folder == FolderFlush::now) flush_folder(dir);
  return {};
}

std::expected<std::string, int> read_regular_file(const fs::path& file) {
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return std::unexpected(errno);
  if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);

  // O_NONBLOCK: should the entry have been swapped for a FIFO since the
  // stat, opening it must still not wait for a writer.
  int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  int err = 0;
  if (::fstat(fd, &st) != 0)
    err = errno;
  else if (!S_ISREG(st.st_mode))
    err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (err != 0) {
    ::close(fd);
    return std::unexpected(err);
  }

  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      ::close(fd);
      return std::unexpected(err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace sorvel
