#include "model/history_entry.hpp"

#include <algorithm>

#include "model/blank_rows.hpp"

namespace sorvel {

std::size_t history_body_kept_length(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t end = limit;
  // Back over continuation bytes to the first byte of the character cut in
  // two (at most three in valid UTF-8).
  for (int i = 0; i < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++i) --end;
  return end;
}

HistoryRequest request_for_history(const ApiRequest& request) {
  const std::string_view raw = request.body.raw;
  const std::size_t kept = history_body_kept_length(raw);
  HistoryRequest out{request_without_blank_rows(request, raw.substr(0, kept)), std::nullopt};
  if (kept < raw.size()) out.cut_body_bytes = raw.size();
  return out;
}

bool bound_history_bodies(std::vector<HistoryEntry>& history) {
  bool changed = false;
  std::size_t left = kHistoryBodiesTotal;
  for (HistoryEntry& entry : history) {
    std::string& raw = entry.request.body.raw;
    const std::size_t kept = history_body_kept_length(raw, std::min(left, kHistoryBodyLimit));
    if (kept < raw.size()) {
      if (!entry.cut_body_bytes) entry.cut_body_bytes = raw.size();
      raw.resize(kept);
      raw.shrink_to_fit();
      changed = true;
    }
    left -= kept;
  }
  return changed;
}

}  // namespace sorvel
