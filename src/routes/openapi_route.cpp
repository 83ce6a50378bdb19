/*
 * Imports an OpenAPI or Swagger document from a picked file, a URL or pasted content.
 * fetch_and_import_openapi turns it into a collection and possibly an environment. store_import
 * then writes them and adds them to the app data under one hold of the data lock. If the
 * collection's file cannot be written, the import fails with nothing changed. The environment and
 * workspace writes cannot fail the import; their errors are gathered in SaveErrors and added to
 * the reply. The reply carries snapshots of the collections and environments taken under that same
 * lock.
 */
#include "routes/openapi_route.hpp"

#include <optional>
#include <utility>

#include "model/blank_rows.hpp"
#include "model/json_write.hpp"
#include "openapi/fetch_openapi.hpp"
#include "openapi/import_openapi.hpp"
#include "routes/dialog_tasks.hpp"
#include "routes/edit_support.hpp"
#include "routes/rpc_records.hpp"
#include "routes/text_conversions.hpp"
#include "storage/file_store.hpp"

namespace sorvel {

namespace asio = boost::asio;

namespace {

// The outcome of store_import, together with the lists and active id read while the lock was held.
struct StoredImport {
  std::optional<std::string> failure;  // the collection file was not written
  Json collections;
  Json environments;
  std::optional<Uuid> active_env_id;
  // Gathers failed environment and workspace writes; the handler puts them into the reply.
  SaveErrors save_errors;
};

// Saves and inserts under the data lock; memory changes only once the
// collection file is in place.
StoredImport store_import(AppState& state, OpenApiImport imported) {
  return state.with_data([&](AppData& data) {
    StoredImport stored;
    Collection collection = std::move(imported.collection);
    // A failed collection save returns before anything is added to memory.
    if (auto saved = save_collection(state.paths.collections_at(), collection); !saved) {
      stored.failure = saved.error();
      return stored;
    }
    data.collections.push_back(std::move(collection));
    if (imported.environment) {
      // Held like any environment: one whose file cannot be written yet is
      // kept, written later and told as not written, as the collection's
      // {{base_url}} needs it.
      Environment environment = std::move(*imported.environment);
      stored.save_errors.note(store_environment(state.paths, data.unwritten, environment));
      // The blank variable is added after the environment is stored, so only the in-memory copy
      // carries it.
      append_blank_variable(environment);
      data.prefs.active_env_id = environment.id;
      data.environments.push_back(std::move(environment));
      // The workspace is written after the active environment changes, so the saved choice matches
      // memory.
      stored.save_errors.note(store_workspace(state.paths, data.unwritten, data.prefs));
    }
    stored.collections = collections_to_json(data.collections);
    stored.environments = environments_to_json(data.environments);
    stored.active_env_id = data.prefs.active_env_id;
    return stored;
  });
}

// Builds the same ok/error shape as the other routes' failures, always with status 200.
asio::awaitable<void> reply_failure(RpcStream& stream, std::string message) {
  Json reply = Json::object();
  reply["ok"] = false;
  reply["error"] = json_text(message);
  co_await write_json_reply(stream, 200, reply);
}

}  // namespace

asio::awaitable<void> handle_import_openapi(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                            RpcStream& stream) {
  auto body = import_open_api_rpc_from_json_bytes(head.body);
  if (!body) co_return co_await write_invalid_json_reply(stream);
  // The file is filled in only from the dialog below. The URL goes through openapi_url_to_fetch,
  // and missing content becomes empty text.
  OpenApiSource source{std::nullopt, openapi_url_to_fetch(body->url), body->content.value_or(std::string()),
                       body->use_env_var};
  if (body->pick_file) {
    source.file = co_await run_dialog_task(state, pick_openapi_file);
    // A dismissed dialog answers cancelled and imports nothing.
    if (!source.file) {
      Json reply = Json::object();
      reply["cancelled"] = true;
      co_await write_json_reply(stream, 200, reply);
      co_return;
    }
  }
  auto imported = co_await fetch_and_import_openapi(state->client, state->blocking, std::move(source));
  if (!imported) {
    co_await reply_failure(stream, imported.error());
    co_return;
  }
  // Id, name, count and note are taken before the import is moved into store_import.
  Uuid collection_id = imported->collection.id;
  std::string name = imported->collection.name;
  std::size_t count = imported->collection.requests.size();
  std::string note = openapi_import_message(*imported);

  StoredImport stored = store_import(*state, std::move(*imported));
  if (stored.failure) {
    co_await reply_failure(stream, *stored.failure);
    co_return;
  }
  Json reply = Json::object();
  reply["ok"] = true;
  reply["collections"] = std::move(stored.collections);
  reply["environments"] = std::move(stored.environments);
  reply["active_env_id"] = optional_id_json(stored.active_env_id);
  reply["collection_id"] = to_string(collection_id);
  reply["name"] = json_text(name);
  // The request count is sent as an unsigned 64-bit JSON number.
  reply["count"] = static_cast<std::uint64_t>(count);
  if (!note.empty()) reply["message"] = json_text(note);
  // Failed environment or workspace writes are reported in the reply, next to the successful
  // import.
  stored.save_errors.put(reply, *state);
  co_await write_json_reply(stream, 200, reply);
}

}  // namespace sorvel
