// In-process package extraction: files and folders land with their modes;
// anything that could reach outside the target, links and special files,
// contradictions and oversize archives are refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/tar_extract.hpp"
#include "support/local_http_server.hpp"
#include "support/tar_writer.hpp"
#include "support/scratch_dir.hpp"

namespace sorvel {
namespace {

namespace fs = std::filesystem;
using test::TarWriter;
using test::ScratchDir;

// Returns the whole file as bytes, or an empty string if it cannot be opened.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// lstat inspects the entry itself rather than any link target. The mask keeps the permission,
// set-id and sticky bits and drops the file type.
unsigned mode_of(const fs::path& p) {
  struct stat st;
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// The 70000-byte body spans many 512-byte blocks. The 150-character folder name is too long for
// the ustar name field, so it travels in a GNU long-name record, and another file's name travels
// in a pax path record.
TEST(TarExtract, MakesFilesAndFoldersWithTheirModes) {
  TarWriter tar;
  tar.folder("./");
  tar.folder("./Sorvel.app/", 0755);
  tar.file("./Sorvel.app/Contents/MacOS/sorvel", "#!/bin/sh\necho hi\n", 04755);
  tar.file("Sorvel.app/Contents/readme.txt", std::string(70000, 'x'), 0640);
  tar.long_name_file("Sorvel.app/" + std::string(150, 'n') + "/deep.txt", "long", 0600);
  tar.pax_path_file("Sorvel.app/pax named.txt", "pax", 0644);
  tar.folder("Sorvel.app/locked/", 0500);
  ScratchDir dir;
  auto done = extract_tar_gz(tar.gzipped(), dir.path());
  ASSERT_TRUE(done) << done.error().message;

  const fs::path app = dir.path() / "Sorvel.app";
  EXPECT_EQ(read_file(app / "Contents/MacOS/sorvel"), "#!/bin/sh\necho hi\n");
  EXPECT_EQ(mode_of(app / "Contents/MacOS/sorvel"), 0755u) << "set-id bits are dropped";
  EXPECT_EQ(read_file(app / "Contents/readme.txt").size(), 70000u);
  EXPECT_EQ(mode_of(app / "Contents/readme.txt"), 0640u);
  EXPECT_EQ(read_file(app / std::string(150, 'n') / "deep.txt"), "long");
  EXPECT_EQ(read_file(app / "pax named.txt"), "pax");
  EXPECT_FALSE(fs::exists(dir.path() / "placeholder-name"));
  // The folder was stored as 0500, so the owner bits are widened to rwx rather than copied.
  EXPECT_EQ(mode_of(app / "locked"), 0700u) << "folders keep the owner's rwx";
}

TEST(TarExtract, RefusesWhatCouldLeaveTheFolderOrIsNoFileOrFolder) {
  struct Case {
    const char* what;
    std::function<void(TarWriter&)> add;
  };
  // Link and special-file entries use the standard tar type flags: 2 symbolic link, 1 hard link, 3
  // character device, 4 block device, 6 FIFO.
  const std::vector<Case> cases = {
      {"absolute name", [](TarWriter& t) { t.file("/etc/evil", "x"); }},
      {"dot-dot part", [](TarWriter& t) { t.file("Sorvel.app/../../evil", "x"); }},
      {"dot-dot in a long name", [](TarWriter& t) { t.long_name_file("Sorvel.app/" + std::string(120, 'a') + "/../../x", "x"); }},
      {"dot-dot in a pax path", [](TarWriter& t) { t.pax_path_file("../evil", "x"); }},
      {"symbolic link", [](TarWriter& t) { t.entry('2', "Sorvel.app/link", "/etc/passwd"); }},
      {"hard link", [](TarWriter& t) { t.entry('1', "Sorvel.app/hard", "Sorvel.app/a"); }},
      {"character device", [](TarWriter& t) { t.entry('3', "Sorvel.app/tty"); }},
      {"block device", [](TarWriter& t) { t.entry('4', "Sorvel.app/disk"); }},
      {"FIFO", [](TarWriter& t) { t.entry('6', "Sorvel.app/fifo"); }},
      {"same file twice", [](TarWriter& t) { t.file("Sorvel.app/a", "1"); t.file("Sorvel.app/a", "2"); }},
      {"folder over a file", [](TarWriter& t) { t.file("Sorvel.app/a", "1"); t.file("Sorvel.app/a/b", "2"); }},
  };
  // Each archive holds the Sorvel.app/ folder plus one bad entry and is extracted into the "into"
  // subfolder. A path that escaped one level, such as into/Sorvel.app/../../evil, would land as
  // evil in the scratch root, where the test looks.
  for (const Case& c : cases) {
    TarWriter tar;
    tar.folder("Sorvel.app/");
    c.add(tar);
    ScratchDir dir;
    fs::create_directory(dir.path() / "into");
    auto done = extract_tar_gz(tar.gzipped(), dir.path() / "into");
    ASSERT_FALSE(done) << c.what;
    // These archives are well formed, so they must be refused for their content rather than
    // reported as broken.
    EXPECT_EQ(done.error().kind, ExtractError::Kind::refused) << c.what << ": " << done.error().message;
    EXPECT_FALSE(fs::exists(dir.path() / "evil")) << c.what;
    EXPECT_FALSE(fs::exists(dir.path() / "into/Sorvel.app/link")) << c.what;
  }
}

TEST(TarExtract, BoundsEntriesAndSize) {
  TarWriter tar;
  // Five files of 1000 bytes each. An entry limit of 4 is refused, a byte limit of 4999 is refused
  // against 5000 bytes in total, and exactly 5000 bytes with 5 entries succeeds, so both bounds
  // are inclusive.
  for (int i = 0; i < 5; ++i) tar.file("f" + std::to_string(i), std::string(1000, 'z'));
  {
    ScratchDir dir;
    // ExtractLimits takes the byte bound first and the entry bound second.
    auto done = extract_tar_gz(tar.gzipped(), dir.path(), ExtractLimits{1 << 20, 4});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind, ExtractError::Kind::refused);
  }
  {
    ScratchDir dir;
    auto done = extract_tar_gz(tar.gzipped(), dir.path(), ExtractLimits{4999, 100});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind, ExtractError::Kind::refused);
  }
  ScratchDir dir;
  EXPECT_TRUE(extract_tar_gz(tar.gzipped(), dir.path(), ExtractLimits{5000, 5}));
}

// The entry bound counts files and folders (and any other kind): the GNU
// long-name and pax headers a writer puts before an entry are part of it.
// A run of metadata headers longer than one entry needs is refused.
TEST(TarExtract, LongNameAndPaxHeadersAreNoEntriesOfTheirOwn) {
  // At 120 characters, each name exceeds the 100-byte ustar name field, so every file needs a
  // long-name or pax record before it.
  const std::string long_part(120, 'l');
  struct Case {
    const char* what;
    std::function<void(TarWriter&)> add;
    std::size_t entries;
  };
  const std::vector<Case> cases = {
      {"GNU long names",
       [&](TarWriter& t) {
         for (int i = 0; i < 5; ++i) t.long_name_file(long_part + std::to_string(i), "x");
       },
       5},
      {"pax paths",
       [&](TarWriter& t) {
         for (int i = 0; i < 5; ++i) t.pax_path_file(long_part + std::to_string(i), "x");
       },
       5},
      {"a global pax header, then pax paths and long names",
       [&](TarWriter& t) {
         t.entry('g', "pax_global_header");
         for (int i = 0; i < 2; ++i) t.pax_path_file(long_part + std::to_string(i), "x");
         for (int i = 2; i < 4; ++i) t.long_name_file(long_part + std::to_string(i), "x");
       },
       4},
      {"three global headers and a long name before one file",
       [&](TarWriter& t) {
         for (int i = 0; i < 3; ++i) t.entry('g', "pax_global_header");
         t.long_name_file(long_part, "x");
       },
       1},
  };
  // Each case must succeed with its file count as the entry bound and be refused with one less,
  // which shows the metadata headers added nothing to the count.
  for (const Case& c : cases) {
    TarWriter tar;
    c.add(tar);
    {
      ScratchDir dir;
      auto done = extract_tar_gz(tar.gzipped(), dir.path(), ExtractLimits{1 << 20, c.entries});
      ASSERT_TRUE(done) << c.what << ": " << done.error().message;
      // The first file is long_part followed by "0", except in the single-file case, where the
      // name is long_part alone.
      EXPECT_EQ(read_file(dir.path() / (long_part + (c.entries == 1 ? "" : "0"))), "x") << c.what;
    }
    ScratchDir dir;
    auto done = extract_tar_gz(tar.gzipped(), dir.path(), ExtractLimits{1 << 20, c.entries - 1});
    ASSERT_FALSE(done) << c.what;
    EXPECT_EQ(done.error().kind, ExtractError::Kind::refused) << c.what;
  }

  // Three global headers and a long-name header before one file passed above. One more global
  // header makes the run too long, even under the default limits.
  TarWriter run;
  for (int i = 0; i < 4; ++i) run.entry('g', "pax_global_header");
  run.long_name_file(long_part, "x");
  ScratchDir dir;
  auto done = extract_tar_gz(run.gzipped(), dir.path());
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind, ExtractError::Kind::refused);
}

// Covers four corrupt inputs: bytes that are not gzip, a gzip stream cut in half, a tar whose
// changed first header byte no longer matches its checksum, and a tar cut at 1024 bytes. That last
// one is the header block plus 512 of the 5000 body bytes.
TEST(TarExtract, BrokenArchivesAreReportedAsBroken) {
  TarWriter tar;
  tar.file("a.txt", std::string(5000, 'a'));
  const std::string good = tar.gzipped();
  std::string bad_header = tar.bytes();
  bad_header[0] = 'b';  // checksum no longer matches
  for (const std::string& input : {std::string("not gzip at all"), good.substr(0, good.size() / 2),
                                   test::gzip_bytes(bad_header), test::gzip_bytes(tar.bytes().substr(0, 1024))}) {
    ScratchDir dir;
    auto done = extract_tar_gz(input, dir.path());
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind, ExtractError::Kind::broken) << done.error().message;
  }
}

}  // namespace
}  // namespace sorvel
