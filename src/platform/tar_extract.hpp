// Extraction of a gzip-compressed tar archive held in memory into a folder,
// in-process and refusing anything that could reach outside that folder:
// only regular files and folders are made; absolute names, ".." parts, links,
// device nodes, FIFOs and unknown entry kinds are refused, and so are archives
// whose entries or extracted bytes exceed the limits. ustar names with a
// prefix, GNU long names and pax "path"/"size" records are understood.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace sorvel {

struct ExtractLimits {
  std::uint64_t max_total_bytes = 2ull << 30;  // file contents, summed
  // Files, folders, links and other kinds; the long-name and pax headers
  // that come before an entry are part of it.
  std::size_t max_entries = 100'000;
};

struct ExtractError {
  enum class Kind {
    refused,  // the archive holds something unsafe or too big
    broken,   // not a readable tar.gz
    io,       // writing the extracted tree failed
  };
  Kind kind;
  std::string message;
};

// Extracts `archive` into `into`, which must exist and be empty. Files get
// their archived permission bits (without set-id and sticky bits); folders
// also keep the owner's rwx so that the tree can be removed. On failure what
// was made so far stays; the caller removes the folder.
std::expected<void, ExtractError> extract_tar_gz(std::string_view archive, const std::filesystem::path& into,
                                                 const ExtractLimits& limits = {});

}  // namespace sorvel
