/*
 * Builds the reply values and adds new collections for the edit routes. add_collection writes the
 * file first and then appends the collection in memory either way. collections_reply and
 * ok_collections_reply give head keys, then the full list, then tail keys.
 */
#include "routes/edit_support.hpp"

namespace sorvel {

Uuid add_collection(AppState& state, AppData& data, Collection collection, SaveErrors& errors) {
  // The file is written before the push_back. A failed write is only noted, so the collection is
  // still kept in memory and the call still returns its id.
  errors.note(store_collection(state.paths, data.unwritten, collection));
  const Uuid id = collection.id;
  data.collections.push_back(std::move(collection));
  return id;
}

Json collections_reply(const AppData& data, Json head, const Json& tail) {
  head["collections"] = collections_to_json(data.collections);
  // A tail key already in head gets its value replaced in place. Because this is ordered_json, the
  // key keeps its first position.
  for (const auto& [key, value] : tail.items()) head[key] = value;
  return head;
}

Json ok_collections_reply(const AppData& data) {
  Json head = Json::object();
  head["ok"] = true;
  // Head holds only "ok", so the reply reads {"ok":true,"collections":[...]}.
  return collections_reply(data, std::move(head));
}

Json failure_reply(Json error) {
  Json reply = Json::object();
  reply["ok"] = false;
  reply["error"] = std::move(error);
  return reply;
}

}  // namespace sorvel
