// The folder tree of a collection: renaming, copying and moving folders and
// requests. Folders exist only as paths (declared in `folders`, and named by
// each request through request_folder_path), so every operation here is a
// rewrite of paths. All work in memory and save nothing; the folder routes
// run them under the data lock and write the collections they changed.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "model/records.hpp"
#include "routes/rpc_records.hpp"

namespace sorvel {

// Moves everything under `old_root` to `new_root`: declared folders (then
// cleaned of empty and repeated paths, first one kept) and the folder_path of
// every request lying there (names untouched, order kept).
void reroot_folder_subtree(Collection& collection, const FolderPath& old_root, const FolderPath& new_root);

// Copies the folder `path` (not empty) beside itself under the first free
// name "<leaf> Copy", "<leaf> Copy 2", "<leaf> Copy 3", ...; its declared
// subfolders and its requests (new ids, trailing blank rows) come along, the
// request copies as one block right after the last request copied. Returns
// the copy's path, or, changing nothing, the depth message when the copy or a
// folder in it would lie deeper than kMaxFolderDepth.
std::expected<FolderPath, std::string> duplicate_folder(Collection& collection, const FolderPath& path);

// Ids of the collections a successful move changed, in the order they are to
// be written: the target before the source, so that a failure between the two
// writes leaves the item twice on disk rather than nowhere. Empty when the
// move changed nothing.
using TouchedCollections = std::vector<Uuid>;

// Drag and drop of a folder or a request, within a collection or between
// two. A failure is one of the system's messages and changes nothing.
std::expected<TouchedCollections, std::string> move_collection_item(std::vector<Collection>& collections,
                                                                    const MoveCollectionItemRpc& move);

}  // namespace sorvel
