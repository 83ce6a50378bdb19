// The installer's in-process copy keeps contents and modes, refuses links and
// never writes over an existing target.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "platform/tree_copy.hpp"
#include "support/scratch_dir.hpp"

namespace sorvel {
namespace {

namespace fs = std::filesystem;

// Reads the mode with lstat, so a symlink reports its own mode rather than its target's, and keeps
// only the permission, setuid, setgid and sticky bits (07777) so the file-type bits do not enter
// the comparison.
unsigned mode_of(const fs::path& p) {
  struct stat st;
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(TreeCopy, CopiesContentsAndModes) {
  test::ScratchDir dir;
  const fs::path from = dir.path() / "a.app";
  fs::create_directories(from / "Contents/MacOS");
  fs::create_directories(from / "Contents/empty");
  std::ofstream(from / "Contents/MacOS/sorvel") << "binary";
  fs::permissions(from / "Contents/MacOS/sorvel", fs::perms(0755));
  // A 200000-byte file checks that the size survives the copy, not only short contents.
  std::ofstream(from / "Contents/data.txt") << std::string(200000, 'd');
  fs::permissions(from / "Contents/data.txt", fs::perms(0600));
  // The directory is made read-only after its parent's files exist; the copy must still reproduce
  // 0555 on an empty directory.
  fs::permissions(from / "Contents/empty", fs::perms(0555));

  const fs::path to = dir.path() / "b.app";
  auto copied = copy_tree(from, to);
  ASSERT_TRUE(copied) << copied.error();
  std::ifstream in(to / "Contents/MacOS/sorvel");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "binary");
  EXPECT_EQ(mode_of(to / "Contents/MacOS/sorvel"), 0755u);
  EXPECT_EQ(fs::file_size(to / "Contents/data.txt"), 200000u);
  EXPECT_EQ(mode_of(to / "Contents/data.txt"), 0600u);
  EXPECT_EQ(mode_of(to / "Contents/empty"), 0555u);
}

TEST(TreeCopy, RefusesLinksAndAnExistingTarget) {
  test::ScratchDir dir;
  const fs::path from = dir.path() / "a.app";
  fs::create_directories(from);
  std::ofstream(from / "f") << "f";
  fs::create_directory(dir.path() / "exists");
  // At this point the source has no link, so the only reason to refuse is that the target
  // directory already exists.
  EXPECT_FALSE(copy_tree(from, dir.path() / "exists"));
  // The link is added only after the existing-target check, so each expectation has a single
  // cause; its target is never read.
  fs::create_symlink("/etc/passwd", from / "link");
  EXPECT_FALSE(copy_tree(from, dir.path() / "c.app"));
  // A source that does not exist also yields a failed result rather than an empty target.
  EXPECT_FALSE(copy_tree(dir.path() / "missing", dir.path() / "d.app"));
}

}  // namespace
}  // namespace sorvel
