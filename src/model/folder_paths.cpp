/*
 * Derives a request's folder path, splitting a legacy name on " / " when needed, and checks paths
 * and whole collections against kMaxFolderDepth.
 */
#include "model/folder_paths.hpp"

#include <algorithm>
#include <string_view>

#include "model/text.hpp"

namespace sorvel {

namespace {

constexpr std::string_view kLegacySeparator = " / ";

}  // namespace

std::string folder_too_deep_message() {
  return "Folder lồng quá sâu: tối đa " + std::to_string(kMaxFolderDepth) + " cấp.";
}

bool folder_path_too_deep(const FolderPath& path) { return path.size() > kMaxFolderDepth; }

FolderPath request_folder_path(const ApiRequest& request) {
  if (!request.folder_path.empty()) return request.folder_path;
  std::string_view name = request.name;
  if (name.find(kLegacySeparator) == std::string_view::npos) return {};
  FolderPath pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = name.find(kLegacySeparator, start);
    // Example: "A /  / B / Leaf" splits into "A", "", "B" and "Leaf"; the empty piece is dropped
    // and the leaf popped, giving {A, B}.
    std::string_view piece = trim_white_space(name.substr(start, at == std::string_view::npos ? at : at - start));
    if (!piece.empty()) pieces.emplace_back(piece);
    if (at == std::string_view::npos) break;
    start = at + kLegacySeparator.size();
  }
  // A name like " / Leaf" leaves only one piece, the leaf itself, so the request lies at the root.
  if (pieces.size() < 2) return {};
  pieces.pop_back();  // the leaf name
  return pieces;
}

bool collection_too_deep(const Collection& collection) {
  return std::ranges::any_of(collection.folders, folder_path_too_deep) ||
         std::ranges::any_of(collection.requests,
                             [](const ApiRequest& r) { return folder_path_too_deep(request_folder_path(r)); });
}

}  // namespace sorvel
