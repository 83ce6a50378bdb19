// How replies say what the backend holds but has not written to disk:
// "unwritten": {"count": N, "reason": text, "items": [{"kind", "name", "cause",
// "reason"[, "waits_for"]}...]}, the whole not-written set. Every
// reply that reports a failed write ("save_error") carries it, so does the
// bootstrap snapshot while the set is not empty, and GET /rpc/unwritten
// answers it alone, for the page to know when the set is written.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <nlohmann/json.hpp>

#include "model/json_write.hpp"
#include "server/app_state.hpp"
#include "server/route_handler.hpp"
#include "storage/unwritten_set.hpp"

namespace sorvel {

nlohmann::ordered_json unwritten_json(const UnwrittenSummary& summary);
void put_unwritten(const UnwrittenSummary& summary, CompactJsonWriter& w);

// The set's summary now; takes the data lock.
UnwrittenSummary unwritten_summary(AppState& state);

// GET /rpc/unwritten: {"count","reason","items"}.
RouteFunction handle_unwritten;

}  // namespace sorvel
