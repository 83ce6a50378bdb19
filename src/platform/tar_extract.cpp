/*
 * Streams a gzip-compressed tar held in memory into a folder. GzipReader inflates on demand, and
 * Extractor walks the 512-byte headers in order, reading each entry's data and padding before the
 * next header. Long-name and pax headers only set state (long_name, pax_size) that the next real
 * entry uses. Each name is split into parts under the root. Folders are made 0700 and files are
 * created exclusively. Folders get their archived modes only after the last entry, so writing into
 * them never fails on permissions.
 */
#include "platform/tar_extract.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace sorvel {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBlock = 512;
constexpr std::size_t kMaxNameBytes = 4096;
constexpr std::size_t kMaxPaxBytes = 64 * 1024;
// Metadata headers before one entry: a global and an entry's pax header and a
// long name are three; one more is room to spare.
constexpr std::size_t kMaxMetadataRun = 4;

std::unexpected<ExtractError> refused(std::string message) {
  return std::unexpected(ExtractError{ExtractError::Kind::refused, std::move(message)});
}
std::unexpected<ExtractError> broken(std::string message) {
  return std::unexpected(ExtractError{ExtractError::Kind::broken, std::move(message)});
}
std::unexpected<ExtractError> io_failure(std::string what, int err) {
  return std::unexpected(ExtractError{ExtractError::Kind::io, what + ": " + std::strerror(err)});
}

// Decompressed bytes of a (possibly multi-member) gzip stream, on demand.
class GzipReader {
 public:
  // zlib's input pointer is not const, but inflate only reads through it; 16 + MAX_WBITS makes
  // inflate accept a gzip wrapper.
  explicit GzipReader(std::string_view input) {
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    zs_.avail_in = static_cast<uInt>(input.size());
    ok_ = input.size() <= UINT32_MAX && inflateInit2(&zs_, 16 + MAX_WBITS) == Z_OK;
  }
  ~GzipReader() { inflateEnd(&zs_); }
  GzipReader(const GzipReader&) = delete;

  // Fills `out` completely; false at the end of the data or on a corrupt stream.
  bool read(char* out, std::size_t n) {
    if (!ok_) return false;
    zs_.next_out = reinterpret_cast<Bytef*>(out);
    zs_.avail_out = static_cast<uInt>(n);
    while (zs_.avail_out > 0) {
      if (ended_) {
        // After one gzip member ends, any remaining input is taken as the next member; with none
        // left, read fails without marking the data corrupt.
        if (zs_.avail_in == 0 || inflateReset(&zs_) != Z_OK) return false;
        ended_ = false;
      }
      int rc = inflate(&zs_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        ended_ = true;
        continue;
      }
      if (rc != Z_OK) {
        corrupt_ = true;
        return false;
      }
      // The input ran out before `out` was full: the stream is cut short. This counts as an end,
      // not as corruption.
      if (zs_.avail_in == 0 && zs_.avail_out > 0) return false;
    }
    return true;
  }
  bool corrupt() const { return corrupt_ || !ok_; }

 private:
  z_stream zs_{};
  bool ok_ = false;
  bool ended_ = false;
  bool corrupt_ = false;
};

// Tar text fields are NUL-padded and need not end in a NUL, so the view stops at the first NUL or
// at the field's end.
std::string_view field(const std::array<char, kBlock>& block, std::size_t offset, std::size_t length) {
  std::string_view f(block.data() + offset, length);
  auto nul = f.find('\0');
  return nul == std::string_view::npos ? f : f.substr(0, nul);
}

// Leading spaces and trailing spaces or NULs are trimmed, so " 644\0" reads as 420 and a blank
// field reads as 0. Any non-octal byte, as in a base-256 size, gives none, and so does a value
// that would overflow.
std::optional<std::uint64_t> octal(std::string_view f) {
  while (!f.empty() && (f.front() == ' ')) f.remove_prefix(1);
  while (!f.empty() && (f.back() == ' ' || f.back() == '\0')) f.remove_suffix(1);
  if (f.empty()) return 0;
  std::uint64_t v = 0;
  for (char c : f) {
    if (c < '0' || c > '7' || v > (UINT64_MAX >> 3)) return std::nullopt;
    v = v << 3 | static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

bool checksum_ok(const std::array<char, kBlock>& block) {
  auto stored = octal(std::string_view(block.data() + 148, 8));
  if (!stored) return false;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i)
    sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(block[i]);
  return sum == *stored;
}

bool all_zero(const std::array<char, kBlock>& block) {
  for (char c : block)
    if (c != 0) return false;
  return true;
}

// The entry's path parts below the root: "." and empty parts dropped; none
// for an absolute name or one with "..".
std::optional<std::vector<std::string>> safe_parts(std::string_view name) {
  if (name.starts_with('/')) return std::nullopt;
  std::vector<std::string> parts;
  while (!name.empty()) {
    auto slash = name.find('/');
    std::string_view part = name.substr(0, slash);
    name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
    // "a/./b//c" gives a, b, c; a name of only "." or slashes gives no parts, which callers treat
    // as the root itself.
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    parts.emplace_back(part);
  }
  return parts;
}

// "LEN key=value\n" records of a pax header.
void read_pax(std::string_view data, std::optional<std::string>& path, std::optional<std::uint64_t>& size) {
  // LEN counts the whole record, including its own digits, the space and the newline. For example,
  // "16 path=foo/bar\n" is 16 bytes and its record is "path=foo/bar". A malformed length stops the
  // parse, but records already read are kept.
  while (!data.empty()) {
    auto space = data.find(' ');
    if (space == std::string_view::npos) return;
    std::size_t len = 0;
    for (char c : data.substr(0, space)) {
      if (c < '0' || c > '9') return;
      len = len * 10 + static_cast<std::size_t>(c - '0');
      // A length beyond the remaining data stops the parse, which also keeps len from overflowing.
      if (len > data.size()) return;
    }
    if (len <= space + 1 || data[len - 1] != '\n') return;
    std::string_view record = data.substr(space + 1, len - space - 2);
    data.remove_prefix(len);
    auto eq = record.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = record.substr(0, eq), value = record.substr(eq + 1);
    if (key == "path") path = std::string(value);
    if (key == "size") {
      std::uint64_t v = 0;
      bool digits = !value.empty();
      for (char c : value) {
        // A size record is used only when it is all digits and fits in 64 bits.
        if (c < '0' || c > '9' || v > UINT64_MAX / 10) digits = false;
        else v = v * 10 + static_cast<std::uint64_t>(c - '0');
      }
      if (digits) size = v;
    }
  }
}

class Extractor {
 public:
  Extractor(std::string_view archive, fs::path into, const ExtractLimits& limits)
      : in_(archive), root_(std::move(into)), limits_(limits) {}

  std::expected<void, ExtractError> run() {
    std::optional<std::string> long_name;
    constexpr std::uint64_t kNoPaxSize = UINT64_MAX;
    std::uint64_t pax_size = kNoPaxSize;  // a pax "size" record for the next entry
    std::array<char, kBlock> block;
    for (;;) {
      if (!in_.read(block.data(), kBlock)) {
        if (in_.corrupt()) return broken("corrupt gzip data");
        return broken("archive ends without its end marker");
      }
      // The first zero block ends extraction; the second one tar writes, and anything after it, is
      // never read.
      if (all_zero(block)) break;  // end of archive
      if (!checksum_ok(block)) return broken("tar header checksum mismatch");

      char type = block[156];
      // A long name or pax header belongs to the entry it comes before and is
      // not counted as one: a tar writer may put one before every entry. A
      // longer run than one entry needs is no archive a writer makes.
      const bool metadata = type == 'L' || type == 'x' || type == 'g';
      // With max_entries 100000, the 100001st file or folder is refused; a fifth metadata header
      // in a row is refused.
      if (metadata ? ++metadata_run_ > kMaxMetadataRun : ++entries_ > limits_.max_entries)
        return refused(metadata ? "too many tar metadata headers in a row" : "too many entries in the package");
      // Only a real entry resets the run, so each entry may have its own metadata headers.
      if (!metadata) metadata_run_ = 0;
      auto size_field = octal(std::string_view(block.data() + 124, 12));
      if (!size_field) return refused("unreadable entry size");
      std::uint64_t size = *size_field;
      // A pax size replaces the octal size of the very next header only, whatever its type, and is
      // then cleared.
      if (pax_size != kNoPaxSize) size = pax_size;
      pax_size = kNoPaxSize;

      if (metadata) {
        // The caps bound the in-memory copy that read_data allocates for a metadata entry.
        if (size > (type == 'L' ? kMaxNameBytes : kMaxPaxBytes)) return refused("oversized tar metadata entry");
        std::string data;
        if (auto s = read_data(size, data); !s) return s;
        if (type == 'L') {
          // c_str cuts the GNU long name at its first NUL, dropping the terminator the writer
          // adds.
          long_name = std::string(data.c_str());
        } else if (type == 'x') {
          std::optional<std::string> path;
          std::optional<std::uint64_t> size_record;
          // Global 'g' headers fall through here: their data is read past and their records are
          // ignored.
          read_pax(data, path, size_record);
          if (size_record) pax_size = *size_record;
          if (path) long_name = std::move(path);
        }
        continue;
      }

      std::string name;
      if (long_name) {
        name = std::move(*long_name);
        long_name.reset();
      } else {
        // Offsets are ustar's: name at 0 (100 bytes), prefix at 345 (155 bytes), magic at 257. The
        // prefix is joined only when the magic is present.
        std::string_view prefix = field(block, 345, 155), base = field(block, 0, 100);
        bool ustar = std::string_view(block.data() + 257, 5) == "ustar";
        name = ustar && !prefix.empty() ? std::string(prefix) + "/" + std::string(base) : std::string(base);
      }
      if (name.size() > kMaxNameBytes) return refused("entry name too long");
      auto parts = safe_parts(name);
      if (!parts) return refused("entry outside the package folder: " + name);
      // An unreadable mode falls back to 0644; masking with 0777 drops the set-id and sticky bits.
      auto mode = octal(field(block, 100, 8)).value_or(0644) & 0777;

      if (type == '5') {
        if (size != 0) return refused("folder entry with contents: " + name);
        // A folder listed again, or already made as some file's parent, is accepted, because
        // make_folders accepts folders that exist.
        if (auto s = make_folders(*parts, parts->size()); !s) return s;
        // The root itself gets no recorded mode. Other folders keep the owner's rwx through the OR
        // with 0700, so the tree can still be removed.
        if (!parts->empty()) folder_modes_.emplace_back(join(*parts), static_cast<mode_t>(mode | 0700));
      } else if (type == '0' || type == '\0' || type == '7') {
        if (parts->empty()) return refused("file entry without a name");
        // The size is counted before anything is written, so a file that passes the total is
        // refused before any of its bytes land.
        total_ += size;
        if (total_ > limits_.max_total_bytes) return refused("package contents too large");
        // Missing parent folders are made, so an entry "a/b/c" needs no separate "a" or "a/b"
        // entries before it.
        if (auto s = make_folders(*parts, parts->size() - 1); !s) return s;
        if (auto s = write_file(join(*parts), size, static_cast<mode_t>(mode)); !s) return s;
      } else {
        return refused("entry is not a file or a folder: " + name);
      }
    }
    // Folder modes last, deepest first, so that a read-only folder gets its files first.
    for (auto it = folder_modes_.rbegin(); it != folder_modes_.rend(); ++it)
      if (::chmod(it->first.c_str(), it->second) != 0) return io_failure("chmod " + it->first.string(), errno);
    return {};
  }

 private:
  // count limits how many parts are joined; the default joins them all.
  fs::path join(const std::vector<std::string>& parts, std::size_t count = SIZE_MAX) const {
    fs::path p = root_;
    for (std::size_t i = 0; i < parts.size() && i < count; ++i) p /= parts[i];
    return p;
  }

  std::expected<void, ExtractError> make_folders(const std::vector<std::string>& parts, std::size_t count) {
    fs::path p = root_;
    for (std::size_t i = 0; i < count; ++i) {
      p /= parts[i];
      // New folders stay 0700 until run applies the archived modes at the end.
      if (::mkdir(p.c_str(), 0700) == 0) continue;
      if (errno != EEXIST) return io_failure("mkdir " + p.string(), errno);
      struct stat st;
      // Only folders and files are ever made here, so an existing part that
      // is no folder is a file named like one: the archive contradicts itself.
      if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return refused("entry clashes with a file: " + p.string());
    }
    return {};
  }

  std::expected<void, ExtractError> write_file(const fs::path& path, std::uint64_t size, mode_t mode) {
    // O_EXCL turns a second entry of the same name into a refusal instead of an overwrite. The
    // file starts at 0600 and gets its mode through fchmod only after its data is written.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) return refused("entry appears twice: " + path.string());
      return io_failure("create " + path.string(), errno);
    }
    std::array<char, 1 << 16> buf;
    std::uint64_t left = size;
    while (left > 0) {
      // Data is copied in 64 KiB chunks: a 100000-byte file takes 65536 bytes and then 34464.
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buf.size()));
      if (!in_.read(buf.data(), n)) {
        ::close(fd);
        return broken("archive ends inside a file");
      }
      // write may write fewer bytes than asked, so it loops until the chunk is done, retrying on
      // EINTR.
      for (std::size_t done = 0; done < n;) {
        ssize_t w = ::write(fd, buf.data() + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) {
          int err = errno;
          ::close(fd);
          return io_failure("write " + path.string(), err);
        }
        done += static_cast<std::size_t>(w);
      }
      left -= n;
    }
    // The first error from fchmod or close is reported, and the descriptor is closed either way.
    int err = ::fchmod(fd, mode) != 0 ? errno : 0;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) return io_failure("write " + path.string(), err);
    // Entry data is padded to a whole 512-byte block; the padding is consumed so the next read
    // lands on a header.
    return skip_padding(size);
  }

  std::expected<void, ExtractError> read_data(std::uint64_t size, std::string& out) {
    out.resize(static_cast<std::size_t>(size));
    if (size > 0 && !in_.read(out.data(), out.size())) return broken("archive ends inside an entry");
    return skip_padding(size);
  }

  std::expected<void, ExtractError> skip_padding(std::uint64_t size) {
    // A size of 1000 leaves 1000 % 512 = 488, so 24 padding bytes; 1024 needs none.
    std::size_t pad = static_cast<std::size_t>((kBlock - size % kBlock) % kBlock);
    std::array<char, kBlock> buf;
    if (pad > 0 && !in_.read(buf.data(), pad)) return broken("archive ends inside an entry");
    return {};
  }

  GzipReader in_;
  fs::path root_;
  // limits_ is a reference, so the ExtractLimits passed in must outlive the Extractor; in
  // extract_tar_gz it does.
  const ExtractLimits& limits_;
  std::size_t entries_ = 0;       // files, folders and anything else but metadata headers
  std::size_t metadata_run_ = 0;  // metadata headers since the last entry
  std::uint64_t total_ = 0;
  // Folder paths with their modes in order of appearance; run applies them in reverse.
  std::vector<std::pair<fs::path, mode_t>> folder_modes_;
};

}  // namespace

std::expected<void, ExtractError> extract_tar_gz(std::string_view archive, const fs::path& into,
                                                 const ExtractLimits& limits) {
  Extractor extractor(archive, into, limits);
  return extractor.run();
}

}  // namespace sorvel
