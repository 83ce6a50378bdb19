#include "model/history_entry.hpp"

#include <algorithm>
#include <utility>

#include "model/blank_rows.hpp"
#include "model/text.hpp"

namespace sorvel {

namespace {

// A row goes out when it is on and named; the client skips any other.
template <class Row>
bool row_goes_out(const Row& row) {
  return row.enabled && !is_blank(row.key);
}

bool body_text_goes_out(BodyType type) { return type == BodyType::Json || type == BodyType::RawText; }

// Calls f(text) on each counted text of `request` that its send puts on the
// wire (`sent`), or on each one it does not: the raw text beside a form
// body, the form rows beside another body, disabled or unnamed rows. Both
// in one order: parameter and header values, which say what was called,
// before the body's texts.
template <class Request, class F>
void for_each_counted_text(Request& request, bool sent, F&& f) {
  const BodyType type = request.body.body_type;
  auto row = [&](auto& r, bool goes_out) {
    if (goes_out == sent) f(r.value);
  };
  for (auto& r : request.params) row(r, row_goes_out(r));
  for (auto& r : request.headers) row(r, row_goes_out(r));
  if (body_text_goes_out(type) == sent) f(request.body.raw);
  for (auto& r : request.body.url_encoded) row(r, type == BodyType::FormUrlEncoded && row_goes_out(r));
  for (auto& field : request.body.multipart)
    if (!field.is_file) row(field, type == BodyType::Multipart && row_goes_out(field));
}

struct Cut {
  std::uint64_t before = 0;  // bytes of the texts before the cut
  std::size_t kept = 0;
  bool cut = false;
};

// Cuts the sent (or the unsent) counted texts of `request` to `budget` bytes
// together, the first ones kept first.
Cut cut_counted_texts(ApiRequest& request, bool sent, std::size_t budget) {
  Cut out;
  for_each_counted_text(request, sent, [&](std::string& text) {
    out.before += text.size();
    const std::size_t kept = history_text_kept_length(text, budget - out.kept);
    if (kept < text.size()) {
      text.resize(kept);
      text.shrink_to_fit();
      out.cut = true;
    }
    out.kept += kept;
  });
  return out;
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
  for (bool sent : {true, false})
    for_each_counted_text(request, sent, [&](const std::string& text) { total += text.size(); });
  return total;
}

std::uint64_t history_sent_text_bytes(const ApiRequest& request) {
  std::uint64_t total = 0;
  for_each_counted_text(request, true, [&](const std::string& text) { total += text.size(); });
  return total;
}

HistoryRequest request_for_history(const ApiRequest& request) {
  const std::string_view raw = request.body.raw;
  // The body text may be tens of MB: only what an entry can keep is copied.
  const std::size_t raw_kept = history_text_kept_length(raw, kHistoryEntryTextLimit);
  HistoryRequest out{request_without_blank_rows(request, raw.substr(0, raw_kept)), std::nullopt};
  const Cut sent = cut_counted_texts(out.request, true, kHistoryEntryTextLimit);
  cut_counted_texts(out.request, false, kHistoryEntryTextLimit - sent.kept);
  if (sent.cut || (body_text_goes_out(request.body.body_type) && raw_kept < raw.size()))
    out.cut_body_bytes = history_sent_text_bytes(request);
  return out;
}

bool bound_history_texts(std::vector<HistoryEntry>& history) {
  bool changed = false;
  std::size_t left = kHistoryTextsTotal;
  std::vector<std::size_t> room(history.size(), kHistoryEntryTextLimit);
  // What was sent is kept first, all entries newest first; the texts that
  // were not sent share what is left.
  for (bool sent : {true, false}) {
    for (std::size_t i = 0; i < history.size(); ++i) {
      HistoryEntry& entry = history[i];
      const Cut cut = cut_counted_texts(entry.request, sent, std::min(left, room[i]));
      if (cut.cut) {
        if (sent && !entry.cut_body_bytes) entry.cut_body_bytes = cut.before;
        changed = true;
      }
      left -= cut.kept;
      room[i] -= cut.kept;
    }
  }
  return changed;
}

}  // namespace sorvel
