#include "routes/unwritten_reply.hpp"

#include "server/reply.hpp"

namespace sorvel {

nlohmann::ordered_json unwritten_json(const UnwrittenSummary& summary) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["count"] = summary.count;
  out["reason"] = json_text(summary.reason);
  return out;
}

void put_unwritten(const UnwrittenSummary& summary, CompactJsonWriter& w) {
  w.key("unwritten");
  w.begin_object();
  w.key("count");
  w.value_u64(summary.count);
  w.key("reason");
  w.value_string(summary.reason);
  w.end_object();
}

UnwrittenSummary unwritten_summary(AppState& state) {
  return state.with_data([](AppData& data) { return data.unwritten.summary(); });
}

boost::asio::awaitable<void> handle_unwritten(const std::shared_ptr<AppState>& state, const RequestHead&,
                                              RpcStream& stream) {
  co_await write_json_reply(stream, 200, unwritten_json(unwritten_summary(*state)));
}

}  // namespace sorvel
