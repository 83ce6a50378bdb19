/*
 * Implements the file calls on AtPath. Each call gives an *at system call the held folder's
 * descriptor (or AT_FDCWD) and a name relative to it, so what is reached stays inside an open
 * folder even if its path changes. create_dir_all makes one folder at a time and climbs to the
 * parent only on ENOENT. write_file_atomically writes an exclusive temporary file beside the
 * target, flushes it and renames it over the target, optionally handing the old file back as a
 * ReplacedFile. read_regular_file checks the file type before and after opening, then reads to end
 * of file.
 */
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
  // strerrordesc_np gives the untranslated description, or null for an unknown value, so 999
  // becomes "Unknown error 999 (os error 999)".
  std::string text = desc ? std::string(desc) : "Unknown error " + std::to_string(err);
  return text + " (os error " + std::to_string(err) + ")";
}

std::string path_text(const fs::path& p) { return utf8_lossy(p.native()); }

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) ::close(fd_);
}

int AtPath::dir() const { return folder_ ? folder_->fd() : AT_FDCWD; }

bool AtPath::top() const {
  // Inside an open folder, only the folder itself is top. A plain path is top when it has no
  // parent, as with "a", or is its own parent, as with "/".
  if (folder_) return name_.empty();
  return name_.empty() || name_.parent_path().empty() || name_.parent_path() == name_;
}

AtPath AtPath::operator/(const fs::path& child) const {
  AtPath out = *this;
  out.name_ /= child;
  out.shown_ /= child;
  return out;
}

AtPath AtPath::parent() const {
  AtPath out = *this;
  out.name_ = name_.parent_path();
  out.shown_ = shown_.parent_path();
  return out;
}

DIR* open_listing(const AtPath& dir) {
  int fd = ::openat(dir.dir(), dir.name(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* listing = ::fdopendir(fd);
  // When fdopendir fails, nothing owns fd, so it is closed here, with errno restored for the
  // caller.
  if (!listing) {
    const int err = errno;
    ::close(fd);
    errno = err;
  }
  return listing;
}

namespace {

bool is_dir(const AtPath& p) {
  struct stat st;
  return ::fstatat(p.dir(), p.name(), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

int make_one_dir(const AtPath& dir) {
  if (::mkdirat(dir.dir(), dir.name(), 0700) == 0) return 0;
  int err = errno;
  // A failure such as EEXIST counts as success when a folder, or a link to one (fstatat follows
  // it), is already there. ENOENT means a parent is missing.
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
void flush_folder(const AtPath& dir) {
  int fd = ::openat(dir.dir(), dir.name(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::expected<void, int> create_dir_all(const AtPath& dir) {
  // The open folder is there, or gone with nothing to make it again in.
  if (dir.dir() != AT_FDCWD && dir.top()) return {};
  if (dir.dir() == AT_FDCWD && std::string_view(dir.name()) == ".") return {};
  int err = make_one_dir(dir);
  if (err == 0) return {};
  // Example: for "a/b/c" with "a/b" absent, the mkdir fails with ENOENT, "a/b" is made
  // recursively, and then "c" is tried once more.
  if (err != ENOENT || dir.top()) return std::unexpected(err);
  if (auto up = create_dir_all(dir.parent()); !up) return up;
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

std::expected<void, int> write_file_atomically(const AtPath& target, std::string_view data, FileAccess access,
                                               FolderFlush folder, ReplacedFile* replaced) {
  const AtPath dir = target.parent();
  // The open applies the umask to 0666; a file being replaced lends its mode.
  mode_t create_mode = access == FileAccess::usual ? 0666 : 0600;
  std::optional<mode_t> kept_mode;
  struct stat old_file;
  if (access == FileAccess::usual && ::fstatat(target.dir(), target.name(), &old_file, 0) == 0 &&
      S_ISREG(old_file.st_mode))
    kept_mode = old_file.st_mode & 0777;  // never set-id bits on a file now ours
  // Only a prefix of the target's name: a target whose name is near the
  // file-name limit must not fail because its temporary name is longer.
  std::string base =
      "." + target.shown().filename().native().substr(0, 200) + ".tmp-" + std::to_string(::getpid()) + "-";

  std::optional<AtPath> temp;
  int fd = -1;
  // The shared counter keeps names distinct across threads of one process. After 100 clashes the
  // write gives up with EEXIST.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = dir / (base + std::to_string(temp_counter.fetch_add(1)));
    fd = ::openat(temp->dir(), temp->name(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode);
    if (fd < 0 && errno != EEXIST) return std::unexpected(errno);
  }
  if (fd < 0) return std::unexpected(EEXIST);

  // fchmod sets the kept mode exactly, because the umask applies only to the create mode given to
  // open.
  int err = kept_mode && ::fchmod(fd, *kept_mode) != 0 ? errno : 0;
  if (err == 0) err = write_all(fd, data);
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  // A path handle: whatever the name holds, opening it has no side effects.
  ReplacedFile old_file_held;
  // The handle is opened before the rename, so it refers to the file about to be replaced. With no
  // old file, the handle stays unheld.
  if (err == 0 && replaced)
    old_file_held = ReplacedFile(::openat(target.dir(), target.name(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (err == 0 && ::renameat(temp->dir(), temp->name(), target.dir(), target.name()) != 0) err = errno;
  if (err != 0) {
    ::unlinkat(temp->dir(), temp->name(), 0);
    return std::unexpected(err);
  }
  if (replaced) *replaced = std::move(old_file_held);
  if (folder == FolderFlush::now) flush_folder(dir);
  return {};
}

std::expected<std::string, int> read_regular_file(const AtPath& file) {
  struct stat st;
  if (::fstatat(file.dir(), file.name(), &st, 0) != 0) return std::unexpected(errno);
  if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);

  // O_NONBLOCK: should the entry have been swapped for a FIFO since the
  // stat, opening it must still not wait for a writer.
  int fd = ::openat(file.dir(), file.name(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  int err = 0;
  // The type is checked again on the open descriptor, because the entry may have changed between
  // the fstatat and the open.
  if (::fstat(fd, &st) != 0)
    err = errno;
  else if (!S_ISREG(st.st_mode))
    err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (err != 0) {
    ::close(fd);
    return std::unexpected(err);
  }

  std::string out;
  // st_size is only a capacity hint. The loop reads until read returns 0, so a file that grows or
  // shrinks meanwhile is read as it is then.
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
