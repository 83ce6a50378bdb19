/*
 * Renders the not-written set's summary as JSON, both as a key inside other replies through the
 * compact writer and as the whole reply of its own route.
 */
#include "routes/unwritten_reply.hpp"

#include "server/reply.hpp"

namespace sorvel {

nlohmann::ordered_json unwritten_json(const UnwrittenSummary& summary) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["count"] = summary.count;
  out["reason"] = json_text(summary.reason);
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const UnwrittenItem& item : summary.items) {
    nlohmann::ordered_json one = nlohmann::ordered_json::object();
    one["kind"] = record_kind_name(item.file);
    // An item without a name still gets the key, as null; waits_for is left out entirely when
    // absent.
    one["name"] = item.name ? json_text(*item.name) : nlohmann::ordered_json(nullptr);
    one["cause"] = json_text(item.cause);
    one["reason"] = json_text(item.reason);
    if (item.waits_for) one["waits_for"] = json_text(*item.waits_for);
    items.push_back(std::move(one));
  }
  out["items"] = std::move(items);
  return out;
}

void put_unwritten(const UnwrittenSummary& summary, CompactJsonWriter& w) {
  // Only while something is not written: rare, and small.
  w.key("unwritten");
  w.value_json(unwritten_json(summary));
}

UnwrittenSummary unwritten_summary(AppState& state) {
  // The summary is copied out under the data lock, so the reply is written after the lock is
  // released.
  return state.with_data([](AppData& data) { return data.unwritten.summary(); });
}

boost::asio::awaitable<void> handle_unwritten(const std::shared_ptr<AppState>& state, const RequestHead&,
                                              RpcStream& stream) {
  co_await write_json_reply(stream, 200, unwritten_json(unwritten_summary(*state)));
}

}  // namespace sorvel
