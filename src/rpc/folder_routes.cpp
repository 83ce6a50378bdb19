// The folder tree routes and drag and drop of requests and folders.
#include <algorithm>

#include "model/blank_rows.hpp"
#include "model/text.hpp"
#include "rpc/collection_edit.hpp"
#include "rpc/edit_routes.hpp"
#include "rpc/edit_support.hpp"
#include "rpc/folder_tree.hpp"
#include "rpc/rpc_records.hpp"
#include "storage/file_store.hpp"

namespace sorvel {

namespace asio = boost::asio;

namespace {

// The same linear search by id as the other routes; the pointer is valid only until the collection
// list changes.
Collection* find_collection(std::vector<Collection>& collections, const Uuid& id) {
  auto it = std::find_if(collections.begin(), collections.end(), [&](const Collection& c) { return c.id == id; });
  return it == collections.end() ? nullptr : &*it;
}

// The path as an array of names: {"a", "b"} gives ["a", "b"].
Json folder_path_json(const FolderPath& path) {
  Json out = Json::array();
  for (const auto& name : path) out.push_back(json_text(name));
  return out;
}

// "a / b" gives two levels at once; blank pieces are dropped.
FolderPath folder_name_pieces(std::string_view name) {
  // Example: " a / /b " splits into " a ", " " and "b ", which trim to "a", "" and "b"; the empty
  // piece is dropped, giving {"a", "b"}.
  FolderPath pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = name.find('/', start);
    // With slash at npos the count is npos, so substr takes the rest of the name.
    std::string_view piece = trim_white_space(name.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (!piece.empty()) pieces.emplace_back(piece);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return pieces;
}

}  // namespace

asio::awaitable<void> handle_collection_create_folder(const std::shared_ptr<AppState>& state,
                                                      const RequestHead& head, RpcStream& stream) {
  auto body = create_col_folder_rpc_from_json_bytes(head.body);
  if (!body) {
    co_await write_error_reply(stream, 400, "Invalid JSON");
    co_return;
  }
  // A name with no non-blank piece, such as " / ", leaves nothing to create.
  FolderPath pieces = folder_name_pieces(body->name);
  if (pieces.empty()) {
    co_await write_error_reply(stream, 400, "Tên folder trống");
    co_return;
  }
  // Pieces are appended to the parent path: parent {"x"} and name "a/b" give {"x", "a", "b"}.
  FolderPath path = body->parent_path;
  path.insert(path.end(), pieces.begin(), pieces.end());
  Json reply = state->with_data([&](AppData& data) {
    SaveErrors errors;
    if (Collection* collection = find_collection(data.collections, body->collection_id)) {
      add_folder_path(*collection, path);
      errors.note(save_collection(state->paths.collections_dir, *collection));
    }
    Json out = Json::object();
    out["ok"] = true;
    out["collections"] = collections_to_json(data.collections);
    // "folder_path" is the full new path, sent even when the collection id is unknown and nothing
    // was added.
    out["folder_path"] = folder_path_json(path);
    errors.put(out);
    return out;
  });
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_collection_rename_folder(const std::shared_ptr<AppState>& state,
                                                      const RequestHead& head, RpcStream& stream) {
  auto body = rename_col_folder_rpc_from_json_bytes(head.body);
  if (!body) {
    co_await write_error_reply(stream, 400, "Invalid JSON");
    co_return;
  }
  std::string leaf(trim_white_space(body->new_name));
  // A slash in the new name becomes a dash, so a rename never adds a level: "a/b" becomes "a-b".
  std::replace(leaf.begin(), leaf.end(), '/', '-');
  // An empty folder path has no last name to replace, so it is rejected along with an empty name.
  if (body->folder_path.empty() || leaf.empty()) {
    co_await write_error_reply(stream, 400, "Tên folder không hợp lệ");
    co_return;
  }
  FolderPath new_path = body->folder_path;
  // Only the last name changes: {"x", "old"} renamed to "new" gives {"x", "new"};
  // reroot_folder_subtree then gets both the old and the new path.
  new_path.back() = leaf;
  Json reply = state->with_data([&](AppData& data) {
    SaveErrors errors;
    if (Collection* collection = find_collection(data.collections, body->collection_id)) {
      reroot_folder_subtree(*collection, body->folder_path, new_path);
      errors.note(save_collection(state->paths.collections_dir, *collection));
    }
    Json out = Json::object();
    out["ok"] = true;
    out["collections"] = collections_to_json(data.collections);
    out["new_folder_path"] = folder_path_json(new_path);
    errors.put(out);
    return out;
  });
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_collection_delete_folder(const std::shared_ptr<AppState>& state,
                                                      const RequestHead& head, RpcStream& stream) {
  auto body = delete_col_folder_rpc_from_json_bytes(head.body);
  if (!body) {
    co_await write_error_reply(stream, 400, "Invalid JSON");
    co_return;
  }
  Json reply = state->with_data([&](AppData& data) {
    SaveErrors errors;
    Collection* collection = find_collection(data.collections, body->collection_id);
    // An empty folder path, or an unknown collection, changes nothing and writes no file.
    if (collection && !body->folder_path.empty()) {
      // Both the folder entries and the requests under the path are removed before the single
      // write.
      remove_folder_paths_under(collection->folders, body->folder_path);
      remove_requests_under(collection->requests, body->folder_path);
      errors.note(save_collection(state->paths.collections_dir, *collection));
    }
    Json out = Json::object();
    out["collections"] = collections_to_json(data.collections);
    errors.put(out);
    return out;
  });
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_collection_duplicate_folder(const std::shared_ptr<AppState>& state,
                                                         const RequestHead& head, RpcStream& stream) {
  auto body = delete_col_folder_rpc_from_json_bytes(head.body);
  if (!body) {
    co_await write_error_reply(stream, 400, "Invalid JSON");
    co_return;
  }
  Json reply = state->with_data([&](AppData& data) {
    SaveErrors errors;
    std::optional<FolderPath> copy_path;
    Collection* collection = find_collection(data.collections, body->collection_id);
    if (collection && !body->folder_path.empty()) {
      // copy_path holds what duplicate_folder returns; it is sent back as "folder_path", or as
      // null when nothing was duplicated.
      copy_path = duplicate_folder(*collection, body->folder_path);
      errors.note(save_collection(state->paths.collections_dir, *collection));
    }
    Json out = Json::object();
    out["ok"] = true;
    out["collections"] = collections_to_json(data.collections);
    out["folder_path"] = copy_path ? folder_path_json(*copy_path) : Json(nullptr);
    errors.put(out);
    return out;
  });
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_collection_move_item(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                  RpcStream& stream) {
  auto body = move_collection_item_rpc_from_json_bytes(head.body);
  if (!body) {
    co_await write_error_reply(stream, 400, "Invalid JSON");
    co_return;
  }
  Json reply = state->with_data([&](AppData& data) {
    Json out = Json::object();
    // On failure the error is sent with ok false and no file is written; on success moved holds
    // the ids of the collections to write, in order.
    auto moved = move_collection_item(data.collections, *body);
    if (!moved) {
      out["ok"] = false;
      out["error"] = moved.error();
      return out;
    }
    SaveErrors errors;
    // Target first: should the source write then fail (or never happen), the
    // item is on disk twice rather than nowhere. When the target write fails
    // the source is left as it is on disk for the same reason.
    for (const Uuid& id : *moved) {
      Collection* collection = find_collection(data.collections, id);
      // An id no longer in the list is skipped, and after the first failed write the loop stops,
      // so later collections keep what is on disk.
      if (!collection) continue;
      if (errors.failed()) break;
      errors.note(save_collection(state->paths.collections_dir, *collection));
    }
    out["ok"] = true;
    out["collections"] = collections_to_json(data.collections);
    errors.put(out);
    return out;
  });
  co_await write_json_reply(stream, 200, reply);
}

}  // namespace sorvel
