// The records of the replies that have a writer of their own (replies.hpp).
// Plain values with no dependency beyond the model records, so that the
// stream sessions and the updater can fill them without the server code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.hpp"

namespace sorvel {

// The version the page shows after start-up ("app_version" of the bootstrap).
inline constexpr std::string_view kAppVersion = "0.5.0";

// One captured variable as shown back to the page ("extracted_vars" rows).
struct VarPreview {
  std::string variable;       // the variable's name, trimmed
  std::string value_preview;  // var_preview_text of the value
  bool secret = false;        // the extractor's secret flag
  friend bool operator==(const VarPreview&, const VarPreview&) = default;
};

// "••••••••" for a secret value; else the value when it has at most 40
// Unicode scalar values, else its first 40 followed by "…". A value that is
// not valid UTF-8 is counted and cut after lossy decoding.
std::string var_preview_text(std::string_view value, bool secret);
VarPreview make_var_preview(std::string variable, std::string_view value, bool secret);

// The preview route's reply.
struct PreviewReply {
  std::optional<std::string> resolved_url;   // none when the URL does not build
  std::vector<std::string> unresolved_vars;  // in find_unresolved_vars order
  friend bool operator==(const PreviewReply&, const PreviewReply&) = default;
};

// The state snapshot the page loads at start. Built from copies under the
// data lock, written after the lock is released.
struct BootstrapSnapshot {
  std::string app_version{kAppVersion};
  std::vector<Collection> collections;    // memory order, editing form
  std::vector<Environment> environments;  // editing form
  std::vector<HistoryEntry> history;      // newest first
  std::optional<Uuid> active_env_id;
  std::vector<SavedWorkspaceTab> open_tabs;
  std::uint64_t active_tab_idx = 0;
  std::string storage_dir;  // the data folder as text, invalid UTF-8 as U+FFFD
};

// The result of an update install that did not fail.
struct InstallResult {
  bool ok = true;
  std::string mode;                           // "relaunching" or "opened_installer"
  std::string message;
  std::optional<std::string> installer_path;  // the copied image, when opened for the user
  friend bool operator==(const InstallResult&, const InstallResult&) = default;
};

// One row of a stream session's log.
struct StreamFrame {
  std::uint64_t seq = 0;             // 1, 2, 3 ... within its session
  std::string direction;             // "sys", "in", "out"
  std::string event_type;            // "open", "close", "error", "text", ... or an SSE event name
  std::string timestamp;             // local "HH:MM:SS.mmm"
  unsigned __int128 elapsed_ms = 0;  // from the session start to the frame
  std::uint64_t size_bytes = 0;      // byte length of `data`
  std::string data;
  friend bool operator==(const StreamFrame&, const StreamFrame&) = default;
};

// The stream-poll route's reply. Default-constructed it is the reply for a
// session id that is not registered.
struct StreamPollReply {
  bool exists = false;
  std::string kind;
  bool connected = false;
  std::string status_label = "Idle";
  unsigned __int128 elapsed_ms = 0;  // since the session started
  std::uint64_t total_frames = 0;    // frames the log holds now
  std::string merged_text;
  std::vector<StreamFrame> new_frames;  // seq > after_seq, log order
  friend bool operator==(const StreamPollReply&, const StreamPollReply&) = default;
};

}  // namespace sorvel
