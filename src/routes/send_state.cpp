/*
 * Updates the shared app data after a send: it puts the new entry at the head of the history,
 * writes extracted variables into the active environment, and looks up environments for previews
 * and comparisons. Each change is made inside one state.with_data call, and the data files are
 * written in that same call. The first failed write is returned as save_error and does not undo
 * the change made in memory. After a history write succeeds, the folder flush is left to a timer
 * on the blocking pool, and the replaced file is closed there.
 */
#include "routes/send_state.hpp"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>

#include "model/blank_rows.hpp"
#include "model/history_entry.hpp"
#include "model/text.hpp"
#include "routes/replies.hpp"
#include "storage/file_store.hpp"
#include "storage/record_writes.hpp"

namespace sorvel {

namespace asio = boost::asio;

namespace {

// A later failure never overwrites an earlier one, so save_error names the first write that
// failed.
void keep_first_error(std::optional<std::string>& error, const std::expected<void, std::string>& result) {
  if (!result && !error) error = result.error();
}

// The active environment, made so when there is none.
Environment& ensure_active_environment(AppState& state, AppData& data, std::optional<std::string>& save_error) {
  // An active id that names no environment falls through, so the first environment becomes active
  // and the prefs are stored again.
  if (data.prefs.active_env_id)
    if (Environment* active = find_by_id(data.environments, *data.prefs.active_env_id)) return *active;
  if (data.environments.empty()) data.environments.push_back(new_environment("Local"));
  Environment& first = data.environments.front();
  data.prefs.active_env_id = first.id;
  keep_first_error(save_error, store_workspace(state.paths, data.unwritten, data.prefs));
  return first;
}

// Stored keys are trimmed before the compare, so a row " token " is updated by the name "token".
// The secret flag can be turned on here but never off.
void upsert_variable(Environment& target, const std::string& name, const ExtractedVar& item) {
  auto existing = std::find_if(target.variables.begin(), target.variables.end(),
                               [&](const EnvVar& v) { return trim_white_space(v.key) == name; });
  if (existing != target.variables.end()) {
    existing->value = item.value;
    existing->enabled = true;
    existing->secret = existing->secret || item.secret;
    return;
  }
  // Blank rows are dropped before the push, so the new variable does not land after an empty row.
  std::erase_if(target.variables, [](const EnvVar& v) { return is_blank_row(v); });
  target.variables.push_back(EnvVar{true, name, item.value, item.secret});
}

// The history's rename is made durable on the pool, a moment after the
// send: the file was flushed before it, so until then a crash of the machine
// can only bring back the previous history, whole. A flush at once stood in
// the way of the next send's own file flush; two in a row were most of a
// small send's time on disk.
constexpr std::chrono::milliseconds kHistoryFolderFlushDelay{200};

void flush_history_folder_soon(AppState& state) {
  // exchange returns the earlier flag. If a flush is already queued, it will cover this rename, so
  // no second timer is started.
  if (state.history_folder_flush_queued->exchange(true)) return;
  // The handler captures the timer's shared_ptr, which keeps the timer alive until the wait ends.
  // The error code is ignored, so the folder is flushed in any case.
  auto timer = std::make_shared<asio::steady_timer>(state.blocking, kHistoryFolderFlushDelay);
  timer->async_wait([timer, queued = state.history_folder_flush_queued,
                     dir = state.paths.history_at().parent()](const boost::system::error_code&) {
    // Cleared first: a rename after this point gets a flush of its own.
    queued->store(false);
    flush_folder(dir);
  });
}

// The entry is built before with_data is entered. With no response (a failed send), status,
// duration and size keep their defaults.
HistoryUpdate append_entry(AppState& state, const ApiRequest& request, const ApiResponse* response) {
  HistoryRequest kept = request_for_history(request);
  HistoryEntry entry;
  entry.id = new_uuid_v4();
  entry.timestamp = local_now();
  entry.request = std::move(kept.request);
  append_blank_rows(entry.request);
  entry.cut_body_bytes = kept.cut_body_bytes;
  if (response) {
    entry.status = response->status;
    entry.duration_ms = response->duration_ms;
    entry.size_bytes = response->size_bytes;
  }
  return state.with_data([&](AppData& data) {
    HistoryUpdate update;
    data.history.insert(data.history.begin(), std::move(entry));
    // Newest first: if the history already holds kHistoryLimit entries, the insert makes one too
    // many, and resize drops the oldest entry at the end.
    if (data.history.size() > kHistoryLimit) data.history.resize(kHistoryLimit);
    bound_history_texts(data.history);
    data.history_texts.sync(data.history);
    ReplacedFile previous;
    // FolderFlush::by_caller leaves the folder flush to flush_history_folder_soon, and previous
    // receives the file that was replaced.
    keep_first_error(update.save_error,
                     store_history_texts(state.paths, data, FolderFlush::by_caller, &previous));
    update.history_json = data.history_texts.compact();
    // Only a successful store schedules the flush and hands the replaced file to the pool to be
    // closed.
    if (!update.save_error) {
      flush_history_folder_soon(state);
      if (previous.held())
        asio::post(state.blocking, [held = std::make_shared<ReplacedFile>(std::move(previous))] { held->close(); });
    }
    return update;
  });
}

}  // namespace

HistoryUpdate append_history_entry(AppState& state, const ApiRequest& request,
                                   const std::optional<ApiResponse>& response) {
  // A nullopt response records the entry without figures.
  return append_entry(state, request, response ? &*response : nullptr);
}

HistoryUpdate append_history_entry(AppState& state, const ApiRequest& request, const ApiResponse& response) {
  return append_entry(state, request, &response);
}

std::optional<Environment> active_environment(AppState& state) {
  return state.with_data([&](AppData& data) -> std::optional<Environment> {
    if (!data.prefs.active_env_id) return std::nullopt;
    if (Environment* found = find_by_id(data.environments, *data.prefs.active_env_id)) return *found;
    return std::nullopt;
  });
}

AppliedVars apply_extracted_vars(AppState& state, const std::vector<ExtractedVar>& vars) {
  return state.with_data([&](AppData& data) {
    AppliedVars applied;
    Environment& target = ensure_active_environment(state, data, applied.save_error);
    // Names are trimmed, and an all-white-space name is skipped. If the same name appears twice,
    // the second updates the row the first one made, so the last value wins.
    for (const ExtractedVar& item : vars) {
      std::string name(trim_white_space(item.variable));
      if (name.empty()) continue;
      upsert_variable(target, name, item);
      append_blank_variable(target);
      applied.previews.push_back(make_var_preview(std::move(name), item.value, item.secret));
    }
    // The environment is stored once, after all the variables. The blank row added next is not
    // part of what was stored.
    keep_first_error(applied.save_error, store_environment(state.paths, data.unwritten, target));
    append_blank_variable(target);
    applied.active_env_id = target.id;
    applied.environments = data.environments;
    return applied;
  });
}

NamedEnvironment environment_for_request(AppState& state, const std::optional<Uuid>& env_id) {
  // An id that is missing, or that names no environment, both give "No Environment" with no
  // variables to resolve against.
  if (!env_id) return NamedEnvironment{"No Environment", std::nullopt};
  return state.with_data([&](AppData& data) {
    if (Environment* found = find_by_id(data.environments, *env_id))
      return NamedEnvironment{found->name, *found};
    return NamedEnvironment{"No Environment", std::nullopt};
  });
}

}  // namespace sorvel
