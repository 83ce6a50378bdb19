// The folder tree routes and drag and drop of requests and folders.
#include <algorithm>

#include "model/blank_rows.hpp"
#include "model/folder_paths.hpp"
#include "model/text.hpp"
#include "routes/collection_edit.hpp"
#include "routes/edit_routes.hpp"
#include "routes/edit_support.hpp"
#include "routes/folder_tree.hpp"
#include "routes/rpc_records.hpp"
#include "storage/file_store.hpp"

namespace sorvel {

namespace asio = boost::asio;

namespace {

// Each folder name goes through json_text, the same writer used for other text in the replies.
Json folder_path_json(const FolderPath& path) {
  Json out = Json::array();
  for (const auto& name : path) out.push_back(json_text(name));
  return out;
}

// "a / b" gives two levels at once; blank pieces are dropped.
FolderPath folder_name_pieces(std::string_view name) {
  // For example, "a / /b/ " splits at each '/' into "a ", " ", "b" and " ". After trimming, the
  // blank pieces are dropped, leaving ["a","b"].
  FolderPath pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = name.find('/', start);
    // When no slash is left, substr(start, npos) takes the rest of the name as the last piece.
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
  if (!body) co_return co_await write_invalid_json_reply(stream);
  // Pieces are placed under parent_path, so one call can create several nested levels.
  FolderPath pieces = folder_name_pieces(body->name);
  if (pieces.empty()) co_return co_await write_error_reply(stream, 400, "Tên folder trống");
  FolderPath path = body->parent_path;
  path.insert(path.end(), pieces.begin(), pieces.end());
  // Depth is judged on the full path, parent included, before the lock is taken. Too deep answers
  // 200 with ok false.
  if (folder_path_too_deep(path))
    co_return co_await write_json_reply(stream, 200, failure_reply(folder_too_deep_message()));
  Json reply = edit_collection(
      *state, body->collection_id,
      [&](Collection& collection) {
        // This always reports a change, so the collection is written. For an unknown collection
        // id, the reply still says ok and echoes folder_path.
        add_folder_path(collection, path);
        return true;
      },
      [&](const AppData& data) {
        return collections_reply(data, {{"ok", true}}, {{"folder_path", folder_path_json(path)}});
      });
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_collection_rename_folder(const std::shared_ptr<AppState>& state,
                                                      const RequestHead& head, RpcStream& stream) {
  auto body = rename_col_folder_rpc_from_json_bytes(head.body);
  if (!body) co_return co_await write_invalid_json_reply(stream);
  std::string leaf(trim_white_space(body->new_name));
  // A slash would split the folder into more levels, so it becomes '-': "x/y" is stored as "x-y".
  // The folder path keeps its length, so no depth check is needed.
  std::replace(leaf.begin(), leaf.end(), '/', '-');
  // An empty folder_path would leave back() with nothing to replace, so it is refused with 400
  // together with a blank name.
  if (body->folder_path.empty() || leaf.empty()) {
    co_return co_await write_error_reply(stream, 400, "Tên folder không hợp lệ");
  }
  FolderPath new_path = body->folder_path;
  // Only the last level changes. reroot_folder_subtree then moves everything under the old path
  // onto the new one.
  new_path.back() = leaf;
  Json reply = edit_collection(
      *state, body->collection_id,
      [&](Collection& collection) {
        reroot_folder_subtree(collection, body->folder_path, new_path);
        return true;
      },
      [&](const AppData& data) {
        return collections_reply(data, {{"ok", true}}, {{"new_folder_path", folder_path_json(new_path)}});
      });
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_collection_delete_folder(const std::shared_ptr<AppState>& state,
                                                      const RequestHead& head, RpcStream& stream) {
  auto body = delete_col_folder_rpc_from_json_bytes(head.body);
  if (!body) co_return co_await write_invalid_json_reply(stream);
  Json reply = edit_collection(
      *state, body->collection_id,
      [&](Collection& collection) {
        // The empty path is the collection root. Refusing it here means nothing is removed and
        // nothing is written.
        if (body->folder_path.empty()) return false;
        // Folders and requests are removed in separate steps. Both steps use the same path prefix,
        // so the subtree goes entirely.
        remove_folder_paths_under(collection.folders, body->folder_path);
        remove_requests_under(collection.requests, body->folder_path);
        return true;
      },
      [](const AppData& data) { return collections_reply(data); });
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_collection_duplicate_folder(const std::shared_ptr<AppState>& state,
                                                         const RequestHead& head, RpcStream& stream) {
  auto body = delete_col_folder_rpc_from_json_bytes(head.body);
  if (!body) co_return co_await write_invalid_json_reply(stream);
  // The outer optional tells "not tried" (unknown collection or root path) apart from a
  // duplicate_folder result that failed.
  std::optional<std::expected<FolderPath, std::string>> copy_path;
  Json reply = edit_collection(
      *state, body->collection_id,
      [&](Collection& collection) {
        if (body->folder_path.empty()) return false;
        copy_path = duplicate_folder(collection, body->folder_path);
        // A failed duplicate reports no change, so nothing is written.
        return copy_path->has_value();
      },
      [&](const AppData& data) {
        // A failed duplicate answers with its own error. When nothing was tried, the reply is
        // "ok": true with "folder_path": null.
        if (copy_path && !*copy_path) return failure_reply(copy_path->error());
        return collections_reply(data, {{"ok", true}},
                                 {{"folder_path", copy_path ? folder_path_json(**copy_path) : Json(nullptr)}});
      });
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_collection_move_item(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                  RpcStream& stream) {
  auto body = move_collection_item_rpc_from_json_bytes(head.body);
  if (!body) co_return co_await write_invalid_json_reply(stream);
  Json reply = edit_data(*state, [&](AppData& data, SaveErrors& errors) {
    // The ids of the changed collections come back in the order in which they are written. A
    // refused move makes no write and only answers with the error.
    auto moved = move_collection_item(data.collections, *body);
    if (!moved) return failure_reply(moved.error());
    // Target first: should the source write then fail (or never happen), the
    // item is on disk twice rather than nowhere. When the target write fails
    // the source is left as it is on disk for the same reason, and is kept
    // as not written until the target is.
    std::optional<Uuid> failed;
    for (const Uuid& id : *moved) {
      Collection* collection = find_by_id(data.collections, id);
      // An id that is not in the list is skipped and does not count as a failure.
      if (!collection) continue;
      if (failed) {
        wait_for_collection(data.unwritten, *collection, *failed);
        continue;
      }
      auto written = store_collection(state->paths, data.unwritten, *collection);
      if (!written) failed = id;
      // errors keeps only the first failure, so "save_error" reports the failed target and not the
      // skipped writes after it.
      errors.note(written);
    }
    return ok_collections_reply(data);
  });
  co_await write_json_reply(stream, 200, reply);
}

}  // namespace sorvel
