/*
 * Assembles a tar stream in the string out_. Each entry is one 512-byte header from header(),
 * followed by data() padded to a multiple of 512, and bytes() appends the end marker. The public
 * methods combine these two steps: file writes a header and data, long_name_file and pax_path_file
 * emit a metadata entry before a regular file, and tree walks a directory. Entries appear in call
 * order, and names are written as given, without checks.
 */
#include "support/tar_writer.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "support/local_http_server.hpp"

namespace sorvel::test {

namespace fs = std::filesystem;

void TarWriter::header(char type, std::string_view name, std::uint64_t size, unsigned mode, std::string_view link) {
  char h[512] = {};
  // The name field holds at most 100 bytes; a name of exactly 100 bytes has no terminating NUL.
  std::memcpy(h, name.data(), std::min<std::size_t>(name.size(), 100));
  // Fields are octal: mode, then uid and gid (both zero), size, and mtime (zero).
  std::snprintf(h + 100, 8, "%07o", mode);
  std::snprintf(h + 108, 8, "%07o", 0u);
  std::snprintf(h + 116, 8, "%07o", 0u);
  // Eleven octal digits hold sizes below 8^11 = 8589934592 bytes.
  std::snprintf(h + 124, 12, "%011llo", static_cast<unsigned long long>(size));
  std::snprintf(h + 136, 12, "%011o", 0u);
  h[156] = type;
  if (!link.empty()) std::memcpy(h + 157, link.data(), std::min<std::size_t>(link.size(), 100));
  std::memcpy(h + 257, "ustar", 6);
  std::memcpy(h + 263, "00", 2);
  // The checksum field counts as spaces while summing. It is then written as six octal digits and
  // a NUL, with the last space left at offset 155. The largest sum, 512 × 255 = 130560 (octal
  // 377000), fits.
  std::memset(h + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  std::snprintf(h + 148, 8, "%06o", sum);
  out_.append(h, sizeof h);
}

void TarWriter::data(std::string_view content) {
  out_.append(content);
  // Pads to the next block: 700 bytes get 324 zeros (1024 in all); 512 bytes get none.
  out_.append((512 - content.size() % 512) % 512, '\0');
}

void TarWriter::file(std::string_view name, std::string_view content, unsigned mode) {
  header('0', name, content.size(), mode);
  data(content);
}

void TarWriter::folder(std::string_view name, unsigned mode) { header('5', name, 0, mode); }

void TarWriter::entry(char type, std::string_view name, std::string_view link_target, unsigned mode) {
  header(type, name, 0, mode, link_target);
}

void TarWriter::long_name_file(std::string_view name, std::string_view content, unsigned mode) {
  // The long-name body carries its terminating NUL, and the header size counts it.
  std::string with_nul = std::string(name) + '\0';
  header('L', "././@LongLink", with_nul.size(), 0644);
  data(with_nul);
  file(name.substr(0, 100), content, mode);
}

void TarWriter::pax_path_file(std::string_view path, std::string_view content, unsigned mode) {
  std::string body = " path=" + std::string(path) + "\n";
  std::size_t len = body.size();
  while (std::to_string(len).size() + body.size() != len) len = std::to_string(len).size() + body.size();
  std::string record = std::to_string(len) + body;
  header('x', "PaxHeader", record.size(), 0644);
  data(record);
  // Readers that honour pax take the name from the record above, not from this placeholder.
  file("placeholder-name", content, mode);
}

void TarWriter::tree(const fs::path& root) {
  // Works depth-first from a stack. Each folder entry is written when its folder is popped, and
  // its files follow in sorted order. Subfolders are pushed in sorted order, so they come out in
  // reverse.
  std::vector<fs::path> pending{root};
  while (!pending.empty()) {
    fs::path dir = pending.back();
    pending.pop_back();
    struct stat st;
    ::lstat(dir.c_str(), &st);
    // Folder names end in "/" and keep only the 0777 permission bits; files below keep 07777,
    // special bits included.
    folder(dir.lexically_relative(root.parent_path()).string() + "/", st.st_mode & 0777);
    std::vector<fs::path> children;
    for (const auto& e : fs::directory_iterator(dir)) children.push_back(e.path());
    std::sort(children.begin(), children.end());
    for (const fs::path& child : children) {
      ::lstat(child.c_str(), &st);
      // lstat does not follow a symbolic link, so a link to a folder is not descended into.
      if (S_ISDIR(st.st_mode)) {
        pending.push_back(child);
        continue;
      }
      std::FILE* f = std::fopen(child.c_str(), "rb");
      std::string content;
      char buf[65536];
      // A file that cannot be opened is archived with empty content.
      for (std::size_t n; f && (n = std::fread(buf, 1, sizeof buf, f)) > 0;) content.append(buf, n);
      if (f) std::fclose(f);
      file(child.lexically_relative(root.parent_path()).string(), content, st.st_mode & 07777);
    }
  }
}

// Two zero blocks (1024 bytes) mark the end of the archive.
std::string TarWriter::bytes() const { return out_ + std::string(1024, '\0'); }

std::string TarWriter::gzipped() const { return gzip_bytes(bytes()); }

}  // namespace sorvel::test
