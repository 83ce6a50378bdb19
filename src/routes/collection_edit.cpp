/*
 * Shared list edits over folder subtrees and the steps that re-root a moved folder. A path lies
 * under another when the other is its segment-wise prefix, and rerooted_path swaps that prefix for
 * a new root. The take_* functions copy matching elements re-rooted into `taken` and tell the
 * caller whether to remove the original.
 */
#include "routes/collection_edit.hpp"

#include <algorithm>

namespace sorvel {

FolderPath rerooted_path(const FolderPath& path, const FolderPath& old_root, const FolderPath& new_root) {
  FolderPath out = new_root;
  // old_root must be a prefix of path: [a,b,c] with old root [a,b] and new root [x] gives [x,c].
  out.insert(out.end(), path.begin() + static_cast<std::ptrdiff_t>(old_root.size()), path.end());
  return out;
}

bool folder_path_lies_under(const FolderPath& path, const FolderPath& parent) {
  // Compares whole segments, so [a,b] lies under [a] and [a], but [ab] does not lie under [a].
  return path.size() >= parent.size() && std::equal(parent.begin(), parent.end(), path.begin());
}

void remove_folder_paths_under(std::vector<FolderPath>& folders, const FolderPath& parent) {
  std::erase_if(folders, [&](const FolderPath& f) { return folder_path_lies_under(f, parent); });
}

void remove_requests_under(std::vector<ApiRequest>& requests, const FolderPath& parent) {
  std::erase_if(requests,
                [&](const ApiRequest& r) { return folder_path_lies_under(request_folder_path(r), parent); });
}

void remove_request_by_id(std::vector<ApiRequest>& requests, const Uuid& id) {
  std::erase_if(requests, [&](const ApiRequest& r) { return r.id == id; });
}

void remove_history_entry(std::vector<HistoryEntry>& history, const Uuid& id) {
  std::erase_if(history, [&](const HistoryEntry& e) { return e.id == id; });
}

std::optional<std::size_t> last_request_in_folder(const std::vector<ApiRequest>& requests, const FolderPath& folder) {
  // Scans from the end, so the first match found is the last position.
  for (std::size_t i = requests.size(); i-- > 0;)
    if (request_folder_path(requests[i]) == folder) return i;
  return std::nullopt;
}

MoveStep take_folder_path_under(const FolderPath& folder, const FolderPath& moved, const FolderPath& new_root,
                                std::vector<FolderPath>& taken) {
  if (!folder_path_lies_under(folder, moved)) return MoveStep::keep;
  taken.push_back(rerooted_path(folder, moved, new_root));
  return MoveStep::remove;
}

MoveStep take_request_under(const ApiRequest& request, const FolderPath& moved, const FolderPath& new_root,
                            std::vector<ApiRequest>& taken) {
  FolderPath where = request_folder_path(request);
  if (!folder_path_lies_under(where, moved)) return MoveStep::keep;
  // The copy keeps every field except folder_path, which replaces whatever folder value the
  // request had.
  ApiRequest copy = request;
  copy.folder_path = rerooted_path(where, moved, new_root);
  taken.push_back(std::move(copy));
  return MoveStep::remove;
}

}  // namespace sorvel
