// Pieces shared by the routes that edit the data: lookups by id, the locked
// edit that records failed data-file writes, and the reply values of the lists.
// Held records are written through storage/record_writes.hpp, which keeps
// those it could not write for a later try.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/json_write.hpp"
#include "model/uuid.hpp"
#include "routes/unwritten_reply.hpp"
#include "server/app_state.hpp"
#include "server/reply.hpp"
#include "storage/file_store.hpp"
#include "storage/record_writes.hpp"

namespace sorvel {

using Json = nlohmann::ordered_json;

inline Json optional_id_json(const std::optional<Uuid>& id) { return id ? Json(to_string(*id)) : Json(nullptr); }

// A copy of the first item with this id, for work done after the lock is released.
template <class T>
std::optional<T> copy_by_id(std::vector<T>& items, const Uuid& id) {
  const T* found = find_by_id(items, id);
  return found ? std::optional<T>(*found) : std::nullopt;
}

// Takes the first item with this id out of `items`, keeping the order of the rest.
template <class T>
std::optional<T> take_by_id(std::vector<T>& items, const Uuid& id) {
  auto it = std::find_if(items.begin(), items.end(), [&](const T& item) { return item.id == id; });
  if (it == items.end()) return std::nullopt;
  T taken = std::move(*it);
  items.erase(it);
  return taken;
}

// The first failed data-file write of one route call. A route that wrote
// files adds it to its reply as "save_error", so that a change kept only in
// memory is never reported as saved, with the whole not-written set as
// "unwritten" before it.
class SaveErrors {
 public:
  void note(const std::expected<void, std::string>& result) {
    if (!result && !first_) first_ = result.error();
  }
  void note(const std::optional<std::string>& error) {
    if (error && !first_) first_ = *error;
  }
  bool failed() const { return first_.has_value(); }
  // Appends "unwritten" and "save_error" (last key) when a write failed.
  // Under the data lock:
  void put(Json& reply, const AppData& data) const {
    if (first_) put(reply, data.unwritten.summary());
  }
  // After it (takes the lock only when a write failed):
  void put(Json& reply, AppState& state) const {
    if (first_) put(reply, unwritten_summary(state));
  }

 private:
  void put(Json& reply, const UnwrittenSummary& unwritten) const {
    reply["unwritten"] = unwritten_json(unwritten);
    reply["save_error"] = *first_;
  }

  std::optional<std::string> first_;
};

// Runs edit(data, errors) under the data lock; edit makes its change, writes
// the files it changed (noting failures in `errors`) and builds the reply,
// which gets "save_error" appended when a write failed.
template <class Edit>
Json edit_data(AppState& state, Edit&& edit) {
  return state.with_data([&](AppData& data) {
    SaveErrors errors;
    Json reply = edit(data, errors);
    errors.put(reply, data);
    return reply;
  });
}

// An edit_data of one collection: when collection `id` exists, change(collection)
// edits it and says whether it changed, and a changed one is written. The reply
// is reply(data), after the change, plus "save_error".
template <class Change, class Reply>
Json edit_collection(AppState& state, const Uuid& id, Change&& change, Reply&& reply) {
  return edit_data(state, [&](AppData& data, SaveErrors& errors) {
    Collection* collection = find_by_id(data.collections, id);
    if (collection && change(*collection)) {
      errors.note(store_collection(state.paths, data.unwritten, *collection));
    }
    return reply(static_cast<const AppData&>(data));
  });
}

// Writes a new collection and adds it last, in memory even when the write
// failed (noted in `errors`); its id.
Uuid add_collection(AppState& state, AppData& data, Collection collection, SaveErrors& errors);

// The keys of `head`, then "collections" (the whole list), then the keys of `tail`.
Json collections_reply(const AppData& data, Json head = Json::object(), const Json& tail = Json::object());

// {"ok":true,"collections":[...]}.
Json ok_collections_reply(const AppData& data);

// {"ok":false,"error":error}.
Json failure_reply(Json error);

}  // namespace sorvel
