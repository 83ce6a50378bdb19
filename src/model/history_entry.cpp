#include "model/history_entry.hpp"

#include <algorithm>
#include <utility>

#include "model/blank_rows.hpp"

namespace sorvel {

namespace {

// Calls f(text) on each counted text of `request`, in the order they are
// kept: parameter and header values, which say what was called, before the
// body's texts.
template <class Request, class F>
void for_each_counted_text(Request& request, F&& f) {
  for (auto& row : request.params) f(row.value);
  for (auto& row : request.headers) f(row.value);
  f(request.body.raw);
  for (auto& row : request.body.url_encoded) f(row.value);
  for (auto& field : request.body.multipart)
    if (!field.is_file) f(field.value);
}

// Cuts the counted texts of `request` to `budget` bytes together, the first
// ones kept first. Returns the bytes kept and whether anything was cut.
std::pair<std::size_t, bool> cut_counted_texts(ApiRequest& request, std::size_t budget) {
  std::size_t kept_total = 0;
  bool cut = false;
  for_each_counted_text(request, [&](std::string& text) {
    const std::size_t kept = history_text_kept_length(text, budget - kept_total);
    if (kept < text.size()) {
      text.resize(kept);
      text.shrink_to_fit();
      cut = true;
    }
    kept_total += kept;
  });
  return {kept_total, cut};
}

}  // namespace

std::size_t history_text_kept_length(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t end = limit;
  // Back over continuation bytes to the first byte of the character cut in
  // two (at most three in valid UTF-8).
  for (int i = 0; i < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++i) --end;
  return end;
}

std::uint64_t history_text_bytes(const ApiRequest& request) {
  std::uint64_t total = 0;
  for_each_counted_text(request, [&](const std::string& text) { total += text.size(); });
  return total;
}

HistoryRequest request_for_history(const ApiRequest& request) {
  const std::string_view raw = request.body.raw;
  // The body text may be tens of MB: only what an entry can keep is copied.
  const std::size_t raw_kept = history_text_kept_length(raw, kHistoryEntryTextLimit);
  HistoryRequest out{request_without_blank_rows(request, raw.substr(0, raw_kept)), std::nullopt};
  const bool cut = cut_counted_texts(out.request, kHistoryEntryTextLimit).second;
  if (cut || raw_kept < raw.size()) out.cut_body_bytes = history_text_bytes(request);
  return out;
}

bool bound_history_texts(std::vector<HistoryEntry>& history) {
  bool changed = false;
  std::size_t left = kHistoryTextsTotal;
  for (HistoryEntry& entry : history) {
    const std::uint64_t before = history_text_bytes(entry.request);
    const auto [kept, cut] = cut_counted_texts(entry.request, std::min(left, kHistoryEntryTextLimit));
    if (cut) {
      if (!entry.cut_body_bytes) entry.cut_body_bytes = before;
      changed = true;
    }
    left -= kept;
  }
  return changed;
}

}  // namespace sorvel
