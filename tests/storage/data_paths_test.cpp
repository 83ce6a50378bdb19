/*
 * Tests how the data folder is chosen and laid out. data_paths_for maps one folder to its
 * subfolders and files; choose_data_dir_from decides from a DataDirInputs value, and the cases
 * cover an explicit SORVEL_DATA_DIR value, folders and markers in the working folder and beside
 * the executable, XDG_DATA_HOME, HOME and a per-user temporary folder. choose_data_dir and
 * choose_data_paths fill those inputs from the running process. probe_dir_writable and
 * create_data_folders are checked for creating 0700 folders, leaving no probe file and not writing
 * through a link. Each case works in its own TempDir.
 */
#include "storage/data_paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include "storage/storage_test_util.hpp"

namespace sorvel {
namespace {

using namespace testing_storage;

// Paths are joined as given, so a relative folder stays relative.
TEST(DataPaths, FilesUnderTheFolder) {
  DataPaths p = data_paths_for("rel/data");
  EXPECT_EQ(p.storage_dir, fs::path("rel/data"));
  EXPECT_EQ(p.collections_dir, fs::path("rel/data/collections"));
  EXPECT_EQ(p.environments_dir, fs::path("rel/data/environments"));
  EXPECT_EQ(p.history_file, fs::path("rel/data/history.json"));
  EXPECT_EQ(p.workspace_file, fs::path("rel/data/workspace.json"));
}

// Each case lays out a working folder "cwd", an executable folder "bin"
// (holding the program "bin/sorvel") and a temporary folder "tmp", then sets
// the inputs; `want` is relative to the case's root unless it is absolute.
TEST(ChooseDataDir, RulesInOrder) {
  // The temporary folder is looked for under this process's own user, so
  // the cases need no privilege to lay it out.
  const std::string kUid = std::to_string(::geteuid());
  // setup receives the case's root and edits inputs already filled with defaults by the loop
  // below; a want starting with '/' or a space is used as it stands, any other is joined to root.
  struct Case {
    std::string label;
    std::function<void(const fs::path& root, DataDirInputs& in)> setup;
    std::string want;
  } cases[] = {
      {"explicit folder, untested",
       [](const fs::path&, DataDirInputs& in) { in.sorvel_data_dir = "/nowhere/at/all"; }, "/nowhere/at/all"},
      {"explicit folder keeps its spaces",
       [](const fs::path&, DataDirInputs& in) { in.sorvel_data_dir = " /x y "; }, " /x y "},
      {"blank explicit folder is ignored",
       [](const fs::path& r, DataDirInputs& in) {
         // A value of spaces alone falls through; the CMakeLists.txt marker then picks the working
         // folder's sorvel-data.
         in.sorvel_data_dir = "   ";
         write_file(r / "cwd/CMakeLists.txt", "");
       },
       "cwd/sorvel-data"},
      {"explicit folder that is not UTF-8 is ignored",
       [](const fs::path&, DataDirInputs& in) {
         // With no marker in the working folder, the choice reaches HOME.
         in.sorvel_data_dir = "/d\xFF";
         in.home = "/home/u";
       },
       "/home/u/.local/share/Sorvel"},
      {"sorvel-data wins over zembralion-data",
       [](const fs::path& r, DataDirInputs&) {
         // With both folders present, sorvel-data is chosen.
         fs::create_directory(r / "cwd/sorvel-data");
         fs::create_directory(r / "cwd/zembralion-data");
       },
       "cwd/sorvel-data"},
      {"unusable sorvel-data is passed over for zembralion-data",
       [](const fs::path& r, DataDirInputs&) {
         // A file under the name sorvel-data is passed over, so the existing zembralion-data wins
         // even with the marker present.
         write_file(r / "cwd/sorvel-data", "a file, not a folder");
         fs::create_directory(r / "cwd/zembralion-data");
         write_file(r / "cwd/CMakeLists.txt", "");
       },
       "cwd/zembralion-data"},
      {"development marker makes the working folder's sorvel-data",
       [](const fs::path& r, DataDirInputs&) { write_file(r / "cwd/CMakeLists.txt", ""); }, "cwd/sorvel-data"},
      {"another build manifest is no marker",
       [](const fs::path& r, DataDirInputs& in) {
         // Cargo.toml does not count as a marker, so the choice goes to HOME.
         write_file(r / "cwd/Cargo.toml", "");
         in.home = "/h";
       },
       "/h/.local/share/Sorvel"},
      {"root working folder is never used",
       [](const fs::path&, DataDirInputs& in) {
         // The root folder, written with a doubled slash, is passed over.
         in.working_dir = "//";
         in.home = "/h";
       },
       "/h/.local/share/Sorvel"},
      {"portable.txt beside the executable",
       [](const fs::path& r, DataDirInputs& in) {
         // portable.txt beside the executable picks bin/sorvel-data over HOME.
         write_file(r / "bin/portable.txt", "");
         in.home = "/h";
       },
       "bin/sorvel-data"},
      {"sorvel-data beside the executable",
       [](const fs::path& r, DataDirInputs&) { fs::create_directory(r / "bin/sorvel-data"); }, "bin/sorvel-data"},
      {"working folder decides before the executable's",
       [](const fs::path& r, DataDirInputs&) {
         // Both a working-folder data folder and bin/portable.txt exist; the working folder's
         // wins.
         write_file(r / "bin/portable.txt", "");
         fs::create_directory(r / "cwd/zembralion-data");
       },
       "cwd/zembralion-data"},
      {"unknown working folder and executable",
       [](const fs::path& r, DataDirInputs& in) {
         write_file(r / "bin/portable.txt", "");
         // With neither path known, bin/portable.txt cannot be reached, so HOME decides.
         in.working_dir.reset();
         in.executable.reset();
         in.home = "/h";
       },
       "/h/.local/share/Sorvel"},
      {"XDG_DATA_HOME comes first",
       [](const fs::path&, DataDirInputs& in) {
         // XDG_DATA_HOME is chosen over HOME, with "Sorvel" appended.
         in.xdg_data_home = "/xdg";
         in.home = "/h";
       },
       "/xdg/Sorvel"},
      {"relative XDG_DATA_HOME is ignored",
       [](const fs::path&, DataDirInputs& in) {
         // A relative XDG_DATA_HOME is skipped in favour of HOME.
         in.xdg_data_home = "xdg";
         in.home = "/h";
       },
       "/h/.local/share/Sorvel"},
      {"HOME keeps its spaces", [](const fs::path&, DataDirInputs& in) { in.home = " /h "; },
       " /h /.local/share/Sorvel"},
      {"empty HOME falls to the temporary folder", [](const fs::path&, DataDirInputs& in) { in.home = ""; },
       "tmp/Sorvel-Data-" + kUid},
      {"blank HOME falls to the temporary folder", [](const fs::path&, DataDirInputs& in) { in.home = " \t"; },
       "tmp/Sorvel-Data-" + kUid},
  };
  // Each case gets a fresh root and default inputs: known working folder and executable, a
  // temporary folder under root and this process's uid; other fields keep DataDirInputs defaults
  // unless setup sets them.
  for (const auto& c : cases) {
    TempDir root;
    fs::create_directories(root / "cwd");
    fs::create_directories(root / "bin");
    fs::create_directories(root / "tmp");
    DataDirInputs in;
    in.working_dir = root / "cwd";
    in.executable = root / "bin/sorvel";
    in.tmpdir = (root / "tmp").native();
    in.uid = ::geteuid();
    c.setup(root.path(), in);
    fs::path want = c.want.front() == '/' || c.want.front() == ' ' ? fs::path(c.want) : root / c.want;
    EXPECT_EQ(choose_data_dir_from(in), want) << c.label;
  }
}

TEST(ChooseDataDir, TemporaryFolderIsPrivateToTheUser) {
  TempDir root;
  DataDirInputs in;
  in.tmpdir = root.path().native();
  in.uid = ::geteuid();

  fs::path dir = choose_data_dir_from(in);
  EXPECT_EQ(dir, root / ("Sorvel-Data-" + std::to_string(in.uid)));
  EXPECT_TRUE(fs::is_directory(dir));
  // The chosen temporary folder is created and readable only by its owner.
  EXPECT_EQ(mode_of(dir), 0700u);

  // Someone else's folder, or a link planted under the name, is not used.
  struct Case {
    std::string label;
    std::function<void(const fs::path&)> plant;
  } cases[] = {
      {"owned by another user",
       [](const fs::path& p) {
         // Changing a folder's owner needs root; without it, or if chown fails, the folder is
         // replaced by a link to "/" so the case still plants something the choice must refuse.
         fs::create_directory(p);
         // Handing a folder to someone else takes root; otherwise plant a link instead.
         if (::geteuid() != 0 || ::chown(p.c_str(), 31337, 31337) != 0) {
           fs::remove(p);
           fs::create_directory_symlink("/", p);
         }
       }},
      {"a link to a folder",
       [&](const fs::path& p) {
         // A real folder elsewhere under root, reached through a link at the expected name.
         fs::create_directory(root / "elsewhere");
         fs::create_directory_symlink(root / "elsewhere", p);
       }},
      {"a file", [](const fs::path& p) { write_file(p, "x"); }},
  };
  // For each planted name, the choice must avoid it and create a new folder in the same temporary
  // folder, named with the usual prefix, '-' and a suffix, with mode 0700.
  for (const auto& c : cases) {
    TempDir t;
    in.tmpdir = t.path().native();
    fs::path planted = t / ("Sorvel-Data-" + std::to_string(in.uid));
    c.plant(planted);
    fs::path got = choose_data_dir_from(in);
    EXPECT_NE(got, planted) << c.label;
    EXPECT_EQ(got.parent_path(), t.path()) << c.label;
    EXPECT_TRUE(got.filename().native().starts_with("Sorvel-Data-" + std::to_string(in.uid) + "-")) << c.label;
    EXPECT_EQ(mode_of(got), 0700u) << c.label;
  }
}

// The real entry point reads the process's own environment and working folder.
TEST(ChooseDataDir, ReadsTheProcessEnvironment) {
  TempDir root;
  fs::path old_cwd = fs::current_path();
  // The variable's old value is saved so the test leaves the process environment as it found it.
  const char* old_env = std::getenv("SORVEL_DATA_DIR");
  std::string saved = old_env ? old_env : "";

  ::setenv("SORVEL_DATA_DIR", (root / "explicit").c_str(), 1);
  // choose_data_paths builds the full set of paths from the same explicit folder.
  EXPECT_EQ(choose_data_paths().storage_dir, root / "explicit");
  EXPECT_EQ(choose_data_paths().history_file, root / "explicit/history.json");
  EXPECT_FALSE(fs::exists(root / "explicit")) << "the explicit folder is not created by the choice";

  ::setenv("SORVEL_DATA_DIR", "  ", 1);
  // A blank explicit value with CMakeLists.txt in the working folder picks <cwd>/sorvel-data.
  write_file(root / "CMakeLists.txt", "");
  // Changes this process's working folder; the EXPECT above is non-fatal, so the restore on the
  // following lines still runs.
  fs::current_path(root.path());
  EXPECT_EQ(choose_data_dir(), root / "sorvel-data");
  fs::current_path(old_cwd);

  if (old_env) ::setenv("SORVEL_DATA_DIR", saved.c_str(), 1);
  else ::unsetenv("SORVEL_DATA_DIR");
}

// true when the folder exists or can be created with its parents and written in; any path through
// a regular file gives false.
TEST(ProbeDirWritable, Table) {
  TempDir root;
  write_file(root / "file", "x");
  struct Case {
    fs::path dir;
    bool want;
  } cases[] = {
      {root.path(), true},
      {root / "a/b/c", true},  // created with its parents
      {root / "file", false},
      {root / "file/sub", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(probe_dir_writable(c.dir), c.want) << c.dir;
    if (c.want) {
      EXPECT_TRUE(fs::is_directory(c.dir));
      // The probe file is removed after the check.
      for (const auto& name : list_names(c.dir)) EXPECT_FALSE(name.starts_with(".sorvel_probe_")) << name;
    }
  }
  // Folders the probe creates, parents included, get mode 0700.
  EXPECT_EQ(mode_of(root / "a"), 0700u);
  EXPECT_EQ(mode_of(root / "a/b/c"), 0700u);
}

TEST(ProbeDirWritable, NeverFollowsAPlantedLink) {
  TempDir root;
  fs::create_directory(root / "dir");
  write_file(root / "victim", "precious");
  // The probe's name is .sorvel_probe_ followed by the pid, so this link sits exactly where the
  // probe would write.
  fs::create_symlink(root / "victim", root / ("dir/.sorvel_probe_" + std::to_string(::getpid())));

  // The probe must still succeed, leave the linked file's content alone and leave the folder
  // empty, the planted link included.
  EXPECT_TRUE(probe_dir_writable(root / "dir"));
  EXPECT_EQ(read_file(root / "victim"), "precious");
  EXPECT_TRUE(list_names(root / "dir").empty());
}

TEST(CreateDataFolders, BothSubfoldersPrivate) {
  TempDir root;
  DataPaths p = data_paths_for(root / "deep/data");
  create_data_folders(p);
  EXPECT_TRUE(fs::is_directory(p.collections_dir));
  EXPECT_TRUE(fs::is_directory(p.environments_dir));
  EXPECT_EQ(mode_of(p.storage_dir), 0700u);
  EXPECT_EQ(mode_of(p.collections_dir), 0700u);

  // A blocked folder is ignored without a word.
  DataPaths blocked = data_paths_for(root / "blocked");
  // storage_dir is a regular file, so no subfolder can be made; the call reports nothing and the
  // file stays.
  write_file(blocked.storage_dir, "x");
  create_data_folders(blocked);
  EXPECT_TRUE(fs::is_regular_file(blocked.storage_dir));
}

}  // namespace
}  // namespace sorvel
