// The data files: their names, and every operation that writes or removes
// one. Each save writes one whole file, pretty JSON and a final line feed,
// from the stored form of the record (no blank rows); the record in memory
// keeps its editing form. Failures come back as the system's message texts.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "model/history_texts.hpp"
#include "model/records.hpp"
#include "storage/data_paths.hpp"
#include "storage/file_io.hpp"

namespace sorvel {

// The longest slug a file stem keeps of its record's name.
inline constexpr std::size_t kFileSlugMaxBytes = 80;

// The file stem of a collection or environment: an ASCII slug of the name
// ("Hello, World!" -> "hello-world"), cut to kFileSlugMaxBytes, joined by "-"
// to the first 8 hex digits of the id; "item-" and those digits when the slug
// is empty. The name itself is kept whole inside the file.
std::string make_file_id(std::string_view name, const Uuid& id);

// Writes collections_dir/<stem>.json and sets collection.file_stem to the
// stem. The file of a previous stem (after a rename) is removed once the new
// one is in place. On failure the record and the old file are unchanged.
std::expected<void, std::string> save_collection(const AtPath& collections_dir, Collection& collection);
std::expected<void, std::string> save_environment(const AtPath& environments_dir, Environment& environment);

// Removes the record's file (its file_stem, else the stem of its current name
// and id). A file that does not exist is a success.
std::expected<void, std::string> delete_collection_file(const AtPath& collections_dir, const Collection& collection);
std::expected<void, std::string> delete_environment_file(const AtPath& environments_dir,
                                                         const Environment& environment);

// Creates no folder: with the data folder gone the write fails.
std::expected<void, std::string> save_history(const AtPath& history_file, const std::vector<HistoryEntry>& entries);
// The same from texts synced with the entries: the same bytes, without
// writing the entries again. A send leaves the folder flush and the freeing
// of the file it replaced to later (storage/file_io.hpp), off its reply's path.
std::expected<void, std::string> save_history_texts(const AtPath& history_file, const HistoryTexts& texts,
                                                    FolderFlush folder = FolderFlush::now,
                                                    ReplacedFile* replaced = nullptr);

// Creates storage_dir when needed (not a held one that is gone). Messages are
// the bare error texts.
std::expected<void, std::string> save_workspace(const DataPaths& paths, const WorkspacePrefs& prefs);

}  // namespace sorvel
