// The collection and request edit routes.
#include <algorithm>

#include "model/blank_rows.hpp"
#include "model/text.hpp"
#include "rpc/collection_edit.hpp"
#include "rpc/edit_routes.hpp"
#include "rpc/edit_support.hpp"
#include "rpc/rpc_records.hpp"
#include "storage/file_store.hpp"

namespace sorvel {

namespace asio = boost::asio;

namespace {

// Linear search by id. The pointer is into the vector, so a later push_back or erase may leave it
// dangling; callers look up only after their own insertions.
Collection* find_collection(std::vector<Collection>& collections, const Uuid& id) {
  auto it = std::find_if(collections.begin(), collections.end(), [&](const Collection& c) { return c.id == id; });
  return it == collections.end() ? nullptr : &*it;
}

// `head` (the keys that come first) followed by "collections".
Json with_collections(const AppData& data, Json head = Json::object()) {
  // With ordered JSON, the keys of head keep their place before "collections", and keys set
  // afterwards, such as "collection_id" or "save_error", come after it.
  head["collections"] = collections_to_json(data.collections);
  return head;
}

}  // namespace

asio::awaitable<void> handle_collection_create(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                               RpcStream& stream) {
  auto body = create_collection_rpc_from_json_bytes(head.body);
  if (!body) {
    co_await write_error_reply(stream, 400, "Invalid JSON");
    co_return;
  }
  // Trimmed before the check, so a name of only spaces is rejected with 400 and the lock is never
  // taken.
  std::string name(trim_white_space(body->name));
  if (name.empty()) {
    co_await write_error_reply(stream, 400, "Tên trống");
    co_return;
  }
  // The change and the reply's list are made under one hold of the data lock, so the list sent
  // back is the one that includes this change.
  Json reply = state->with_data([&](AppData& data) {
    Collection collection = new_collection(name);
    SaveErrors errors;
    // A failed file write is only recorded: the collection stays in memory and the reply carries
    // "save_error".
    errors.note(save_collection(state->paths.collections_dir, collection));
    // The id is read before the collection is moved into the list.
    const Uuid id = collection.id;
    data.collections.push_back(std::move(collection));
    Json out = with_collections(data);
    out["collection_id"] = to_string(id);
    errors.put(out);
    return out;
  });
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_collection_rename(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                               RpcStream& stream) {
  auto body = rename_collection_rpc_from_json_bytes(head.body);
  if (!body) {
    co_await write_error_reply(stream, 400, "Invalid JSON");
    co_return;
  }
  std::string name(trim_white_space(body->name));
  if (name.empty()) {
    co_await write_error_reply(stream, 400, "Tên trống");
    co_return;
  }
  Json reply = state->with_data([&](AppData& data) {
    SaveErrors errors;
    // An unknown id changes nothing and still replies ok with the current list.
    if (Collection* collection = find_collection(data.collections, body->id)) {
      collection->name = name;
      errors.note(save_collection(state->paths.collections_dir, *collection));
    }
    Json out = Json::object();
    out["ok"] = true;
    out = with_collections(data, std::move(out));
    errors.put(out);
    return out;
  });
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_collection_delete(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                               RpcStream& stream) {
  auto body = id_rpc_from_json_bytes(head.body);
  if (!body) {
    co_await write_error_reply(stream, 400, "Invalid JSON");
    co_return;
  }
  Json reply = state->with_data([&](AppData& data) {
    SaveErrors errors;
    auto found = std::find_if(data.collections.begin(), data.collections.end(),
                              [&](const Collection& c) { return c.id == body->id; });
    if (found != data.collections.end()) {
      // Moved out before erase, because erase invalidates found and the file delete still needs
      // the record.
      Collection removed = std::move(*found);
      data.collections.erase(found);
      errors.note(delete_collection_file(state->paths.collections_dir, removed));
    }
    Json out = with_collections(data);
    errors.put(out);
    return out;
  });
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_collection_duplicate(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                  RpcStream& stream) {
  auto body = id_rpc_from_json_bytes(head.body);
  if (!body) {
    co_await write_error_reply(stream, 400, "Invalid JSON");
    co_return;
  }
  Json reply = state->with_data([&](AppData& data) {
    SaveErrors errors;
    std::optional<Uuid> copy_id;
    if (const Collection* original = find_collection(data.collections, body->id)) {
      // The copy gets a new collection id and new ids for every request, and drops the file stem,
      // so it shares no identity with the original; "Api" becomes "Api Copy".
      Collection copy = *original;
      copy.id = new_uuid_v4();
      copy.name = original->name + " Copy";
      copy.file_stem.reset();
      for (ApiRequest& request : copy.requests) {
        request.id = new_uuid_v4();
        // Each copied request gets append_blank_rows, the same step a saved request gets below.
        append_blank_rows(request);
      }
      errors.note(save_collection(state->paths.collections_dir, copy));
      copy_id = copy.id;
      data.collections.push_back(std::move(copy));
    }
    Json out = Json::object();
    out["ok"] = true;
    out = with_collections(data, std::move(out));
    // "collection_id" is null when the original was not found, and then nothing was written.
    out["collection_id"] = optional_id_json(copy_id);
    errors.put(out);
    return out;
  });
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_collection_save_request(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                     RpcStream& stream) {
  auto body = save_request_rpc_from_json_bytes(head.body);
  if (!body) {
    co_await write_error_reply(stream, 400, "Invalid JSON");
    co_return;
  }
  Json reply = state->with_data([&](AppData& data) {
    SaveErrors errors;
    Uuid target_id;
    // Either an existing collection by id, or a new one named by new_collection_name_for_save that
    // is written and added first.
    if (body->collection_id) {
      target_id = *body->collection_id;
    } else {
      Collection made = new_collection(new_collection_name_for_save(body->new_collection_name));
      errors.note(save_collection(state->paths.collections_dir, made));
      target_id = made.id;
      data.collections.push_back(std::move(made));
    }
    // Looked up after the push_back above, so the pointer is not invalidated by it. An id that
    // names no collection replies ok false, and nothing is changed in that case.
    Collection* target = find_collection(data.collections, target_id);
    if (!target) {
      // Saving into a collection that is gone would look saved and keep nothing.
      Json out = Json::object();
      out["ok"] = false;
      out["error"] = "Không tìm thấy Collection";
      return out;
    }
    // The stored request is request_without_blank_rows of the sent one followed by
    // append_blank_rows, the same two steps whatever rows the page sent.
    ApiRequest stored = request_without_blank_rows(body->request);
    append_blank_rows(stored);
    // A request with the same id is replaced where it stands; otherwise the request is appended at
    // the end.
    auto same = std::find_if(target->requests.begin(), target->requests.end(),
                             [&](const ApiRequest& r) { return r.id == stored.id; });
    if (same != target->requests.end()) {
      *same = std::move(stored);
    } else {
      target->requests.push_back(std::move(stored));
    }
    // The whole target collection is written again, in both cases.
    errors.note(save_collection(state->paths.collections_dir, *target));
    Json out = with_collections(data);
    out["collection_id"] = to_string(target_id);
    errors.put(out);
    return out;
  });
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_collection_delete_request(const std::shared_ptr<AppState>& state,
                                                       const RequestHead& head, RpcStream& stream) {
  auto body = delete_col_req_rpc_from_json_bytes(head.body);
  if (!body) {
    co_await write_error_reply(stream, 400, "Invalid JSON");
    co_return;
  }
  Json reply = state->with_data([&](AppData& data) {
    SaveErrors errors;
    if (Collection* collection = find_collection(data.collections, body->collection_id)) {
      // The collection is written whether or not a request with that id was in it.
      remove_request_by_id(collection->requests, body->request_id);
      errors.note(save_collection(state->paths.collections_dir, *collection));
    }
    Json out = with_collections(data);
    errors.put(out);
    return out;
  });
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_collection_rename_request(const std::shared_ptr<AppState>& state,
                                                       const RequestHead& head, RpcStream& stream) {
  auto body = rename_col_req_rpc_from_json_bytes(head.body);
  if (!body) {
    co_await write_error_reply(stream, 400, "Invalid JSON");
    co_return;
  }
  // The request name is trimmed and must not be empty; the new name is stored trimmed.
  std::string name(trim_white_space(body->new_name));
  if (name.empty()) {
    co_await write_error_reply(stream, 400, "Tên request trống");
    co_return;
  }
  Json reply = state->with_data([&](AppData& data) {
    SaveErrors errors;
    if (Collection* collection = find_collection(data.collections, body->collection_id)) {
      auto request = std::find_if(collection->requests.begin(), collection->requests.end(),
                                  [&](const ApiRequest& r) { return r.id == body->request_id; });
      // Written only when both the collection and the request exist; otherwise the reply is still
      // ok with the unchanged list.
      if (request != collection->requests.end()) {
        request->name = name;
        errors.note(save_collection(state->paths.collections_dir, *collection));
      }
    }
    Json out = Json::object();
    out["ok"] = true;
    out = with_collections(data, std::move(out));
    errors.put(out);
    return out;
  });
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_collection_duplicate_request(const std::shared_ptr<AppState>& state,
                                                          const RequestHead& head, RpcStream& stream) {
  auto body = delete_col_req_rpc_from_json_bytes(head.body);
  if (!body) {
    co_await write_error_reply(stream, 400, "Invalid JSON");
    co_return;
  }
  Json reply = state->with_data([&](AppData& data) {
    SaveErrors errors;
    std::optional<ApiRequest> made;
    if (Collection* collection = find_collection(data.collections, body->collection_id)) {
      auto& requests = collection->requests;
      auto original = std::find_if(requests.begin(), requests.end(),
                                   [&](const ApiRequest& r) { return r.id == body->request_id; });
      if (original != requests.end()) {
        // The copy, with a new id and the name plus " Copy", goes right after the original; made
        // keeps its own copy for the reply because the other one is moved into the list.
        ApiRequest copy = *original;
        copy.id = new_uuid_v4();
        copy.name = original->name + " Copy";
        append_blank_rows(copy);
        made = copy;
        requests.insert(original + 1, std::move(copy));
        errors.note(save_collection(state->paths.collections_dir, *collection));
      }
    }
    Json out = Json::object();
    // Unlike the other request routes, ok is false here when the collection or the request was not
    // found, and "request" is then null.
    out["ok"] = made.has_value();
    out["collections"] = collections_to_json(data.collections);
    out["request"] = made ? api_request_to_json_value(*made) : Json(nullptr);
    // Echoes the id the page sent, whether it was found or not.
    out["collection_id"] = to_string(body->collection_id);
    errors.put(out);
    return out;
  });
  co_await write_json_reply(stream, 200, reply);
}

}  // namespace sorvel
