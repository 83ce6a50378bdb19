// The collection and request edit routes.
#include <algorithm>

#include "model/blank_rows.hpp"
#include "model/folder_paths.hpp"
#include "model/text.hpp"
#include "routes/collection_edit.hpp"
#include "routes/edit_routes.hpp"
#include "routes/edit_support.hpp"
#include "routes/rpc_records.hpp"
#include "routes/text_conversions.hpp"
#include "storage/file_store.hpp"

namespace sorvel {

namespace asio = boost::asio;

namespace {

// A copy under a new id and name " Copy", its requests under new ids too,
// written to a file of its own.
Collection collection_copy(const Collection& original) {
  // The copy starts as a full copy, with folders and requests. Each id the page can address is
  // then replaced.
  Collection copy = original;
  copy.id = new_uuid_v4();
  copy.name = original.name + " Copy";
  // Without this reset, the copy would carry the original's file_stem.
  copy.file_stem.reset();
  for (ApiRequest& request : copy.requests) {
    request.id = new_uuid_v4();
    append_blank_rows(request);
  }
  return copy;
}

}  // namespace

// A name that trims to nothing is refused with 400 before the lock is taken. For example, "  Users
// " is stored as "Users".
asio::awaitable<void> handle_collection_create(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                               RpcStream& stream) {
  auto body = create_collection_rpc_from_json_bytes(head.body);
  if (!body) co_return co_await write_invalid_json_reply(stream);
  std::string name(trim_white_space(body->name));
  if (name.empty()) co_return co_await write_error_reply(stream, 400, "Tên trống");
  Json reply = edit_data(*state, [&](AppData& data, SaveErrors& errors) {
    // add_collection keeps the collection even when its file write fails. edit_data then appends
    // "save_error" to this reply.
    const Uuid id = add_collection(*state, data, new_collection(name), errors);
    // Head is empty, so the reply is {"collections":[...],"collection_id":"<new id>"} with no "ok"
    // key.
    return collections_reply(data, Json::object(), {{"collection_id", to_string(id)}});
  });
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_collection_rename(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                               RpcStream& stream) {
  auto body = rename_collection_rpc_from_json_bytes(head.body);
  if (!body) co_return co_await write_invalid_json_reply(stream);
  std::string name(trim_white_space(body->name));
  if (name.empty()) co_return co_await write_error_reply(stream, 400, "Tên trống");
  // For an unknown id the change is never run and nothing is written, yet ok_collections_reply
  // still answers "ok": true with the unchanged list.
  Json reply = edit_collection(
      *state, body->id,
      [&](Collection& collection) {
        collection.name = name;
        return true;
      },
      ok_collections_reply);
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_collection_delete(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                               RpcStream& stream) {
  auto body = id_rpc_from_json_bytes(head.body);
  if (!body) co_return co_await write_invalid_json_reply(stream);
  Json reply = edit_data(*state, [&](AppData& data, SaveErrors& errors) {
    // take_by_id removes the collection from the in-memory list before its file is removed. If
    // removing the file fails, that is noted and the list stays changed.
    if (std::optional<Collection> removed = take_by_id(data.collections, body->id)) {
      errors.note(remove_collection_file(state->paths, data.unwritten, *removed));
    }
    // This reply has no "ok" key, and an unknown id gives the same list back.
    return collections_reply(data);
  });
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_collection_duplicate(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                  RpcStream& stream) {
  auto body = id_rpc_from_json_bytes(head.body);
  if (!body) co_return co_await write_invalid_json_reply(stream);
  Json reply = edit_data(*state, [&](AppData& data, SaveErrors& errors) {
    std::optional<Uuid> copy_id;
    // When the id is not found, copy_id stays empty, so the reply has "ok": true and
    // "collection_id": null.
    if (const Collection* original = find_by_id(data.collections, body->id)) {
      copy_id = add_collection(*state, data, collection_copy(*original), errors);
    }
    return collections_reply(data, {{"ok", true}}, {{"collection_id", optional_id_json(copy_id)}});
  });
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_collection_save_request(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                     RpcStream& stream) {
  auto body = save_request_rpc_from_json_bytes(head.body);
  if (!body) co_return co_await write_invalid_json_reply(stream);
  // Depth is checked on the incoming request's folder path before the lock is taken. A path that
  // is too deep answers 200 with ok false.
  if (folder_path_too_deep(request_folder_path(body->request)))
    co_return co_await write_json_reply(stream, 200, failure_reply(folder_too_deep_message()));
  Json reply = edit_data(*state, [&](AppData& data, SaveErrors& errors) {
    // With no collection_id, a new collection is made and written first. The request then goes
    // into it and the collection is written a second time below.
    const Uuid target_id =
        body->collection_id
            ? *body->collection_id
            : add_collection(*state, data, new_collection(new_collection_name_for_save(body->new_collection_name)),
                             errors);
    Collection* target = find_by_id(data.collections, target_id);
    // Saving into a collection that is gone would look saved and keep nothing.
    if (!target) return failure_reply("Không tìm thấy Collection");
    // Blank rows are stripped and then added again by append_blank_rows. The stored request
    // therefore ends with the rows append_blank_rows produces, not with whatever blank rows the
    // page sent.
    ApiRequest stored = request_without_blank_rows(body->request);
    append_blank_rows(stored);
    // A request with the same id is replaced in place and keeps its position. Any other request is
    // appended last.
    if (ApiRequest* same = find_by_id(target->requests, stored.id)) {
      *same = std::move(stored);
    } else {
      target->requests.push_back(std::move(stored));
    }
    // Only the target collection is written. A newly created one was also written once by
    // add_collection.
    errors.note(store_collection(state->paths, data.unwritten, *target));
    return collections_reply(data, Json::object(), {{"collection_id", to_string(target_id)}});
  });
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_collection_delete_request(const std::shared_ptr<AppState>& state,
                                                       const RequestHead& head, RpcStream& stream) {
  auto body = delete_col_req_rpc_from_json_bytes(head.body);
  if (!body) co_return co_await write_invalid_json_reply(stream);
  Json reply = edit_collection(
      *state, body->collection_id,
      [&](Collection& collection) {
        // The change always returns true, so the collection file is rewritten even when no request
        // had request_id.
        remove_request_by_id(collection.requests, body->request_id);
        return true;
      },
      [](const AppData& data) { return collections_reply(data); });
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_collection_rename_request(const std::shared_ptr<AppState>& state,
                                                       const RequestHead& head, RpcStream& stream) {
  auto body = rename_col_req_rpc_from_json_bytes(head.body);
  if (!body) co_return co_await write_invalid_json_reply(stream);
  std::string name(trim_white_space(body->new_name));
  if (name.empty()) co_return co_await write_error_reply(stream, 400, "Tên request trống");
  // too_deep is set inside the change lambda and read by the reply lambda. edit_collection runs
  // the reply after the change under the same lock, so the reply sees the value.
  bool too_deep = false;
  Json reply = edit_collection(
      *state, body->collection_id,
      [&](Collection& collection) {
        ApiRequest* request = find_by_id(collection.requests, body->request_id);
        // A missing request leaves everything unwritten. too_deep stays false, so the reply is
        // still "ok": true.
        if (!request) return false;
        // A name "A / B / Leaf" places a request without folder_path in folders.
        ApiRequest by_name;
        by_name.name = name;
        // A request that already has a folder_path is placed by that path, so its new name is not
        // checked for depth.
        too_deep = request->folder_path.empty() && folder_path_too_deep(request_folder_path(by_name));
        if (too_deep) return false;
        request->name = name;
        return true;
      },
      [&](const AppData& data) {
        return too_deep ? failure_reply(folder_too_deep_message()) : ok_collections_reply(data);
      });
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_collection_duplicate_request(const std::shared_ptr<AppState>& state,
                                                          const RequestHead& head, RpcStream& stream) {
  // It reuses the delete-request body, which carries collection_id and request_id.
  auto body = delete_col_req_rpc_from_json_bytes(head.body);
  if (!body) co_return co_await write_invalid_json_reply(stream);
  std::optional<ApiRequest> made;
  Json reply = edit_collection(
      *state, body->collection_id,
      [&](Collection& collection) {
        auto& requests = collection.requests;
        // An iterator is needed instead of a pointer so the copy can be inserted right after the
        // original.
        auto original = std::find_if(requests.begin(), requests.end(),
                                     [&](const ApiRequest& r) { return r.id == body->request_id; });
        if (original == requests.end()) return false;
        ApiRequest copy = *original;
        copy.id = new_uuid_v4();
        copy.name = original->name + " Copy";
        append_blank_rows(copy);
        // made is copied before the move below, because the reply must describe the new request
        // after it has gone into the vector.
        made = copy;
        // The insert may reallocate, so original is not used after this line.
        requests.insert(original + 1, std::move(copy));
        return true;
      },
      [&](const AppData& data) {
        // When the request is missing, the reply is "ok": false with "request": null, and
        // collection_id is still echoed.
        return collections_reply(data, {{"ok", made.has_value()}},
                                 {{"request", made ? api_request_to_json_value(*made) : Json(nullptr)},
                                  {"collection_id", to_string(body->collection_id)}});
      });
  co_await write_json_reply(stream, 200, reply);
}

}  // namespace sorvel
