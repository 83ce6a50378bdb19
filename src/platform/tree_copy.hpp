// Copying a folder tree in-process, permission bits kept: the stand-in for
// the installer's copy tool. Only regular files and folders are copied; a
// link or special file anywhere fails the copy.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace sorvel {

// Copies the tree at `from` to `to`, which must not exist yet. Files are
// flushed to disk before the copy counts as done. On failure the partial copy
// stays; the caller removes it.
std::expected<void, std::string> copy_tree(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace sorvel
