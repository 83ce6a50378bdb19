// The snapshot, environment, history and workspace routes.
#include <algorithm>

#include "model/blank_rows.hpp"
#include "model/environment_merge.hpp"
#include "routes/collection_edit.hpp"
#include "routes/edit_routes.hpp"
#include "routes/edit_support.hpp"
#include "routes/replies.hpp"
#include "routes/rpc_records.hpp"
#include "routes/send_state.hpp"
#include "storage/file_store.hpp"
#include "updater/check.hpp"

namespace sorvel {

namespace asio = boost::asio;

namespace {

// The two messages the environment save answers with at status 400: a base copy that carries
// another environment's id, and a base whose environment no longer exists.
constexpr std::string_view kEnvBaseOfAnotherMessage = "Bản gốc (base) của lần lưu là của Environment khác";
constexpr std::string_view kEnvNotFoundMessage = "Không tìm thấy Environment";

}  // namespace

// The snapshot is built under the data lock. The update host is added after the lock is released,
// and the reply is written outside it.
asio::awaitable<void> handle_bootstrap(const std::shared_ptr<AppState>& state, const RequestHead&,
                                       RpcStream& stream) {
  BootstrapSnapshot snapshot =
      state->with_data([&](AppData& data) { return make_bootstrap_snapshot(data, state->paths); });
  snapshot.update_host = manifest_host();
  co_await write_bootstrap_reply(stream, 200, snapshot);
}

// Saves one environment and answers with the whole list. A save without a base replaces or appends
// the environment as sent. A save with a base is merged against that base, and fails with the
// not-found message when its environment was deleted meanwhile.
asio::awaitable<void> handle_env_save(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                      RpcStream& stream) {
  auto body = save_environment_rpc_from_json_bytes(head.body);
  if (!body) co_return co_await write_invalid_json_reply(stream);
  // Edits measured against another environment's copy would drop what this
  // one holds; a base of one that is gone was deleted meanwhile, and is not
  // brought back.
  if (body->base && body->base->id != body->id)
    co_return co_await write_error_reply(stream, 400, kEnvBaseOfAnotherMessage);
  std::optional<Json> reply = state->with_data([&](AppData& data) -> std::optional<Json> {
    SaveErrors errors;
    Environment environment{body->id, std::move(body->name), std::move(body->variables), std::nullopt};
    Environment* same = find_by_id(data.environments, environment.id);
    // Returning none here becomes the 400 not-found reply below; nothing is changed or written in
    // that case.
    if (body->base && !same) return std::nullopt;
    // With the copy its edits were made on, the save changes only what was edited since:
    // what a send captured meanwhile stays.
    if (same && body->base) environment = merge_environment_edit(*body->base, environment, *same);
    // Keeping the stored file stem makes the write replace the environment's existing file, while
    // a new environment starts without one.
    environment.file_stem = same ? same->file_stem : std::nullopt;
    // The file is written before the blank row is appended, so the trailing blank row exists in
    // memory only.
    errors.note(store_environment(state->paths, data.unwritten, environment));
    append_blank_variable(environment);
    if (same) {
      *same = std::move(environment);
    } else {
      data.environments.push_back(std::move(environment));
    }
    // errors.put adds any failed write to this reply while the data is still under the lock.
    Json out = Json{{"environments", environments_to_json(data.environments)}};
    errors.put(out, data);
    return out;
  });
  if (!reply) co_return co_await write_error_reply(stream, 400, kEnvNotFoundMessage);
  co_await write_json_reply(stream, 200, *reply);
}

asio::awaitable<void> handle_env_delete(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                        RpcStream& stream) {
  auto body = id_rpc_from_json_bytes(head.body);
  if (!body) co_return co_await write_invalid_json_reply(stream);
  Json reply = edit_data(*state, [&](AppData& data, SaveErrors& errors) {
    // An unknown id removes nothing and deletes no file, yet the reply still carries the current
    // list.
    if (std::optional<Environment> removed = take_by_id(data.environments, body->id)) {
      errors.note(remove_environment_file(state->paths, data.unwritten, *removed));
    }
    // Deleting the active environment makes the first remaining one active, or none when the list
    // is now empty; only then is the workspace file written. For example, deleting the active A
    // from [A, B, C] makes B active.
    if (data.prefs.active_env_id == body->id) {
      data.prefs.active_env_id =
          data.environments.empty() ? std::nullopt : std::optional<Uuid>(data.environments.front().id);
      errors.note(store_workspace(state->paths, data.unwritten, data.prefs));
    }
    return Json{{"environments", environments_to_json(data.environments)},
                {"active_env_id", optional_id_json(data.prefs.active_env_id)}};
  });
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_env_select(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                        RpcStream& stream) {
  auto body = set_active_env_rpc_from_json_bytes(head.body);
  if (!body) co_return co_await write_invalid_json_reply(stream);
  Json reply = edit_data(*state, [&](AppData& data, SaveErrors& errors) {
    // The id is stored as sent, without being looked up; active_environment then yields none when
    // it names nothing.
    data.prefs.active_env_id = body->env_id;
    errors.note(store_workspace(state->paths, data.unwritten, data.prefs));
    return Json{{"active_env_id", optional_id_json(data.prefs.active_env_id)}};
  });
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_env_upsert_var(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                            RpcStream& stream) {
  auto body = upsert_env_var_rpc_from_json_bytes(head.body);
  if (!body) co_return co_await write_invalid_json_reply(stream);
  // One value takes the same path as a send's extractors. Its name is matched trimmed, and a match
  // is enabled and overwritten. With no active environment, one is picked or a "Local" one is
  // made. A blank key yields no preview.
  AppliedVars applied = apply_extracted_vars(*state, {ExtractedVar{body->key, body->value, body->secret}});
  Json reply = Json::object();
  reply["ok"] = true;
  reply["environments"] = environments_to_json(applied.environments);
  reply["active_env_id"] = to_string(applied.active_env_id);
  reply["extracted_vars"] = var_previews_to_json(applied.previews);
  SaveErrors errors;
  errors.note(applied.save_error);
  // The reply is filled after apply_extracted_vars has released the data lock, so errors.put is
  // given the state, as no data lock is held here.
  errors.put(reply, *state);
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_history_clear(const std::shared_ptr<AppState>& state, const RequestHead&,
                                           RpcStream& stream) {
  Json reply = edit_data(*state, [&](AppData& data, SaveErrors& errors) {
    // The file is rewritten even when the history was already empty.
    data.history.clear();
    errors.note(store_history(state->paths, data));
    return Json{{"history", Json::array()}};
  });
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_history_delete(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                            RpcStream& stream) {
  auto body = id_rpc_from_json_bytes(head.body);
  if (!body) co_return co_await write_invalid_json_reply(stream);
  Json reply = edit_data(*state, [&](AppData& data, SaveErrors& errors) {
    // An id that matches no entry leaves the list unchanged, but history.json is still written and
    // the full list is returned.
    remove_history_entry(data.history, body->id);
    errors.note(store_history(state->paths, data));
    return Json{{"history", history_to_json(data.history)}};
  });
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_workspace_save(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                            RpcStream& stream) {
  auto body = save_workspace_rpc_from_json_bytes(head.body);
  Json reply = Json::object();
  // A body that fails to parse gets a reply of its own shape (ok false with an error text) at
  // status 400, and nothing is changed.
  if (!body) {
    reply["ok"] = false;
    reply["error"] = "Invalid JSON";
    co_await write_json_reply(stream, 400, reply);
    co_return;
  }
  // The tabs are taken either way: a write that fails is kept and made again
  // by the backend, and said as every route says it.
  state->with_data([&](AppData& data) {
    data.prefs.open_tabs = std::move(body->open_tabs);
    data.prefs.active_tab_idx = body->active_tab_idx;
    SaveErrors errors;
    errors.note(store_workspace(state->paths, data.unwritten, data.prefs));
    // The reply is set inside the lock, so the saved tabs and the reported write errors belong to
    // the same moment.
    reply["ok"] = true;
    errors.put(reply, data);
  });
  co_await write_json_reply(stream, 200, reply);
}

}  // namespace sorvel
