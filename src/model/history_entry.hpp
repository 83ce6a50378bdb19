// What a history entry keeps of the request it records. The history is
// rewritten whole on every send and travels in every send reply, so big
// bodies would slow every send after them: an entry keeps the body text up
// to kHistoryBodyLimit bytes, and the whole history up to
// kHistoryBodiesTotal, the newest entries first; of a longer text only its
// start (possibly nothing), marked with the size of the whole text. Requests
// saved in collections are never cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "model/records.hpp"

namespace sorvel {

inline constexpr std::size_t kHistoryBodyLimit = 256 * 1024;
// No more than one entry may keep: with more, a small send after big ones
// answered with megabytes of history and took several times as long.
inline constexpr std::size_t kHistoryBodiesTotal = 256 * 1024;

// The length of the start of `text` an entry keeps: all of it up to `limit`,
// else the longest start within it that ends between two characters.
std::size_t history_body_kept_length(std::string_view text, std::size_t limit = kHistoryBodyLimit);

// A new entry's request: the stored form of `request` (no blank rows) with
// its body text cut as above; cut_body_bytes is set when it was.
struct HistoryRequest {
  ApiRequest request;
  std::optional<std::uint64_t> cut_body_bytes;
};
HistoryRequest request_for_history(const ApiRequest& request);

// Cuts the body texts of `history` (newest first) so that together they keep
// at most kHistoryBodiesTotal bytes: after every new entry, and on entries
// read back from a file. An entry cut before keeps the size it recorded.
// Returns whether it changed anything.
bool bound_history_bodies(std::vector<HistoryEntry>& history);

}  // namespace sorvel
