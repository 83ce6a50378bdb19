#include "http_client/streamed_body.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "http_client/execute.hpp"

namespace sorvel {

namespace {

std::string cannot_read(const std::string& path, int err) {
  return "Cannot read attachment `" + path + "`: " + std::strerror(err) + " (os error " + std::to_string(err) + ")";
}

// What a file that is not a regular one is, for the message.
std::string_view kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "an unknown kind of file";
}

std::string not_regular(const std::string& path, mode_t mode) {
  return "HTTP error: attachment `" + path + "` is not a regular file (" + std::string(kind_of(mode)) + ")";
}

// The file's bytes from its start, up to the request body's limit.
std::expected<std::string, std::string> read_to_end(const std::string& path, int fd) {
  std::string out;
  char buf[1 << 16];
  for (;;) {
    ssize_t got = ::pread(fd, buf, sizeof buf, static_cast<off_t>(out.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(cannot_read(path, errno));
    if (got == 0) return out;
    if (out.size() + static_cast<std::size_t>(got) > kMaxRequestBodyBytes)
      return std::unexpected("HTTP error: attachment `" + path + "` holds more than the limit of 1 GiB");
    out.append(buf, static_cast<std::size_t>(got));
  }
}

// Whether the file lies on one of the kernel's pseudo file systems, whose
// files report a size that is not what a read gives.
bool on_kernel_file_system(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::expected<std::shared_ptr<const AttachmentFile>, std::string> AttachmentFile::open(const std::string& path) {
  // Looked at before it is opened: opening a device can have effects of its own.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(cannot_read(path, errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular(path, st.st_mode));
  // The path may name something else by now: the open must not wait for a
  // FIFO's writer, and the descriptor is what counts.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(cannot_read(path, errno));
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return std::unexpected(cannot_read(path, err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(not_regular(path, st.st_mode));
  }
  std::shared_ptr<AttachmentFile> file(new AttachmentFile(path, fd, static_cast<std::uint64_t>(st.st_size)));
  if (st.st_size == 0 || on_kernel_file_system(fd)) {
    // The size says nothing for the files the kernel makes up as they are
    // read (0 in /proc, a page in /sys): what is there is read now, and the
    // body sends these bytes.
    auto held = read_to_end(path, fd);
    if (!held) return std::unexpected(held.error());
    file->size_ = held->size();
    file->held_ = std::move(*held);
  }
  return file;
}

AttachmentFile::~AttachmentFile() {
  if (fd_ >= 0) ::close(fd_);
}

void StreamedBody::append_text(std::string_view bytes) {
  if (bytes.empty()) return;
  if (pieces_.empty() || pieces_.back().file) pieces_.push_back(Piece{size_, {}, nullptr});
  pieces_.back().text += bytes;
  size_ += bytes.size();
}

void StreamedBody::append_file(std::shared_ptr<const AttachmentFile> file) {
  if (!file || file->size() == 0) return;
  if (file->held()) {
    append_text(*file->held());
    return;
  }
  const std::uint64_t size = file->size();
  pieces_.push_back(Piece{size_, {}, std::move(file)});
  size_ += size;
}

std::expected<std::size_t, std::string> StreamedBody::read_at(std::uint64_t offset, char* out, std::size_t n) const {
  if (offset >= size_ || n == 0) return 0;
  // The last piece that starts at or before the offset holds it: no piece is empty.
  auto it = std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                             [](std::uint64_t at, const Piece& p) { return at < p.start; });
  const Piece& piece = *std::prev(it);
  const std::uint64_t within = offset - piece.start;
  if (!piece.file) {
    const std::size_t count = std::min<std::size_t>(n, piece.text.size() - within);
    std::memcpy(out, piece.text.data() + within, count);
    return count;
  }
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(n, piece.file->size() - within));
  for (;;) {
    ssize_t got = ::pread(piece.file->fd(), out, count, static_cast<off_t>(within));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0)
      return std::unexpected("cannot read attachment `" + piece.file->path() + "`: " + std::strerror(errno));
    if (got == 0) return std::unexpected("attachment `" + piece.file->path() + "` became shorter while it was sent");
    return static_cast<std::size_t>(got);
  }
}

}  // namespace sorvel
