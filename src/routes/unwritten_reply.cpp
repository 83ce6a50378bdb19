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
  w.key("unwritten");
  w.begin_object();
  w.key("count");
  w.value_u64(summary.count);
  w.key("reason");
  w.value_string(summary.reason);
  w.key("items");
  w.begin_array();
  for (const UnwrittenItem& item : summary.items) {
    w.begin_object();
    w.key("kind");
    w.value_string(record_kind_name(item.file));
    w.key("name");
    if (item.name)
      w.value_string(*item.name);
    else
      w.value_null();
    w.key("cause");
    w.value_string(item.cause);
    w.key("reason");
    w.value_string(item.reason);
    if (item.waits_for) {
      w.key("waits_for");
      w.value_string(*item.waits_for);
    }
    w.end_object();
  }
  w.end_array();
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
