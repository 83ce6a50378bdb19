/*
 * Drags, copies and re-roots folders and requests inside or between collections by rewriting
 * folder paths, since a folder exists only as a declared path or as the effective path of some
 * request. move_collection_item sends a drag to move_folder or move_request by its item type.
 * Those two check depth against kMaxFolderDepth before they change anything. On success they
 * return the ids of the collections they changed, target before source. The other helpers support
 * them: clean_declared_folders runs after a re-root, folder_path_taken picks a free copy name, and
 * depth_below measures how deep a subtree goes.
 */
#include "routes/folder_tree.hpp"

#include <algorithm>
#include <iterator>

#include "model/blank_rows.hpp"
#include "model/folder_paths.hpp"
#include "routes/collection_edit.hpp"

namespace sorvel {

namespace {

// Empty paths dropped; of equal paths only the first keeps its place.
void clean_declared_folders(std::vector<FolderPath>& folders) {
  // The search runs over the kept paths, so order is preserved: {["a"], [], ["a"], ["b"]} becomes
  // {["a"], ["b"]}.
  std::vector<FolderPath> kept;
  kept.reserve(folders.size());
  for (auto& folder : folders) {
    if (folder.empty()) continue;
    if (std::find(kept.begin(), kept.end(), folder) != kept.end()) continue;
    kept.push_back(std::move(folder));
  }
  folders = std::move(kept);
}

// A path is taken when it is declared, or when some request's effective folder lies under it,
// because such a folder shows in the tree even though it was never declared.
bool folder_path_taken(const Collection& collection, const FolderPath& path) {
  if (std::find(collection.folders.begin(), collection.folders.end(), path) != collection.folders.end()) return true;
  return std::any_of(collection.requests.begin(), collection.requests.end(), [&](const ApiRequest& request) {
    return folder_path_lies_under(request_folder_path(request), path);
  });
}

// How many folders deeper than `path` its subtree goes (0 for a folder with
// no subfolder or none at all).
std::size_t depth_below(const Collection& collection, const FolderPath& path) {
  // Starting at path.size() keeps the subtraction below from underflowing. For path ["a"] with a
  // folder ["a","b","c"], deepest is 3 and the result is 2.
  std::size_t deepest = path.size();
  for (const FolderPath& folder : collection.folders)
    if (folder_path_lies_under(folder, path)) deepest = std::max(deepest, folder.size());
  for (const ApiRequest& request : collection.requests) {
    FolderPath where = request_folder_path(request);
    if (folder_path_lies_under(where, path)) deepest = std::max(deepest, where.size());
  }
  return deepest - path.size();
}

std::expected<TouchedCollections, std::string> move_folder(std::vector<Collection>& collections,
                                                           const MoveCollectionItemRpc& move) {
  // The leaf name is taken with back() below, so an empty path must be refused first.
  if (move.folder_path.empty()) return std::unexpected("Đường dẫn folder nguồn trống");
  // The folder keeps its own name under the target: ["x","y"] dropped onto ["z"] becomes
  // ["z","y"].
  FolderPath new_path = move.target_folder_path;
  new_path.push_back(move.folder_path.back());
  // The moved folder lands at new_path and its subtree keeps its depth below it. When the source
  // is missing, this check is skipped and the lookup further down reports the error.
  if (const Collection* source = find_by_id(collections, move.source_collection_id);
      source && new_path.size() + depth_below(*source, move.folder_path) > kMaxFolderDepth)
    return std::unexpected(folder_too_deep_message());

  if (move.source_collection_id == move.target_collection_id) {
    if (new_path == move.folder_path) return TouchedCollections{};  // dropped onto its own parent
    // Moving a folder into its own subtree would re-root its paths under themselves.
    if (folder_path_lies_under(move.target_folder_path, move.folder_path))
      return std::unexpected("Không thể kéo folder vào bên trong chính nó.");
    Collection* collection = find_by_id(collections, move.source_collection_id);
    if (!collection) return std::unexpected("Không tìm thấy Collection");
    reroot_folder_subtree(*collection, move.folder_path, new_path);
    // This declares the moved folder itself, so it still shows when nothing under it was declared
    // and it holds no request.
    add_folder_path(*collection, new_path);
    return TouchedCollections{collection->id};
  }

  Collection* source = find_by_id(collections, move.source_collection_id);
  if (!source) return std::unexpected("Không tìm thấy Collection nguồn");
  Collection* target = find_by_id(collections, move.target_collection_id);
  if (!target) return std::unexpected("Không tìm thấy Collection đích");

  // The helpers fill taken_folders and taken_requests with what leaves the source. erase_if then
  // drops every entry they mark MoveStep::remove.
  std::vector<FolderPath> taken_folders;
  std::erase_if(source->folders, [&](const FolderPath& folder) {
    return take_folder_path_under(folder, move.folder_path, new_path, taken_folders) == MoveStep::remove;
  });
  std::vector<ApiRequest> taken_requests;
  std::erase_if(source->requests, [&](const ApiRequest& request) {
    return take_request_under(request, move.folder_path, new_path, taken_requests) == MoveStep::remove;
  });

  // new_path is declared first so the moved folder exists in the target even when its subtree was
  // empty.
  add_folder_path(*target, new_path);
  for (const auto& folder : taken_folders) add_folder_path(*target, folder);
  // Moved requests go to the end of the target, in their order in the source.
  std::move(taken_requests.begin(), taken_requests.end(), std::back_inserter(target->requests));
  return TouchedCollections{target->id, source->id};
}

std::expected<TouchedCollections, std::string> move_request(std::vector<Collection>& collections,
                                                            const MoveCollectionItemRpc& move) {
  if (!move.request_id) return std::unexpected("Thiếu request_id khi di chuyển request");
  Collection* source = find_by_id(collections, move.source_collection_id);
  if (!source) return std::unexpected("Không tìm thấy Collection nguồn");
  auto found = std::find_if(source->requests.begin(), source->requests.end(),
                            [&](const ApiRequest& r) { return r.id == *move.request_id; });
  if (found == source->requests.end()) return std::unexpected("Không tìm thấy Request cần di chuyển");
  // Only the target path is checked, since a request adds no folder level.
  if (folder_path_too_deep(move.target_folder_path)) return std::unexpected(folder_too_deep_message());
  const bool same_collection = move.source_collection_id == move.target_collection_id;
  // A request dropped just before itself changes nothing. This is decided before the target is
  // looked up.
  if (same_collection && move.before_request_id == move.request_id) return TouchedCollections{};
  Collection* target = find_by_id(collections, move.target_collection_id);
  if (!target) return std::unexpected("Không tìm thấy Collection đích");

  // The request is taken out before any position is searched for. In the same collection, the
  // index computed below then counts the list without it, and no iterator into the list is held
  // across the erase.
  ApiRequest moved = std::move(*found);
  source->requests.erase(found);
  // The folder path is set explicitly; an empty target path puts the request at the root.
  moved.folder_path = move.target_folder_path;

  if (!move.target_folder_path.empty()) add_folder_path(*target, move.target_folder_path);

  auto& list = target->requests;
  std::size_t at = list.size();
  auto before = move.before_request_id
                    ? std::find_if(list.begin(), list.end(),
                                   [&](const ApiRequest& r) { return r.id == *move.before_request_id; })
                    : list.end();
  // A request named as "before" wins. Otherwise the request goes after the last request already in
  // the target folder, so the folder's requests stay together: [A(f), B(g), C(f)] into f gives at
  // = 3. Otherwise it goes at the end.
  if (before != list.end()) {
    at = static_cast<std::size_t>(before - list.begin());
  } else if (!move.target_folder_path.empty()) {
    if (auto last = last_request_in_folder(list, move.target_folder_path)) at = *last + 1;
  }
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(moved));

  if (same_collection) return TouchedCollections{source->id};
  return TouchedCollections{target->id, source->id};
}

}  // namespace

// A folder moved onto a path that is already declared leaves two equal entries, which the cleanup
// reduces to one. Requests get their effective path written into folder_path even if it was only
// implied before.
void reroot_folder_subtree(Collection& collection, const FolderPath& old_root, const FolderPath& new_root) {
  for (auto& folder : collection.folders)
    if (folder_path_lies_under(folder, old_root)) folder = rerooted_path(folder, old_root, new_root);
  clean_declared_folders(collection.folders);
  for (auto& request : collection.requests) {
    FolderPath effective = request_folder_path(request);
    if (folder_path_lies_under(effective, old_root))
      request.folder_path = rerooted_path(effective, old_root, new_root);
  }
}

std::expected<FolderPath, std::string> duplicate_folder(Collection& collection, const FolderPath& path) {
  // The copy lies beside the folder: as deep as it, and its subfolders as theirs.
  if (path.size() + depth_below(collection, path) > kMaxFolderDepth) return std::unexpected(folder_too_deep_message());
  // The path must not be empty, since back() and end() - 1 need at least one element.
  const std::string& leaf = path.back();
  const FolderPath parent(path.begin(), path.end() - 1);

  FolderPath copy_path = parent;
  copy_path.push_back(leaf + " Copy");
  // The name tried first is "<leaf> Copy", then "<leaf> Copy 2", "<leaf> Copy 3", and so on, until
  // neither a declared folder nor a request's path uses it.
  for (unsigned counter = 2; folder_path_taken(collection, copy_path); ++counter)
    copy_path.back() = leaf + " Copy " + std::to_string(counter);

  add_folder_path(collection, copy_path);
  std::vector<FolderPath> copied_folders;
  // The re-rooted paths are gathered first, because add_folder_path changes collection.folders and
  // would disturb this loop.
  for (const auto& folder : collection.folders)
    if (folder_path_lies_under(folder, path)) copied_folders.push_back(rerooted_path(folder, path, copy_path));
  for (const auto& folder : copied_folders) add_folder_path(collection, folder);

  std::vector<ApiRequest> copies;
  std::size_t last_copied = 0;
  // Copies keep the relative order of their originals. last_copied ends as the index of the last
  // original copied.
  for (std::size_t i = 0; i < collection.requests.size(); ++i) {
    const ApiRequest& request = collection.requests[i];
    FolderPath effective = request_folder_path(request);
    if (!folder_path_lies_under(effective, path)) continue;
    ApiRequest copy = request;
    copy.id = new_uuid_v4();
    copy.folder_path = rerooted_path(effective, path, copy_path);
    append_blank_rows(copy);
    copies.push_back(std::move(copy));
    last_copied = i;
  }
  // The block goes right after the last original: [A(p), B(q), C(p)] becomes [A, B, C, A', C'].
  if (!copies.empty())
    collection.requests.insert(collection.requests.begin() + static_cast<std::ptrdiff_t>(last_copied + 1),
                               std::make_move_iterator(copies.begin()), std::make_move_iterator(copies.end()));
  return copy_path;
}

std::expected<TouchedCollections, std::string> move_collection_item(std::vector<Collection>& collections,
                                                                    const MoveCollectionItemRpc& move) {
  // item_type is compared exactly, so any other spelling or case gets the invalid-type message.
  if (move.item_type == "folder") return move_folder(collections, move);
  if (move.item_type == "request") return move_request(collections, move);
  return std::unexpected("Loại phần tử không hợp lệ: " + move.item_type);
}

}  // namespace sorvel
