/*
 * Copies a folder tree that holds only folders and regular files; a symbolic link or any other
 * kind ends the copy with an error. It walks the tree with an explicit stack. Each folder is made
 * 0700 at first so its contents can be written, and its recorded mode is set only after everything
 * is copied. Files are created exclusively, given their mode and flushed with fsync.
 */
#include "platform/tree_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace sorvel {

namespace {

namespace fs = std::filesystem;

std::unexpected<std::string> failure(std::string what, int err) {
  return std::unexpected(what + ": " + std::strerror(err));
}

std::expected<void, std::string> copy_file(const fs::path& from, const fs::path& to, mode_t mode) {
  int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return failure("open " + from.string(), errno);
  // O_EXCL fails if the destination already exists; the file stays 0600 until fchmod.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    int err = errno;
    ::close(in);
    return failure("create " + to.string(), err);
  }
  std::array<char, 1 << 16> buf;
  int err = 0;
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        err = errno;
        break;
      }
      done += w;
    }
    if (err) break;
  }
  // Mode and fsync run only after a clean copy, and the first error is the one reported. Both
  // descriptors are closed on every path past this point.
  if (!err && ::fchmod(out, mode) != 0) err = errno;
  if (!err && ::fsync(out) != 0) err = errno;
  if (::close(out) != 0 && !err) err = errno;
  ::close(in);
  if (err) return failure("copy " + from.string(), err);
  return {};
}

}  // namespace

std::expected<void, std::string> copy_tree(const fs::path& from, const fs::path& to) {
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return failure("stat " + from.string(), errno);
  // lstat means a link that points to a folder is refused, not followed.
  if (!S_ISDIR(st.st_mode)) return std::unexpected("not a folder: " + from.string());
  // Folders are made writable for the copy and get their own mode at the end,
  // deepest first.
  std::vector<std::pair<fs::path, mode_t>> folder_modes;
  // Each pending item pairs a source folder with its destination. Popping from the back makes the
  // walk depth-first.
  std::vector<std::pair<fs::path, fs::path>> pending{{from, to}};
  while (!pending.empty()) {
    auto [src, dst] = std::move(pending.back());
    pending.pop_back();
    if (::lstat(src.c_str(), &st) != 0) return failure("stat " + src.string(), errno);
    // mkdir fails if dst already exists, so `to` must not exist beforehand; on any failure the
    // partial copy stays.
    if (::mkdir(dst.c_str(), 0700) != 0) return failure("mkdir " + dst.string(), errno);
    // Masking with 07777 keeps the set-id and sticky bits along with rwx.
    folder_modes.emplace_back(dst, st.st_mode & 07777);
    std::error_code ec;
    // An iterator error ends the loop with ec set, and it is reported just after.
    for (fs::directory_iterator it(src, ec), end; !ec && it != end; it.increment(ec)) {
      fs::path child = it->path();
      if (::lstat(child.c_str(), &st) != 0) return failure("stat " + child.string(), errno);
      if (S_ISDIR(st.st_mode)) {
        pending.emplace_back(child, dst / child.filename());
      } else if (S_ISREG(st.st_mode)) {
        if (auto copied = copy_file(child, dst / child.filename(), st.st_mode & 07777); !copied) return copied;
      } else {
        return std::unexpected("not a file or a folder: " + child.string());
      }
    }
    if (ec) return std::unexpected("cannot read " + src.string() + ": " + ec.message());
  }
  // A folder is always made after its parent, so the reverse order sets each child's mode before
  // its parent's. A parent that becomes read-only or unsearchable then blocks nothing.
  for (auto it = folder_modes.rbegin(); it != folder_modes.rend(); ++it)
    if (::chmod(it->first.c_str(), it->second) != 0) return failure("chmod " + it->first.string(), errno);
  return {};
}

}  // namespace sorvel
