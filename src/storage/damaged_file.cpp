/*
 * Keeps a damaged data file aside and reports it on standard error. keep_damaged_file stats the
 * file without following links and skips it when it is not a regular file or is empty. It then
 * scans the parent folder for an entry with the "<name>.damaged-" prefix that has the same inode
 * and device, so a later start does not keep the same file twice. Otherwise it hard-links the file
 * to a UTC-stamped name. If linking fails for a reason other than a name clash, it renames the
 * file instead.
 */
#include "storage/damaged_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace sorvel {

namespace fs = std::filesystem;

namespace {

// "20240102T030405Z"
std::string utc_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

bool kept_already(const AtPath& folder, const std::string& prefix, const struct stat& file) {
  DIR* d = open_listing(folder);
  if (!d) return false;
  bool found = false;
  while (dirent* entry = ::readdir(d)) {
    // Entries shorter than the prefix give a shorter substring, so they are skipped as well.
    if (std::string_view(entry->d_name).substr(0, prefix.size()) != prefix) continue;
    struct stat st {};
    const AtPath entry_path = folder / entry->d_name;
    if (::fstatat(entry_path.dir(), entry_path.name(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_ino == file.st_ino &&
        st.st_dev == file.st_dev) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

std::string unreadable_file_text(const fs::path& file, std::string_view why) {
  return file.string() + " could not be read (" + std::string(why) + ")";
}

void say(const std::string& line) { std::fprintf(stderr, "sorvel: %s\n", line.c_str()); }

}  // namespace

std::optional<std::string> keep_damaged_file(const AtPath& file, std::string_view why) {
  struct stat st {};
  if (::fstatat(file.dir(), file.name(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
    return std::nullopt;
  const std::string prefix = file.shown().filename().string() + ".damaged-";
  const AtPath folder = file.parent();
  if (kept_already(folder, prefix, st)) return std::nullopt;

  auto say_kept = [&](const std::string& outcome) {
    std::string said = unreadable_file_text(file.shown(), why) + "; " + outcome;
    say(said);
    return said;
  };
  const std::string stamp = utc_stamp();
  // Example: when "history.json.damaged-20240102T030405Z" is taken, "-2" and then "-3" are tried.
  // If names up to "-99" all clash, the reported error stays EEXIST.
  int err = EEXIST;
  for (int n = 1; n < 100; ++n) {
    const AtPath kept = folder / (prefix + stamp + (n > 1 ? "-" + std::to_string(n) : ""));
    if (::linkat(file.dir(), file.name(), kept.dir(), kept.name(), 0) != 0) {
      // The name is taken, so the next suffix is tried. Any other link error falls through to the
      // rename, whose own failure ends the loop.
      if (errno == EEXIST) continue;
      // A file system without second links: the file is moved instead.
      if (::renameat(file.dir(), file.name(), kept.dir(), kept.name()) != 0) {
        err = errno;
        break;
      }
    }
    // Reached after either the link or the rename succeeded.
    return say_kept("it is kept as " + kept.shown().string());
  }
  return say_kept(std::string("it could not be kept aside: ") + std::strerror(err));
}

std::string say_file_not_loaded(const fs::path& file, std::string_view why) {
  std::string said = unreadable_file_text(file, why) + "; it is not loaded and is left as it is";
  say(said);
  return said;
}

}  // namespace sorvel
