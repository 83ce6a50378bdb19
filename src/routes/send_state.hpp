// The history and environment steps that sends and several routes share.
// Each takes the data lock for its whole run (file writes included) and
// never across an await.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "env/extractors.hpp"
#include "http_client/response.hpp"
#include "model/records.hpp"
#include "server/app_state.hpp"
#include "routes/reply_records.hpp"

namespace sorvel {

// The history keeps the newest entries only.
inline constexpr std::size_t kHistoryLimit = 100;

struct HistoryUpdate {
  // The whole list after the insertion, as the compact JSON array the replies carry.
  std::shared_ptr<const std::string> history_json;
  std::optional<std::string> save_error;  // the saver's message when history.json was not written
};

// Puts a new entry (new id, local time now, the request without blank rows
// and with its body text bounded (model/history_entry.hpp), status/duration/
// size of the response when there is one) at the front, keeps the newest 100
// and writes history.json (its folder is flushed on the blocking pool a
// moment later, and the file it replaced is freed there). In memory the
// entry's request has its trailing blank rows. Only the new entry is
// serialised (model/history_texts.hpp).
HistoryUpdate append_history_entry(AppState& state, const ApiRequest& request,
                                   const std::optional<ApiResponse>& response);
// The same for an answered send; only the response's figures are read, so a
// big body is never copied on the way.
HistoryUpdate append_history_entry(AppState& state, const ApiRequest& request, const ApiResponse& response);

// A copy of the active environment; none when no id is set or it names none.
std::optional<Environment> active_environment(AppState& state);

struct AppliedVars {
  std::vector<Environment> environments;
  Uuid active_env_id;                     // always set: an environment is made active when none is
  std::vector<VarPreview> previews;       // one per item with a non-blank name, in input order
  std::optional<std::string> save_error;  // first failed write (workspace or environment file)
};

// Writes captured values into the active environment. Without one, the first
// environment becomes active, or a new "Local" one is made when there is
// none (the workspace file is written then). Names are compared trimmed; a
// matching variable is enabled and takes the value (and becomes secret when
// the value is); otherwise blank rows go and a new variable is appended. The
// environment's file is written once, also when nothing changed.
AppliedVars apply_extracted_vars(AppState& state, const std::vector<ExtractedVar>& vars);

struct NamedEnvironment {
  std::string name;                        // "No Environment" when none
  std::optional<Environment> environment;  // a copy
};

// The environment with this id, for a side of an environment compare.
NamedEnvironment environment_for_request(AppState& state, const std::optional<Uuid>& env_id);

}  // namespace sorvel
