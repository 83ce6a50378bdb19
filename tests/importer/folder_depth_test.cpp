// Folder depth at import, and collections at the deepest folder going
// through a Postman export and back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exporter/collection_export.hpp"
#include "importer/collection_import.hpp"
#include "model/blank_rows.hpp"
#include "model/folder_paths.hpp"
#include "model/json_write.hpp"

namespace sorvel {
namespace {

// A folder path of count segments named f0, f1 and so on, so equal counts give equal paths;
// levels(0) is the root.
FolderPath levels(std::size_t count) {
  FolderPath path;
  for (std::size_t i = 0; i < count; ++i) path.push_back("f" + std::to_string(i));
  return path;
}

// A fresh request placed in folder, with a URL built from its name so each request differs in more
// than its name.
ApiRequest request_at(std::string name, FolderPath folder) {
  ApiRequest r = new_api_request();
  r.name = std::move(name);
  r.folder_path = std::move(folder);
  r.url = "https://api.test/" + r.name;
  return r;
}

// A Postman document with one request inside `depth` nested folders.
std::string postman_nested(std::size_t depth) {
  std::string items = R"([{"name":"leaf","request":{"method":"GET","url":"https://api.test/leaf"}}])";
  // Wraps the leaf from the innermost folder outward: i runs from depth-1 down to 0, so f0 ends up
  // outermost; depth 2 gives f0 holding f1 holding leaf.
  for (std::size_t i = depth; i-- > 0;) items = R"([{"name":"f)" + std::to_string(i) + R"(","item":)" + items + "}]";
  return R"({"info":{"name":"P","schema":"x"},"item":)" + items + "}";
}

// The same collection in the app's own JSON format, with folders given as declared folder paths.
std::string own(const std::vector<ApiRequest>& requests, const std::vector<FolderPath>& folders = {}) {
  Collection c = new_collection("Own");
  c.requests = requests;
  c.folders = folders;
  return collection_to_pretty_json(c);
}

// The folder path written into the request name with " / " separators; 2 folders give "f0 / f1 /
// leaf".
std::string legacy_name(std::size_t folders) {
  std::string name;
  for (const auto& segment : levels(folders)) name += segment + " / ";
  return name + "leaf";
}

// For both formats, and for depth given by a request's path, a declared folder or a legacy name,
// kMaxFolderDepth levels import and one more level is refused with one message.
TEST(FolderDepth, ImportRefusesAPathPastTheBound) {
  const std::size_t bound = kMaxFolderDepth;
  struct Case {
    const char* name;
    std::string text;
    bool refused;
  };
  const Case cases[] = {
      {"postman at the bound", postman_nested(bound), false},
      {"postman one deeper", postman_nested(bound + 1), true},
      {"postman far deeper than the reader takes", postman_nested(100), true},
      {"own request at the bound", own({request_at("r", levels(bound))}), false},
      {"own request one deeper", own({request_at("r", levels(bound + 1))}), true},
      {"own declared folder one deeper", own({request_at("r", {})}, {levels(bound + 1)}), true},
      {"own legacy name at the bound", own({request_at(legacy_name(bound), {})}), false},
      {"own legacy name one deeper", own({request_at(legacy_name(bound + 1), {})}), true},
  };
  for (const auto& c : cases) {
    auto imported = import_collection_text(c.text);
    if (!c.refused) {
      EXPECT_TRUE(imported.has_value()) << c.name << ": " << imported.error();
      continue;
    }
    ASSERT_FALSE(imported.has_value()) << c.name;
    // Past the reader's own depth limit the reader's message comes first.
    if (std::string(c.name).find("far deeper") != std::string::npos) continue;
    EXPECT_EQ(imported.error(), "Folder lồng quá sâu: tối đa 32 cấp.") << c.name;
  }
}

TEST(FolderDepth, CollectionAtTheBoundRoundTripsThroughPostman) {
  Collection original = new_collection("Deep");
  original.folders = {levels(kMaxFolderDepth), {"side"}};
  // kMaxFolderDepth appears twice so two requests share the deepest folder; names r0 to r4 come
  // from the growing request count, which keeps them unique for matching after the round trip.
  for (std::size_t depth : {kMaxFolderDepth, std::size_t{0}, kMaxFolderDepth / 2, kMaxFolderDepth, std::size_t{1}}) {
    ApiRequest r = request_at("r" + std::to_string(original.requests.size()), levels(depth));
    r.method = HttpMethod::Post;
    r.headers = {KeyValue{true, "X-Depth", std::to_string(depth), ""}};
    r.body.body_type = BodyType::Json;
    r.body.raw = R"({"depth":)" + std::to_string(depth) + "}";
    // The original carries trailing blank rows so it can equal the imported requests field by
    // field.
    append_blank_rows(r);
    original.requests.push_back(std::move(r));
  }
  auto back = import_collection_text(export_postman_collection(original));
  ASSERT_TRUE(back.has_value()) << back.error();
  // Postman lists a folder's requests together: compare them by name.
  ASSERT_EQ(back->requests.size(), original.requests.size());
  for (const ApiRequest& want : original.requests) {
    const ApiRequest* got = nullptr;
    for (const ApiRequest& r : back->requests)
      if (r.name == want.name) got = &r;
    ASSERT_NE(got, nullptr) << want.name;
    ApiRequest same = *got;
    // Import gives new ids, so the id is copied over before the rest is compared.
    same.id = want.id;
    EXPECT_EQ(same, want) << want.name;
  }
  // Both the deepest declared folder and the "side" folder, which holds no request, survive export
  // and import.
  EXPECT_NE(std::find(back->folders.begin(), back->folders.end(), levels(kMaxFolderDepth)), back->folders.end());
  EXPECT_NE(std::find(back->folders.begin(), back->folders.end(), FolderPath{"side"}), back->folders.end());
}

}  // namespace
}  // namespace sorvel
