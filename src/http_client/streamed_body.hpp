// A request body that is read while it is sent: bytes held in memory and
// regular files opened beforehand. Files are read by position (pread) as the
// transfer asks for bytes, so a body of any size costs no memory, and every
// hop of a redirect or every rewind simply reads from its own offset again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel {

// An opened attachment: a regular file and its size when it was opened. The
// descriptor is closed with the last reference. A file that says it is empty
// (those of /proc do, whatever they hold) or lies on one of the kernel's
// pseudo file systems (a file of /sys says it holds a page) is read to its
// end when it is opened and its bytes are held.
class AttachmentFile {
 public:
  // Never blocks on what it opens: the type is checked before the open and
  // again on the descriptor, and the open itself does not wait (a FIFO
  // without a writer, a device). Blocking on a slow disk only: run it on the
  // pool for blocking work. Fails with "Cannot read attachment `PATH`:
  // REASON" when the file cannot be opened or read, with "HTTP error:
  // attachment `PATH` is not a regular file (a folder)" (a FIFO, a device, a
  // socket), or with "HTTP error: attachment `PATH` holds more than the limit
  // of 1 GiB" when a file read whole at the open reads past the body limit.
  static std::expected<std::shared_ptr<const AttachmentFile>, std::string> open(const std::string& path);

  ~AttachmentFile();
  AttachmentFile(const AttachmentFile&) = delete;
  AttachmentFile& operator=(const AttachmentFile&) = delete;

  const std::string& path() const { return path_; }
  std::uint64_t size() const { return size_; }
  int fd() const { return fd_; }
  // The bytes read at the open, for a file whose size said nothing.
  const std::optional<std::string>& held() const { return held_; }

 private:
  AttachmentFile(std::string path, int fd, std::uint64_t size) : path_(std::move(path)), fd_(fd), size_(size) {}
  std::string path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::optional<std::string> held_;
};

class StreamedBody {
 public:
  void append_text(std::string_view bytes);
  // The file's bytes as they are when read, up to the size it had when opened.
  void append_file(std::shared_ptr<const AttachmentFile> file);

  std::uint64_t size() const { return size_; }

  // Copies up to `n` bytes from `offset` into `out`: 0 only at the end. Fails
  // with the reason (without "HTTP error: ") when a file cannot be read or
  // has become shorter than it was when opened.
  std::expected<std::size_t, std::string> read_at(std::uint64_t offset, char* out, std::size_t n) const;

 private:
  struct Piece {
    std::uint64_t start = 0;  // offset of the piece in the body
    std::string text;
    std::shared_ptr<const AttachmentFile> file;  // set: the piece is this file
  };
  std::vector<Piece> pieces_;
  std::uint64_t size_ = 0;
};

}  // namespace sorvel
