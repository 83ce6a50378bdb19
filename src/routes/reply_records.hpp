// The records of the replies that have a writer of their own (replies.hpp).
// Plain values with no dependency beyond the records of the modules below, so
// that the send code can fill them without the server code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.hpp"
#include "storage/unwritten_set.hpp"
#include "realtime/stream_records.hpp"
#include "updater/records.hpp"

namespace sorvel {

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
  std::string update_host;  // the update service the page names (manifest_host)
  std::vector<std::string> load_notes;  // data files start-up could not load (AppData::load_notes)
  UnwrittenSummary unwritten;           // held records not written to disk
};

}  // namespace sorvel
