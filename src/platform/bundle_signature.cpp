/*
 * Makes, checks and writes the signed file manifest of an application tree. list_tree walks the
 * tree without following links and yields its regular files, sorted, with their permission bits.
 * bundle_manifest_text turns that list into the team line plus one digest line per file.
 * verify_bundle_signature checks the Ed25519 signature over the stored manifest before parsing it,
 * then requires the files on disk to match the manifest one for one. sign_bundle builds the same
 * text and writes it, with its signature, into the tree.
 */
#include "platform/bundle_signature.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "platform/digest.hpp"

namespace sorvel {

namespace {

namespace fs = std::filesystem;

// The largest signed file list of an installed bundle read.
constexpr std::size_t kMaxBundleManifestBytes = 16u << 20;
// Written as the manifest's first line and matched exactly by parse_manifest.
constexpr std::string_view kTeamPrefix = "TeamIdentifier=";

struct TreeFile {
  std::string path;  // relative, "/"-separated
  unsigned mode = 0;
};

// Both files are left out of the made and the checked file lists, since they are written after the
// manifest is made.
bool is_signature_file(std::string_view rel) { return rel == kBundleManifestPath || rel == kBundleSignaturePath; }

// Every regular file under `root` (explicit stack: a deep tree cannot
// overflow ours). Fails on a link or a special file.
std::expected<std::vector<TreeFile>, std::string> list_tree(const fs::path& root) {
  struct stat st;
  // lstat rather than stat, so a link standing in for the root folder is refused too.
  if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::unexpected("not a folder: " + root.string());
  std::vector<TreeFile> files;
  // Folders still to read, relative to root; the empty string stands for root itself.
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    std::string rel = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    // The error-code forms give a message for an unreadable folder instead of throwing.
    fs::directory_iterator it(rel.empty() ? root : root / rel, ec), end;
    if (ec) return std::unexpected("cannot read " + (root / rel).string() + ": " + ec.message());
    for (; it != end; it.increment(ec)) {
      std::string child = rel.empty() ? it->path().filename().string() : rel + "/" + it->path().filename().string();
      // Each entry is checked with lstat, so a link is seen as a link and refused below, never
      // followed.
      if (::lstat(it->path().c_str(), &st) != 0) return std::unexpected("cannot read " + it->path().string());
      if (S_ISDIR(st.st_mode)) {
        pending.push_back(std::move(child));
      } else if (S_ISREG(st.st_mode)) {
        // A line break would split the file's manifest line, so such a tree can be neither signed
        // nor verified.
        if (child.find('\n') != std::string::npos) return std::unexpected("file name with a line break: " + child);
        // Only the low twelve mode bits are kept: mode 0100755 is stored as 0755.
        files.push_back({std::move(child), static_cast<unsigned>(st.st_mode & 07777)});
      } else {
        return std::unexpected("not a file or a folder: " + child);
      }
    }
    if (ec) return std::unexpected("cannot read " + (root / rel).string() + ": " + ec.message());
  }
  // Sorting by path bytes makes the text independent of the order the folders are read in.
  std::sort(files.begin(), files.end(), [](const TreeFile& a, const TreeFile& b) { return a.path < b.path; });
  return files;
}

std::optional<std::string> read_small_file(const fs::path& path, std::size_t limit) {
  // O_NOFOLLOW makes a link at the final path fail to open, and fstat checks the same descriptor
  // that is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  std::optional<std::string> out;
  // A file that is not regular or exceeds the limit gives nullopt without being read.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= limit) {
    std::string data(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < data.size()) {
      ssize_t n = ::read(fd, data.data() + got, data.size() - got);
      // Interrupted reads are retried; end of file or an error stops early.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // A short read gives nullopt rather than a partial text.
    if (got == data.size()) out = std::move(data);
  }
  ::close(fd);
  return out;
}

std::string mode_text(unsigned mode) {
  char buf[8];
  // Always four octal digits, such as 0755 or 4755, the width parse_manifest requires.
  std::snprintf(buf, sizeof buf, "%04o", mode & 07777);
  return buf;
}

bool is_lower_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

struct Listed {
  std::string digest;
  unsigned mode = 0;
};

// The file lines of a manifest whose team line is exactly `team_id`; none
// for anything malformed, a path outside the tree or a path listed twice.
std::optional<std::map<std::string, Listed>> parse_manifest(std::string_view text, std::string_view team_id) {
  std::map<std::string, Listed> listed;
  bool first = true;
  while (!text.empty()) {
    auto nl = text.find('\n');
    // A last line without its line break makes the whole manifest invalid.
    if (nl == std::string_view::npos) return std::nullopt;
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl + 1);
    if (first) {
      // The team line must name exactly team_id; a longer or shorter identifier fails.
      if (!line.starts_with(kTeamPrefix) || line.substr(kTeamPrefix.size()) != team_id) return std::nullopt;
      first = false;
      continue;
    }
    // 64 hex digits, a space, 4 octal digits, a space and a nonempty path: at least 71 bytes, with
    // spaces at offsets 64 and 69.
    if (line.size() < 64 + 1 + 4 + 1 + 1 || line[64] != ' ' || line[69] != ' ') return std::nullopt;
    std::string_view digest = line.substr(0, 64), mode = line.substr(65, 4), path = line.substr(70);
    if (!is_lower_hex(digest)) return std::nullopt;
    unsigned m = 0;
    for (char c : mode) {
      if (c < '0' || c > '7') return std::nullopt;
      m = m * 8 + static_cast<unsigned>(c - '0');
    }
    // Absolute paths, NUL bytes and the two signature files themselves are refused.
    if (path.starts_with('/') || path.find('\0') != std::string_view::npos || is_signature_file(path)) return std::nullopt;
    for (std::string_view rest = path; !rest.empty();) {
      auto slash = rest.find('/');
      std::string_view part = rest.substr(0, slash);
      // Empty segments as in 'a//b', '.' and '..' are refused, so a listed path cannot climb out
      // of the tree.
      if (part.empty() || part == "." || part == "..") return std::nullopt;
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    // A path listed twice fails emplace and rejects the manifest.
    if (!listed.emplace(std::string(path), Listed{std::string(digest), m}).second) return std::nullopt;
  }
  // Empty text has no team line and is refused.
  if (first) return std::nullopt;
  return listed;
}

}  // namespace

std::expected<std::string, std::string> bundle_manifest_text(const fs::path& app, std::string_view team_id) {
  // A line break would add a line to the manifest.
  if (team_id.find('\n') != std::string_view::npos) return std::unexpected(std::string("team identifier with a line break"));
  auto files = list_tree(app);
  if (!files) return std::unexpected(files.error());
  std::string text = std::string(kTeamPrefix) + std::string(team_id) + "\n";
  for (const TreeFile& file : *files) {
    if (is_signature_file(file.path)) continue;
    auto digest = sha256_file_hex(app / file.path);
    if (!digest) return std::unexpected("cannot read " + file.path + ": " + digest.error());
    // Digest, mode and path separated by single spaces, in sorted path order.
    text += *digest + " " + mode_text(file.mode) + " " + file.path + "\n";
  }
  return text;
}

std::optional<VerifiedBundle> verify_bundle_signature(const fs::path& app, std::string_view team_id,
                                                      const std::optional<Ed25519PublicKey>& key) {
  if (!key) return std::nullopt;
  struct stat st;
  if (::lstat(app.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  auto manifest = read_small_file(app / kBundleManifestPath, kMaxBundleManifestBytes);
  auto signature = read_small_file(app / kBundleSignaturePath, kEd25519SignatureSize);
  // The signature is checked over the raw manifest bytes before they are parsed; a signature file
  // larger than kEd25519SignatureSize is not read.
  if (!manifest || !signature || !ed25519_verify(*key, *manifest, *signature)) return std::nullopt;
  auto listed = parse_manifest(*manifest, team_id);
  if (!listed) return std::nullopt;

  // The tree is listed only after the manifest is trusted; a link or special file anywhere fails
  // the listing and so the verification.
  auto files = list_tree(app);
  if (!files) return std::nullopt;
  std::size_t matched = 0;
  for (const TreeFile& file : *files) {
    if (is_signature_file(file.path)) continue;
    auto entry = listed->find(file.path);
    // A file on disk that is not listed, or whose permission bits differ, fails.
    if (entry == listed->end() || entry->second.mode != file.mode) return std::nullopt;
    auto digest = sha256_file_hex(app / file.path);
    if (!digest || *digest != entry->second.digest) return std::nullopt;
    ++matched;
  }
  // Each disk file matched a distinct listed path, so equal counts mean no listed file is missing.
  if (matched != listed->size()) return std::nullopt;
  return VerifiedBundle(app);
}

std::expected<void, std::string> sign_bundle(const fs::path& app, std::string_view team_id,
                                             std::string_view private_pem) {
  auto text = bundle_manifest_text(app, team_id);
  if (!text) return std::unexpected(text.error());
  auto signature = ed25519_sign(private_pem, *text);
  if (!signature) return std::unexpected(signature.error());
  std::error_code ec;
  fs::create_directories(app / "Contents" / "_CodeSignature", ec);
  if (ec) return std::unexpected("cannot make the signature folder: " + ec.message());
  // The manifest is written before its signature; both are left out of the list, so writing them
  // leaves the signed text unchanged.
  for (auto [rel, data] : {std::pair{kBundleManifestPath, std::string_view(*text)},
                           std::pair{kBundleSignaturePath, std::string_view(*signature)}}) {
    fs::path path = app / rel;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return std::unexpected("cannot write " + path.string() + ": " + std::strerror(errno));
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose can fail to write buffered data, so its result counts too.
    if (std::fclose(f) != 0) ok = false;
    if (!ok) return std::unexpected("cannot write " + path.string());
  }
  return {};
}

}  // namespace sorvel
