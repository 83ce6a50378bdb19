// The snapshot, environment, history and workspace routes.
#include <algorithm>

#include "model/blank_rows.hpp"
#include "rpc/collection_edit.hpp"
#include "rpc/edit_routes.hpp"
#include "rpc/edit_support.hpp"
#include "rpc/replies.hpp"
#include "rpc/rpc_records.hpp"
#include "rpc/send_state.hpp"
#include "storage/file_store.hpp"

namespace sorvel {

namespace asio = boost::asio;

asio::awaitable<void> handle_bootstrap(const std::shared_ptr<AppState>& state, const RequestHead&,
                                       RpcStream& stream) {
  // The lambda returns the snapshot by value, so it leaves with_data as a finished copy; the
  // request head is not read.
  BootstrapSnapshot snapshot =
      state->with_data([&](AppData& data) { return make_bootstrap_snapshot(data, state->paths); });
  co_await write_bootstrap_reply(stream, 200, snapshot);
}

asio::awaitable<void> handle_env_save(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                      RpcStream& stream) {
  auto body = environment_from_json_bytes(head.body);
  if (!body) {
    co_await write_error_reply(stream, 400, "Invalid JSON");
    co_return;
  }
  Json reply = state->with_data([&](AppData& data) {
    // The incoming file_stem is discarded. An environment with a known id keeps the stem of its
    // stored copy, so the save targets that file. A new id gets none.
    Environment environment = std::move(*body);
    auto same = std::find_if(data.environments.begin(), data.environments.end(),
                             [&](const Environment& e) { return e.id == environment.id; });
    environment.file_stem = same != data.environments.end() ? same->file_stem : std::nullopt;
    SaveErrors errors;
    // Saving happens before the blank row is added, so the file holds only the real variables
    // while the in-memory copy gets the trailing editing row. A failed save is reported, but
    // memory is still updated.
    errors.note(save_environment(state->paths.environments_dir, environment));
    append_blank_variable(environment);
    // A matching id is replaced in place, keeping list order; an unknown id is appended at the
    // end.
    if (same != data.environments.end()) {
      *same = std::move(environment);
    } else {
      data.environments.push_back(std::move(environment));
    }
    Json out = Json::object();
    out["environments"] = environments_to_json(data.environments);
    errors.put(out);
    return out;
  });
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_env_delete(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                        RpcStream& stream) {
  auto body = id_rpc_from_json_bytes(head.body);
  if (!body) {
    co_await write_error_reply(stream, 400, "Invalid JSON");
    co_return;
  }
  Json reply = state->with_data([&](AppData& data) {
    SaveErrors errors;
    auto found = std::find_if(data.environments.begin(), data.environments.end(),
                              [&](const Environment& e) { return e.id == body->id; });
    if (found != data.environments.end()) {
      // The environment is moved out before the erase so its data is still available when its file
      // is deleted.
      Environment removed = std::move(*found);
      data.environments.erase(found);
      errors.note(delete_environment_file(state->paths.environments_dir, removed));
    }
    // The active id is checked even when no environment matched. When the active one is deleted,
    // the first remaining becomes active, or none when the list is empty. For example, deleting A
    // from [A, B] with A active makes B active. The workspace is saved only in this case.
    if (data.prefs.active_env_id == body->id) {
      data.prefs.active_env_id =
          data.environments.empty() ? std::nullopt : std::optional<Uuid>(data.environments.front().id);
      errors.note(save_workspace(state->paths, data.prefs));
    }
    Json out = Json::object();
    out["environments"] = environments_to_json(data.environments);
    out["active_env_id"] = optional_id_json(data.prefs.active_env_id);
    errors.put(out);
    return out;
  });
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_env_select(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                        RpcStream& stream) {
  auto body = set_active_env_rpc_from_json_bytes(head.body);
  if (!body) {
    co_await write_error_reply(stream, 400, "Invalid JSON");
    co_return;
  }
  Json reply = state->with_data([&](AppData& data) {
    // The id is stored as sent, without checking it against the environment list, and then the
    // workspace is saved.
    data.prefs.active_env_id = body->env_id;
    SaveErrors errors;
    errors.note(save_workspace(state->paths, data.prefs));
    Json out = Json::object();
    out["active_env_id"] = optional_id_json(data.prefs.active_env_id);
    errors.put(out);
    return out;
  });
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_env_upsert_var(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                            RpcStream& stream) {
  auto body = upsert_env_var_rpc_from_json_bytes(head.body);
  if (!body) {
    co_await write_error_reply(stream, 400, "Invalid JSON");
    co_return;
  }
  // A single key, value and secret flag go through the same path as variables captured by a send,
  // so the reply carries environments, the active id and previews in the same shape.
  AppliedVars applied = apply_extracted_vars(*state, {ExtractedVar{body->key, body->value, body->secret}});
  Json reply = Json::object();
  reply["ok"] = true;
  reply["environments"] = environments_to_json(applied.environments);
  reply["active_env_id"] = to_string(applied.active_env_id);
  reply["extracted_vars"] = var_previews_to_json(applied.previews);
  SaveErrors errors;
  errors.note(applied.save_error);
  errors.put(reply);
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_history_clear(const std::shared_ptr<AppState>& state, const RequestHead&,
                                           RpcStream& stream) {
  Json reply = state->with_data([&](AppData& data) {
    // Memory is cleared before the save, so a failed save still leaves an empty history and the
    // reply always sends an empty array.
    data.history.clear();
    SaveErrors errors;
    errors.note(save_history(state->paths.history_file, data.history));
    Json out = Json::object();
    out["history"] = Json::array();
    errors.put(out);
    return out;
  });
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_history_delete(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                            RpcStream& stream) {
  auto body = id_rpc_from_json_bytes(head.body);
  if (!body) {
    co_await write_error_reply(stream, 400, "Invalid JSON");
    co_return;
  }
  Json reply = state->with_data([&](AppData& data) {
    // The list is changed in memory and then written whole; the reply shows the list as it is
    // after removal.
    remove_history_entry(data.history, body->id);
    SaveErrors errors;
    errors.note(save_history(state->paths.history_file, data.history));
    Json out = Json::object();
    out["history"] = history_to_json(data.history);
    errors.put(out);
    return out;
  });
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_workspace_save(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                            RpcStream& stream) {
  auto body = save_workspace_rpc_from_json_bytes(head.body);
  Json reply = Json::object();
  // Unlike the other handlers here, an invalid body gets a JSON reply with ok false and status
  // 400.
  if (!body) {
    reply["ok"] = false;
    reply["error"] = "Invalid JSON";
    co_await write_json_reply(stream, 400, reply);
    co_return;
  }
  // The tabs are replaced in memory even when writing fails. In that case the reply stays 200 with
  // ok false and the error text.
  std::expected<void, std::string> saved = state->with_data([&](AppData& data) {
    data.prefs.open_tabs = std::move(body->open_tabs);
    data.prefs.active_tab_idx = body->active_tab_idx;
    return save_workspace(state->paths, data.prefs);
  });
  reply["ok"] = saved.has_value();
  if (!saved) reply["error"] = saved.error();
  co_await write_json_reply(stream, 200, reply);
}

}  // namespace sorvel
