// Small operations that the collection, folder, request, history and import
// routes share: list edits over folder subtrees and the re-rooting steps of a
// folder moved to another collection.
//
// All of them work in memory and never fail; none saves a file. Those that
// change collections or the history run while the calling route holds the
// data lock, and the route saves what changed afterwards.
//
// Folder paths compare segment by segment, byte for byte: nothing is trimmed
// and case matters. A path F lies under P when P's segments are F's first
// segments: P lies under itself, everything lies under the root (the empty
// path), and [ab] does not lie under [a].
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "model/folder_paths.hpp"
#include "model/records.hpp"

namespace sorvel {

bool folder_path_lies_under(const FolderPath& path, const FolderPath& parent);

// `new_root` followed by the segments of `path` after its first |old_root|.
// `old_root` must be a prefix of `path`.
FolderPath rerooted_path(const FolderPath& path, const FolderPath& old_root, const FolderPath& new_root);

// ---- List edits: in place, keeping the order of what stays ----------------

// Every declared folder path under `parent` (the root removes all).
void remove_folder_paths_under(std::vector<FolderPath>& folders, const FolderPath& parent);
// Every request whose folder path (request_folder_path) lies under `parent`.
void remove_requests_under(std::vector<ApiRequest>& requests, const FolderPath& parent);
// Every request with this id, duplicates included.
void remove_request_by_id(std::vector<ApiRequest>& requests, const Uuid& id);
// Every history entry with this id.
void remove_history_entry(std::vector<HistoryEntry>& history, const Uuid& id);

// ---- Moving a folder or a request -----------------------------------------

// Position of the last request whose folder path equals `folder` exactly (a
// request in a subfolder does not count); none when no request matches.
std::optional<std::size_t> last_request_in_folder(const std::vector<ApiRequest>& requests, const FolderPath& folder);

enum class MoveStep { keep, remove };

// One step of moving the folder `moved` (P) to its new path `new_root` (R) in
// another collection, applied by the move route to each element of the
// source list in order. An element under P is re-rooted (R followed by the
// segments after P), appended to `taken`, and answered `remove`; any other
// element is answered `keep` and nothing happens.
MoveStep take_folder_path_under(const FolderPath& folder, const FolderPath& moved, const FolderPath& new_root,
                                std::vector<FolderPath>& taken);
// The same for a request, judged by request_folder_path (so a legacy name
// counts); the copy keeps id and name and gets the re-rooted folder_path.
MoveStep take_request_under(const ApiRequest& request, const FolderPath& moved, const FolderPath& new_root,
                            std::vector<ApiRequest>& taken);

}  // namespace sorvel
