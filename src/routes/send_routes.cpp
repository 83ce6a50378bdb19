#include "routes/send_routes.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "env/resolve_request.hpp"
#include "http_client/execute.hpp"
#include "model/json_write.hpp"
#include "routes/binary_body.hpp"
#include "routes/edit_support.hpp"
#include "server/memory_return.hpp"
#include "routes/replies.hpp"
#include "routes/rpc_records.hpp"
#include "routes/send_state.hpp"
#include "routes/send_task.hpp"
#include "server/text_reply.hpp"

namespace sorvel {

namespace asio = boost::asio;

namespace {

// The first failed data-file write of a send, reported as "save_error".
std::optional<std::string> first_save_error(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a ? a : b;
}

// With the whole not-written set before it, as every route says a failed write.
void put_save_error(AppState& state, const std::optional<std::string>& error, CompactJsonWriter& w) {
  if (!error) return;
  put_unwritten(unwritten_summary(state), w);
  w.key("save_error");
  w.value_string(*error);
}

// The send replies are written in one pass, without a value tree: with a full
// history they are some 65 KB, and building the tree cost more than the rest
// of the hop.
std::string cancelled_reply(AppState& state, const SendFailure& failure) {
  std::string out;
  CompactJsonWriter w(out);
  w.begin_object();
  w.key("ok");
  w.value_bool(false);
  w.key("cancelled");
  w.value_bool(true);
  w.key("error");
  w.value_string(kCancelledMessage);
  put_save_error(state, failure.save_error, w);
  w.end_object();
  return out;
}

std::string failed_reply(AppState& state, const SendFailure& failure, const HistoryUpdate& history) {
  std::string out;
  out.reserve(history.history_json->size() + failure.message.size() + 256);
  CompactJsonWriter w(out);
  w.begin_object();
  w.key("ok");
  w.value_bool(false);
  w.key("error");
  w.value_string(failure.message);
  w.key("history");
  w.value_json_text(*history.history_json);
  put_save_error(state, first_save_error(failure.save_error, history.save_error), w);
  w.end_object();
  return out;
}

// The ok reply's start, up to and with the response record: the same bytes
// whatever follows it.
void begin_ok_reply(const SendOutcome& outcome, CompactJsonWriter& w, ResponseRecordPlaces& places) {
  w.begin_object();
  w.key("ok");
  w.value_bool(true);
  w.key("response");
  write_response_record(outcome.response, w, &places);
}

// The rest of the ok reply after its start: the history and what the send
// changed.
void finish_ok_reply(AppState& state, const SendOutcome& outcome, const HistoryUpdate& history,
                     CompactJsonWriter& w) {
  w.key("history");
  w.value_json_text(*history.history_json);
  state.with_data([&](AppData& data) {
    w.key("environments");
    write_environments(data.environments, w);
    w.key("active_env_id");
    if (data.prefs.active_env_id) w.value_uuid(*data.prefs.active_env_id);
    else w.value_null();
  });
  w.key("extracted_vars");
  w.value_json(var_previews_to_json(outcome.extracted_vars));
  w.key("refreshed_via");
  if (outcome.refreshed_via) w.value_string(*outcome.refreshed_via);
  else w.value_null();
  put_save_error(state, first_save_error(outcome.save_error, history.save_error), w);
  w.end_object();
}

// The ok reply with its response's body_raw left empty; `places` receives
// where that body's text goes and where is_json's value stands.
std::string ok_reply(AppState& state, const SendOutcome& outcome, const HistoryUpdate& history,
                     ResponseRecordPlaces& places) {
  std::string out;
  out.reserve(outcome.response.body_pretty.size() + history.history_json->size() + 4096);
  CompactJsonWriter w(out);
  begin_ok_reply(outcome, w, places);
  finish_ok_reply(state, outcome, history, w);
  return out;
}

// A pending JSON check in parts, run side by side on the blocking pool: on a
// body of many megabytes it took longer than writing the body out. The parts
// go to the pool at once, before the caller goes on to write the body.
asio::awaitable<bool> check_json_side_by_side(const asio::any_io_executor& blocking, std::string_view body) {
  constexpr std::size_t kMostParts = 4;  // the four tasks of the group below
  JsonCheckInParts check = pending_body_json_check(body, kMostParts);
  const auto part = [&](std::size_t k) {
    return asio::co_spawn(
        blocking,
        [&check, k]() -> asio::awaitable<void> {
          if (k < check.parts()) check.check_part(k);
          co_return;
        },
        asio::deferred);
  };
  co_await asio::experimental::make_parallel_group(part(0), part(1), part(2), part(3))
      .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  co_return check.is_one_value();
}

// The ok reply written around its response body: the record is written with
// an empty body_raw, and the body is escaped onto the connection in its
// place, never copied into the reply text.
//
// A large body whose JSON check is pending is checked on the blocking pool
// while it is written; the answer then goes into the reply's end, whose
// length does not depend on it ("false" or " true").
asio::awaitable<void> write_ok_reply(RpcStream& stream, AppState& state, SendOutcome& outcome,
                                     const HistoryUpdate& history) {
  using namespace asio::experimental::awaitable_operators;
  const std::string body = std::move(outcome.response.body_raw);
  outcome.response.body_raw.clear();
  ResponseRecordPlaces places;
  std::string reply = ok_reply(state, outcome, history, places);
  const std::size_t at = places.body_raw_end;
  if (!outcome.response.json_check_pending) {
    const std::string_view text(reply);
    co_return co_await write_reply_around_text(stream, 200, text.substr(0, at), body, text.substr(at));
  }
  // The check goes first, so that its parts are on their way before the
  // writing begins.
  const auto [is_json, written] = co_await (
      check_json_side_by_side(state.blocking, body) &&
      write_reply_up_to_end(stream, 200, std::string_view(reply).substr(0, at), body, reply.size() - at));
  if (!written) co_return;
  if (is_json) reply.replace(places.is_json_value, 5, " true");
  co_await write_reply_end(stream, std::string_view(reply).substr(at));
}

// From this size up, a response body is replied in chunks, with the history
// entry written on the blocking pool while the body goes out (to a client
// that reads chunks; any other gets the reply with its length).
constexpr std::size_t kChunkedReplyBytes = std::size_t{1} << 20;

asio::awaitable<HistoryUpdate> append_history_on_pool(AppState& state, const ApiRequest& request,
                                                      const ApiResponse& response) {
  co_return co_await asio::co_spawn(
      state.blocking,
      [&state, &request, &response]() -> asio::awaitable<HistoryUpdate> {
        co_return append_history_entry(state, request, response);
      },
      asio::use_awaitable);
}

// The ok reply of a big body. Its length would have to be counted before the
// first byte, and the history written before that; in chunks, the body goes
// out at once, while the history entry is written (its fsync included) and
// the JSON check runs, and what depends on them goes in the last chunk. The
// entry reads the response's figures only, never its body.
asio::awaitable<void> write_ok_reply_in_chunks(RpcStream& stream, AppState& state, const ApiRequest& request,
                                               SendOutcome& outcome) {
  using namespace asio::experimental::awaitable_operators;
  const std::string body = std::move(outcome.response.body_raw);
  outcome.response.body_raw.clear();
  // The reply's start goes out with the body; the writer finishes the reply
  // once the history is written.
  ResponseRecordPlaces places;
  std::string reply;
  CompactJsonWriter w(reply);
  begin_ok_reply(outcome, w, places);
  const std::string_view start = std::string_view(reply).substr(0, places.body_raw_end);

  HistoryUpdate history;
  bool is_json = false;
  bool written = false;
  if (outcome.response.json_check_pending) {
    std::tie(history, is_json, written) =
        co_await (append_history_on_pool(state, request, outcome.response) &&
                  check_json_side_by_side(state.blocking, body) && write_chunked_up_to_end(stream, 200, start, body));
  } else {
    std::tie(history, written) = co_await (append_history_on_pool(state, request, outcome.response) &&
                                           write_chunked_up_to_end(stream, 200, start, body));
  }
  if (!written) co_return;
  finish_ok_reply(state, outcome, history, w);
  if (is_json) reply.replace(places.is_json_value, 5, " true");
  co_await write_chunked_end(stream, std::string_view(reply).substr(places.body_raw_end));
}

}  // namespace

asio::awaitable<void> handle_send(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                  RpcStream& stream) {
  auto body = send_rpc_req_from_json_bytes(head.body);
  if (!body) co_return co_await write_invalid_json_reply(stream);
  const std::string call_id = body->call_id;
  // One request for the send and its history entry: a big body is held once.
  auto request = std::make_shared<const ApiRequest>(std::move(body->request));

  // The cancel switch is registered before the task exists: a cancel that
  // comes at once still finds it, and the task honours it at its first step.
  auto cancel = std::make_shared<SendCancel>(asio::make_strand(co_await asio::this_coro::executor));
  const std::uint64_t send_id = next_send_id();
  state->with_in_flight_sends([&](InFlightSends& sends) {
    sends.put(call_id, SendAbortHandle{send_id, [cancel] { cancel->request(); }});
  });

  SendResult end = co_await spawn_send_task(request, state, cancel);

  state->with_in_flight_sends([&](InFlightSends& sends) { sends.remove_own(call_id, send_id); });

  if (end) {
    bound_binary_body_for_reply(end->response);
    if (end->response.body_raw.size() >= kChunkedReplyBytes && accepts_chunked_reply(head)) {
      co_await write_ok_reply_in_chunks(stream, *state, *request, *end);
    } else {
      HistoryUpdate history = append_history_entry(*state, *request, end->response);
      co_await write_ok_reply(stream, *state, *end, history);
    }
    return_memory_when_idle(state->blocking);
    co_return;
  }
  std::string reply;
  if (end.error().cancelled) {
    reply = cancelled_reply(*state, end.error());
  } else {
    HistoryUpdate history = append_history_entry(*state, *request, std::nullopt);
    reply = failed_reply(*state, end.error(), history);
  }
  co_await write_response(stream, 200, json_content_type, reply);
}

asio::awaitable<void> handle_cancel(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                    RpcStream& stream) {
  if (auto body = cancel_rpc_req_from_json_bytes(head.body)) {
    state->with_in_flight_sends([&](InFlightSends& sends) {
      if (std::optional<SendAbortHandle> handle = sends.take(body->call_id)) handle->abort();
    });
  }
  Json out = Json::object();
  out["ok"] = true;
  co_await write_json_reply(stream, 200, out);
}

asio::awaitable<void> handle_preview(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                     RpcStream& stream) {
  auto body = preview_rpc_req_from_json_bytes(head.body);
  if (!body) co_return co_await write_invalid_json_reply(stream);
  std::optional<Environment> env = active_environment(*state);
  co_await write_preview_reply(stream, 200, make_preview_reply(body->request, env ? &*env : nullptr));
}

namespace {

using ExchangeResult = std::expected<ApiResponse, std::string>;

asio::awaitable<ExchangeResult> compare_exchange(AppState& state, std::shared_ptr<const ApiRequest> request,
                                                 const std::optional<Environment>& env) {
  if (!state.client) co_return std::unexpected(std::string("HTTP client is not available"));
  const ResolvedRequest resolved = resolve_request_for_send(std::move(request), env ? &*env : nullptr);
  ExchangeResult result = co_await execute_request(*state.client, resolved, state.blocking);
  if (result) bound_binary_body_for_reply(*result);
  co_return result;
}

Json compare_side(const std::string& name, const ExchangeResult& result) {
  Json side = Json::object();
  side["ok"] = result.has_value();
  side["name"] = json_text(name);
  if (result) {
    side["response"] = response_to_json(*result);
  } else {
    side["error"] = json_text(result.error());
  }
  return side;
}

}  // namespace

asio::awaitable<void> handle_compare_envs(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                          RpcStream& stream) {
  using namespace asio::experimental::awaitable_operators;
  auto body = compare_envs_rpc_from_json_bytes(head.body);
  if (!body) co_return co_await write_invalid_json_reply(stream);
  const NamedEnvironment a = environment_for_request(*state, body->env_a_id);
  const NamedEnvironment b = environment_for_request(*state, body->env_b_id);
  // Both sides send the one request, each resolved with its environment.
  auto request = std::make_shared<const ApiRequest>(std::move(body->request));

  // Both exchanges run interleaved within this connection's task.
  auto [left, right] = co_await (compare_exchange(*state, request, a.environment) &&
                                 compare_exchange(*state, request, b.environment));

  Json out = Json::object();
  out["ok"] = true;
  out["left"] = compare_side(a.name, left);
  out["right"] = compare_side(b.name, right);
  co_await write_json_reply(stream, 200, out);
}

}  // namespace sorvel
