/*
 * Checks that collection_too_deep counts folder depth from three sources: the collection's
 * declared folder paths, each request's folder_path, and the " / " parts of a request name when
 * that request has no folder_path. Each source is tried at kMaxFolderDepth and one level beyond,
 * so the bound itself passes and one more level fails.
 */
#include "model/folder_paths.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sorvel {
namespace {

// Builds a path of `count` levels, each named "f"; only its length matters here.
FolderPath levels(std::size_t count) { return FolderPath(count, "f"); }

ApiRequest request_in(std::string name, FolderPath folder = {}) {
  ApiRequest r = new_api_request();
  r.name = std::move(name);
  r.folder_path = std::move(folder);
  return r;
}

// Adds `folders` "f / " prefixes before "leaf"; for example, 2 gives "f / f / leaf".
std::string legacy_name(std::size_t folders) {
  std::string name;
  for (std::size_t i = 0; i < folders; ++i) name += "f / ";
  return name + "leaf";
}

TEST(FolderPaths, CollectionDepthCountsDeclaredFoldersRequestsAndLegacyNames) {
  const std::size_t bound = kMaxFolderDepth;
  struct Case {
    const char* name;
    std::vector<FolderPath> folders;
    std::vector<ApiRequest> requests;
    bool too_deep;
  };
  const Case cases[] = {
      {"empty", {}, {}, false},
      {"declared at the bound", {levels(bound)}, {}, false},
      {"declared one deeper", {{"a"}, levels(bound + 1)}, {}, true},
      {"request at the bound", {}, {request_in("r", levels(bound))}, false},
      {"request one deeper", {}, {request_in("r"), request_in("r", levels(bound + 1))}, true},
      {"legacy name at the bound", {}, {request_in(legacy_name(bound))}, false},
      {"legacy name one deeper", {}, {request_in(legacy_name(bound + 1))}, true},
      // A request with a folder_path is judged by it alone.
      {"legacy-looking name inside a folder", {}, {request_in(legacy_name(bound + 1), {"a"})}, false},
  };
  // Each case starts from a fresh collection, so folders and requests from earlier cases never
  // carry over.
  for (const auto& c : cases) {
    Collection collection = new_collection("C");
    collection.folders = c.folders;
    collection.requests = c.requests;
    EXPECT_EQ(collection_too_deep(collection), c.too_deep) << c.name;
  }
  EXPECT_EQ(folder_too_deep_message(), "Folder lồng quá sâu: tối đa 32 cấp.");
}

}  // namespace
}  // namespace sorvel
