// Collection export: the own collection JSON (what the collection importer
// reads back) and a Postman collection of format version 2.1.0, plus the
// file-name part of an exported file. Plain functions without I/O; blank rows
// never reach an export.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/json_write.hpp"
#include "model/records.hpp"

namespace sorvel {

// The published schema address of the Postman collection format v2.1.0.
inline constexpr std::string_view kPostmanCollectionSchema =
    "https://schema.getpostman.com/json/collection/v2.1.0/collection.json";

// Pretty JSON (two-space indentation), no final line break. The export
// route hands over only collections within kMaxFolderDepth: each Postman
// folder indents all below it by two more levels, so the text grows with the
// square of the depth, and a deeper one would not read back.
std::string export_collection_json(const Collection& collection);
std::string export_postman_collection(const Collection& collection);

// One entry of a Postman item list: a folder (name and its own entries) or a
// finished request item.
struct PostmanEntry {
  bool is_folder = false;
  std::string name;                   // folders only
  std::vector<PostmanEntry> items;    // folders only
  nlohmann::ordered_json request;     // request items only

  PostmanEntry() = default;
  PostmanEntry(const PostmanEntry&) = default;
  PostmanEntry(PostmanEntry&&) noexcept = default;
  PostmanEntry& operator=(const PostmanEntry&) = default;
  PostmanEntry& operator=(PostmanEntry&&) noexcept = default;
  // Folder paths come from documents: a deep tree is taken apart without
  // recursion.
  ~PostmanEntry();
};

// The item list of the innermost folder of `folder_path`, creating missing
// folders at the end of their lists. Request items are never matched.
std::vector<PostmanEntry>& postman_folder_items(std::vector<PostmanEntry>& item_list, const FolderPath& folder_path);
// Writes the item list as a JSON array, walking the tree with an explicit
// stack: a folder is {"name", "item"}, a request item its `request`.
void write_postman_items(const std::vector<PostmanEntry>& item_list, JsonWriter& writer);
// {"name", "request", "response": []} of one request (in its stored form);
// a GET or HEAD with a body also has "protocolProfileBehavior" keeping it.
// The "url" object carries "raw" and the parts the format's tools read
// ("protocol", "host", "port", "path", "query"), cut from `raw` as those
// tools cut it, {{placeholders}} kept whole.
nlohmann::ordered_json postman_request_item(const ApiRequest& request);

// The parts of a URL without its query, as a Postman URL object holds them:
// "auth", "protocol", "host" (array), "port", "path" (array), "hash"; absent
// parts are left out.
nlohmann::ordered_json postman_url_parts(std::string_view url);

// Letters and digits (Unicode), "-" and "_" kept; every run of other
// characters becomes one "-" (none at the start); trailing "-" removed;
// `fallback` when nothing is left.
std::string export_file_slug(std::string_view name, std::string_view fallback);

// The slug followed by `suffix`, the slug cut at a character boundary so the
// whole file name fits in the 255 bytes a file system allows.
std::string export_file_name(std::string_view name, std::string_view fallback, std::string_view suffix);

}  // namespace sorvel
