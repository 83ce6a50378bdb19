// Helpers for the storage tests: a private temporary folder, and small file
// calls that keep the test bodies short.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace sorvel::testing_storage {

namespace fs = std::filesystem;

// Owns a uniquely named folder made by mkdtemp, which replaces the XXXXXX part. The process aborts
// if the folder cannot be made.
class TempDir {
 public:
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "sorvel-storage-test-XXXXXX").native();
    if (!::mkdtemp(templ.data())) std::abort();
    path_ = templ;
  }
  ~TempDir() {
    std::error_code ec;
    // Errors during removal are dropped, so the destructor never throws.
    fs::remove_all(path_, ec);
  }
  // Copying is deleted so that only one owner removes the folder.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline void write_file(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sorted names of a folder's entries.
inline std::vector<std::string> list_names(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // If the folder cannot be read, the error code ends the loop and the list is empty.
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().native());
  std::sort(names.begin(), names.end());
  return names;
}

inline unsigned mode_of(const fs::path& p) {
  struct stat st;
  // lstat reports on a symlink itself. 0xFFFF marks a missing path; the 07777 mask can never
  // produce that value.
  if (::lstat(p.c_str(), &st) != 0) return 0xFFFFu;
  return st.st_mode & 07777u;
}

}  // namespace sorvel::testing_storage
