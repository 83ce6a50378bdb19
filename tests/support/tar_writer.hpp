// Builds tar archives in memory for tests: ustar entries of any kind (links,
// device nodes and hostile names included), GNU long names and pax records.
//   TarWriter tar;
//   tar.folder("Sorvel.app/");
//   tar.file("Sorvel.app/Contents/MacOS/sorvel", "#!/bin/sh\n", 0755);
//   std::string package = tar.gzipped();
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sorvel::test {

class TarWriter {
 public:
  void file(std::string_view name, std::string_view content, unsigned mode = 0644);
  void folder(std::string_view name, unsigned mode = 0755);
  // Any entry kind: '1' hard link, '2' symbolic link, '3'/'4' devices, '6' FIFO...
  void entry(char type, std::string_view name, std::string_view link_target = {}, unsigned mode = 0644);
  // A GNU long-name entry for the next header (whose own name field is cut).
  void long_name_file(std::string_view name, std::string_view content, unsigned mode = 0644);
  // A pax header giving `path` to the file that follows.
  void pax_path_file(std::string_view path, std::string_view content, unsigned mode = 0644);
  // Every file and folder under `root`, named relative to root's parent
  // (so a tree "x/Sorvel.app" becomes "Sorvel.app/..."), modes kept.
  void tree(const std::filesystem::path& root);

  std::string bytes() const;    // with the end marker
  std::string gzipped() const;  // bytes(), gzip-compressed

 private:
  void header(char type, std::string_view name, std::uint64_t size, unsigned mode, std::string_view link = {});
  void data(std::string_view content);
  std::string out_;
};

}  // namespace sorvel::test
