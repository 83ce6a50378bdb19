// Collection documents to one new collection: OpenAPI 3 / Swagger 2 (handed
// to the OpenAPI importer), the own collection JSON, and Postman collections
// of format 2.x. Plain functions of their input: nothing is read, executed or
// saved here; every failure is a message for the user.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/records.hpp"

namespace sorvel {

inline constexpr std::string_view kInvalidJsonFilePrefix = "File JSON không hợp lệ: ";
inline constexpr std::string_view kPostmanNoInfoMessage = "Không tìm thấy trường `info` của Postman Collection.";
inline constexpr std::string_view kPostmanNoItemMessage = "Không tìm thấy danh sách `item` trong Postman Collection.";
inline constexpr std::string_view kPostmanEmptyMessage = "Collection không chứa HTTP request nào.";
inline constexpr std::string_view kPostmanV1Message =
    "Collection Postman v1 không được hỗ trợ. Hãy mở nó trong Postman rồi xuất lại dạng Collection v2.1.";
inline constexpr std::string_view kPostmanDefaultName = "Imported Postman Collection";

// What an import changed that the user should hear of.
struct CollectionImportNotes {
  // Requests whose method Sorvel does not send (PURGE, PROPFIND, a typo):
  // they are imported as GET.
  std::size_t methods_read_as_get = 0;
  // Requests whose body is a whole file (Sorvel has no such body): they are
  // imported without a body.
  std::size_t file_bodies_left_out = 0;
  // Requests that use the format's generated values ({{$guid}}, ...): they
  // are imported as written, and Sorvel does not make the values.
  std::size_t dynamic_variables = 0;
};

// The whole document as text (a leading UTF-8 byte-order mark is skipped);
// the result has a new id, new request ids, row
// lists ending with one blank row, and no file stem. A collection with a
// folder deeper than kMaxFolderDepth is refused. `notes`, when given,
// receives what the import changed.
std::expected<Collection, std::string> import_collection_text(std::string_view text,
                                                              CollectionImportNotes* notes = nullptr);

// The same with the OpenAPI step given by the caller (the text goes to it
// whole, without a source address and without an environment).
using OpenApiCollectionImport = std::function<std::expected<Collection, std::string>(std::string_view text)>;
std::expected<Collection, std::string> import_collection_text_with(std::string_view text,
                                                                   const OpenApiCollectionImport& openapi,
                                                                   CollectionImportNotes* notes = nullptr);

// The messages of an import reply about those requests; empty for none.
std::string methods_read_as_get_message(std::size_t count);
std::string file_bodies_left_out_message(std::size_t count);
std::string dynamic_variables_message(std::size_t count);
// All of them that apply, one after the other; empty when none does.
std::string collection_import_message(const CollectionImportNotes& notes);

// ---- Postman pieces ---------------------------------------------------------

// One Postman "auth" object, its parameters as key/value rows (2.1) or as one
// object (2.0); none when it is not one this system knows (the caller then
// inherits the enclosing authentication). An OAuth 2.0 access token becomes
// the header or query parameter that carries it.
std::optional<AuthConfig> postman_auth_to_config(const nlohmann::ordered_json& value);

// The "value" text of the first object in `array` whose "key" text equals
// `key`; for an object (format 2.0), its member `key` when that is a text.
std::optional<std::string> postman_kv_value(const nlohmann::ordered_json& array, std::string_view key);

// Walks one item list: folders (elements with an "item" array) are appended
// to `folders` once each, before the paths below them; elements with a
// "request" key become requests in the current folder. Unnamed folders are
// numbered "Folder 1", "Folder 2", ... within their list. No recursion: the
// depth of the document does not reach the call stack.
// A body the format's runner never sends (GET, HEAD, COPY, PURGE, UNLOCK)
// is left out unless the item or a folder above it sets
// protocolProfileBehavior.disableBodyPruning; `body_pruning_disabled` is
// that setting above `items`. `notes`, when given, counts what the import
// changed.
void walk_postman_items(const nlohmann::ordered_json& items, const FolderPath& folder_path,
                        const AuthConfig& inherited_auth, std::vector<FolderPath>& folders,
                        std::vector<ApiRequest>& requests, CollectionImportNotes* notes = nullptr,
                        bool body_pruning_disabled = false);

// True when the request value names a method (a non-blank text) that
// Sorvel does not send.
bool postman_method_read_as_get(const nlohmann::ordered_json& request_value);

// One request from a Postman "request" value (object, URL text, or anything).
// An Authorization row beside authentication is kept as written: the send
// decides between them once placeholders are filled. The body is what the
// format's runner would send for a method that keeps it; the walk leaves out
// the others.
ApiRequest postman_request_to_api_request(const std::string& name, const FolderPath& folder_path,
                                          const AuthConfig& inherited_auth, const nlohmann::ordered_json& request_value);

}  // namespace sorvel
