// Low-level file calls shared by the data-folder choice, the savers and the
// loader. Errors are errno values; os_error_text gives their message form.
#pragma once

#include <dirent.h>
#include <fcntl.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace sorvel {

// "No such file or directory (os error 2)": the English description of an
// errno value, independent of the process locale.
std::string os_error_text(int err);

// A path as text for messages: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& p);

// A folder held open: what is reached through it stays in that folder
// whatever its path names later (renamed, replaced by another, removed).
class OpenFolder {
 public:
  explicit OpenFolder(int fd) : fd_(fd) {}
  ~OpenFolder();
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;

  int fd() const { return fd_; }

 private:
  int fd_;
};

// Where a file call acts: a name inside an open folder, or a path as it is
// (a relative one from the working folder), as the *at calls take them.
// Messages name it by `shown`, the path it had when the folder was opened.
class AtPath {
 public:
  AtPath(std::filesystem::path path) : name_(path), shown_(std::move(path)) {}  // a path as it is
  AtPath(std::shared_ptr<const OpenFolder> folder, std::filesystem::path name, std::filesystem::path shown)
      : folder_(std::move(folder)), name_(std::move(name)), shown_(std::move(shown)) {}

  int dir() const;
  // "." for the open folder itself (or the working folder).
  const char* name() const { return name_.empty() ? "." : name_.c_str(); }
  const std::filesystem::path& shown() const { return shown_; }
  // The open folder itself, or a path with nothing above it to make.
  bool top() const;

  AtPath operator/(const std::filesystem::path& child) const;
  AtPath parent() const;

 private:
  std::shared_ptr<const OpenFolder> folder_;  // kept open while this exists
  std::filesystem::path name_;
  std::filesystem::path shown_;
};

// The entries of a folder (nullptr with errno on failure); closedir when done.
DIR* open_listing(const AtPath& dir);

// mkdir -p with mode 0700 for every folder it creates. An existing folder
// (or a link to one) is fine; anything else in the way is the mkdir error.
// Inside an open folder it makes nothing above that folder: one removed stays
// gone, and what would be made in it fails with ENOENT.
std::expected<void, int> create_dir_all(const AtPath& dir);

// Who may read a file once it is written.
enum class FileAccess {
  owner_only,  // 0600: the data folder's own files hold tokens and passwords
  usual,       // what the user hands on: a new file 0666 less the umask, a
               // replaced one keeps its mode
};

// When the folder of a replaced file is flushed, which makes the rename
// itself durable. The file's bytes are flushed before the rename either way,
// so a crash leaves the old file or the new one, each whole.
enum class FolderFlush {
  now,
  by_caller,  // the caller has flush_folder run soon after; until then a
              // crash of the machine may bring back the old file
};

// The file a write replaced, held by a path handle until this is dropped. A
// rename over a file's last name frees its blocks there and then (0.1–0.4 ms
// on ext4 for a full history); held, the freeing waits for the close, which
// a caller in a hurry does elsewhere.
class ReplacedFile {
 public:
  ReplacedFile() = default;
  explicit ReplacedFile(int fd) : fd_(fd) {}
  ReplacedFile(ReplacedFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ReplacedFile& operator=(ReplacedFile&& other) noexcept;
  ~ReplacedFile() { close(); }

  bool held() const { return fd_ >= 0; }
  void close();

 private:
  int fd_ = -1;
};

// Replaces `target` with `data` without ever leaving it half-written: the
// bytes go to a fresh temporary file beside it (a name not ending in
// ".json", so the loader never picks it up) with the mode `access` gives,
// which is flushed to disk and then renamed over `target`. On failure the old
// file is untouched and the temporary file is gone. With `replaced`, the old
// file (if there was one) is handed back there instead of being freed here.
std::expected<void, int> write_file_atomically(const AtPath& target, std::string_view data,
                                               FileAccess access = FileAccess::owner_only,
                                               FolderFlush folder = FolderFlush::now,
                                               ReplacedFile* replaced = nullptr);

// Flushes a folder's entries to disk: the renames and new files in it. An
// empty path is the working folder.
void flush_folder(const AtPath& dir);

// The whole content of a regular file (a link to one counts). FIFOs,
// devices, sockets and folders are refused with EINVAL/EISDIR without being
// read, so a planted FIFO cannot block the caller.
std::expected<std::string, int> read_regular_file(const AtPath& file);

}  // namespace sorvel
