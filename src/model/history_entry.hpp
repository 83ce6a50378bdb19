// What a history entry keeps of the request it records. The history is
// rewritten whole on every send and travels in every send reply, so big
// texts would slow every send after them. The texts counted are those a
// request can make big: its parameter and header values, its body text and
// the values of its url-encoded and multipart text rows. An entry keeps up
// to kHistoryEntryTextLimit bytes of them, and the whole history up to
// kHistoryTextsTotal. The texts its send put on the wire (enabled named
// rows, the body of its body type) are kept before those it did not (the
// raw text beside a form body, the rows of the other body types, disabled
// or unnamed rows), the newest entries first; of a longer text only its
// start (possibly nothing). An entry whose sent texts were cut is marked
// with their size as they were sent. Requests saved in collections are
// never cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "model/records.hpp"

namespace sorvel {

inline constexpr std::size_t kHistoryEntryTextLimit = 256 * 1024;
// No more than one entry may keep: with more, a small send after big ones
// answered with megabytes of history and took several times as long.
inline constexpr std::size_t kHistoryTextsTotal = 256 * 1024;

// The length of the start of `text` an entry keeps: all of it up to `limit`,
// else the longest start within it that ends between two characters.
std::size_t history_text_kept_length(std::string_view text, std::size_t limit);

// The bytes of the texts of `request` that the history counts.
std::uint64_t history_text_bytes(const ApiRequest& request);
// The bytes of those that its send puts on the wire.
std::uint64_t history_sent_text_bytes(const ApiRequest& request);

// A new entry's request: the stored form of `request` (no blank rows) with
// its counted texts cut to kHistoryEntryTextLimit, those not sent first;
// cut_body_bytes is set when sent ones were.
struct HistoryRequest {
  ApiRequest request;
  std::optional<std::uint64_t> cut_body_bytes;
};
HistoryRequest request_for_history(const ApiRequest& request);

// Cuts the counted texts of `history` (newest first) so that together they
// keep at most kHistoryTextsTotal bytes, the texts not sent cut before any
// that were: after every new entry, and on entries read back from a file.
// An entry cut before keeps the size it recorded. Returns whether it changed
// anything.
bool bound_history_texts(std::vector<HistoryEntry>& history);

}  // namespace sorvel
