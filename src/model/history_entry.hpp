// What a history entry keeps of the request it records. The history is
// rewritten whole on every send and travels in every send reply, so one big
// body would slow the hundred sends after it: an entry keeps the body text
// up to kHistoryBodyLimit bytes, and of a longer one only its start, marked
// with the size of the whole text. Requests saved in collections are never cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "model/records.hpp"

namespace sorvel {

inline constexpr std::size_t kHistoryBodyLimit = 256 * 1024;

// The length of the start of `text` an entry keeps: all of it up to the
// limit, else the longest start within the limit that ends between two
// characters.
std::size_t history_body_kept_length(std::string_view text);

// A new entry's request: the stored form of `request` (no blank rows) with
// its body text cut as above; cut_body_bytes is set when it was.
struct HistoryRequest {
  ApiRequest request;
  std::optional<std::uint64_t> cut_body_bytes;
};
HistoryRequest request_for_history(const ApiRequest& request);

// Cuts the body text of an entry read back from a file written before
// entries were bounded. Returns whether it changed anything.
bool bound_history_body(HistoryEntry& entry);

}  // namespace sorvel
