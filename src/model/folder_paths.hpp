// Where a saved request lies, and the one bound on how deep folders go.
//
// Every way a folder path comes in (the folder and request routes, a move,
// a collection import) refuses a path deeper than kMaxFolderDepth; loading
// does not, so a data file written before the bound keeps all it holds.
#pragma once

#include <cstddef>
#include <string>

#include "model/records.hpp"

namespace sorvel {

// A Postman export spends two JSON levels on each folder (its object and
// its item list) and about ten more on the document and a request item: 32
// folders stay far below the JSON reader's 127 levels, so every collection
// taken in exports to Postman and reads back.
inline constexpr std::size_t kMaxFolderDepth = 32;

// "Folder lồng quá sâu: tối đa 32 cấp."
std::string folder_too_deep_message();

bool folder_path_too_deep(const FolderPath& path);

// Where a saved request lies: its folder_path when not empty; otherwise, for
// a legacy name "A / B / Leaf", the trimmed non-empty pieces before the last
// one (when at least two pieces are left); otherwise the root.
FolderPath request_folder_path(const ApiRequest& request);

// A declared folder, or the folder a request lies in (legacy names
// counted), deeper than kMaxFolderDepth.
bool collection_too_deep(const Collection& collection);

}  // namespace sorvel
