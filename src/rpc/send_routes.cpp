/*
 * Serves sending a request, cancelling a send, previewing its resolved URL and running one request
 * against two environments side by side. handle_send registers an abort handle under the page's
 * call id before the send task starts, awaits the task, removes the handle, records history, and
 * then builds its reply from the outcome. handle_cancel takes that handle from the same shared
 * in-flight registry and fires it. The reply builders collect storage errors through SaveErrors,
 * and ok_reply also reads the live environments under the data lock.
 */
#include "rpc/send_routes.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "http_client/execute.hpp"
#include "model/json_write.hpp"
#include "rpc/edit_support.hpp"
#include "rpc/replies.hpp"
#include "rpc/rpc_records.hpp"
#include "rpc/send_state.hpp"
#include "rpc/send_task.hpp"

namespace sorvel {

namespace asio = boost::asio;

namespace {

// A cancelled send gets no history field, because handle_send records no history entry for it;
// only the failure's own save error can be reported.
Json cancelled_reply(const SendFailure& failure) {
  Json out = Json::object();
  out["ok"] = false;
  out["cancelled"] = true;
  out["error"] = std::string(kSendCancelledMessage);
  SaveErrors errors;
  errors.note(failure.save_error);
  errors.put(out);
  return out;
}

// The history is the list after this failed attempt was appended. The failure's save error and the
// history save error are both collected into one reply.
Json failed_reply(const SendFailure& failure, const HistoryUpdate& history) {
  Json out = Json::object();
  out["ok"] = false;
  out["error"] = json_text(failure.message);
  out["history"] = history_to_json(history.history);
  SaveErrors errors;
  errors.note(failure.save_error);
  errors.note(history.save_error);
  errors.put(out);
  return out;
}

// The environments and the active id are read under the data lock when the reply is built, so the
// page receives them as they stand after the send, next to the captured variables.
Json ok_reply(AppState& state, const SendOutcome& outcome, const HistoryUpdate& history) {
  Json out = Json::object();
  out["ok"] = true;
  out["response"] = response_to_json(outcome.response);
  out["history"] = history_to_json(history.history);
  state.with_data([&](AppData& data) {
    out["environments"] = environments_to_json(data.environments);
    out["active_env_id"] = optional_id_json(data.prefs.active_env_id);
  });
  out["extracted_vars"] = var_previews_to_json(outcome.extracted_vars);
  // Becomes JSON null when the outcome carries no refreshed_via value.
  out["refreshed_via"] = outcome.refreshed_via ? json_text(*outcome.refreshed_via) : Json(nullptr);
  SaveErrors errors;
  errors.note(outcome.save_error);
  errors.note(history.save_error);
  errors.put(out);
  return out;
}

}  // namespace

asio::awaitable<void> handle_send(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                  RpcStream& stream) {
  // On a body that does not parse, the handler replies 400 and returns before anything is
  // registered or sent.
  auto body = send_rpc_req_from_json_bytes(head.body);
  if (!body) {
    co_await write_error_reply(stream, 400, "Invalid JSON");
    co_return;
  }
  const std::string call_id = body->call_id;
  // The call id and a copy of the request are kept because body->request is moved into the task
  // below, and history needs the request afterwards.
  ApiRequest kept = body->request;

  // The cancel switch is registered before the task exists: a cancel that
  // comes at once still finds it, and the task honours it at its first step.
  auto cancel = std::make_shared<SendCancel>(asio::make_strand(co_await asio::this_coro::executor));
  // Registering with send_id as well as call_id lets the removal below target this registration,
  // not just any entry that happens to share the call id.
  const std::uint64_t send_id = next_send_id();
  state->with_in_flight_sends([&](InFlightSends& sends) {
    // The abort closure holds a shared pointer to the cancel switch, so the switch lives as long
    // as either the task or the registry needs it.
    sends.put(call_id, SendAbortHandle{send_id, [cancel] { cancel->request(); }});
  });

  SendResult end = co_await spawn_send_task(std::move(body->request), state, cancel);

  // The handle is removed whatever the outcome was, so a later cancel for this call id finds
  // nothing to abort.
  state->with_in_flight_sends([&](InFlightSends& sends) { sends.remove_own(call_id, send_id); });

  Json reply;
  // Cancellation is checked before other failures because only non-cancelled results are written
  // to history. A failure records the request with no response; a success records it with its
  // response.
  if (!end && end.error().cancelled) {
    reply = cancelled_reply(end.error());
  } else if (!end) {
    HistoryUpdate history = append_history_entry(*state, std::move(kept), std::nullopt);
    reply = failed_reply(end.error(), history);
  } else {
    HistoryUpdate history = append_history_entry(*state, std::move(kept), end->response);
    reply = ok_reply(*state, *end, history);
  }
  // The status is 200 in all three cases; the reply's "ok" and "cancelled" fields carry the
  // result.
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_cancel(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                    RpcStream& stream) {
  // A body that does not parse, or a call id with no registered send, is ignored, and the reply is
  // still ok. take removes the entry, so a repeated cancel does nothing, and abort runs while the
  // registry is held.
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
  if (!body) {
    co_await write_error_reply(stream, 400, "Invalid JSON");
    co_return;
  }
  // A copy of the active environment is taken first; the preview receives a null pointer when no
  // environment is active.
  std::optional<Environment> env = active_environment(*state);
  co_await write_preview_reply(stream, 200, make_preview_reply(body->request, env ? &*env : nullptr));
}

namespace {

using ExchangeResult = std::expected<ApiResponse, std::string>;

asio::awaitable<ExchangeResult> compare_exchange(AppState& state, const ApiRequest& request,
                                                 const std::optional<Environment>& env) {
  // Without a client, the side reports an error text instead of sending anything, so the
  // comparison still yields two sides.
  if (!state.client) co_return std::unexpected(std::string("HTTP client is not available"));
  co_return co_await execute_request(*state.client, request, env ? &*env : nullptr, state.blocking);
}

// Each side carries its own ok flag plus either the response or the error text; one side can fail
// while the other succeeds.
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
  if (!body) {
    co_await write_error_reply(stream, 400, "Invalid JSON");
    co_return;
  }
  const NamedEnvironment a = environment_for_request(*state, body->env_a_id);
  const NamedEnvironment b = environment_for_request(*state, body->env_b_id);
  // request_a is a copy, while request_b refers into body. Both stay valid across the await
  // because body lives in this coroutine's frame.
  const ApiRequest request_a = body->request;
  const ApiRequest& request_b = body->request;

  // Both exchanges run interleaved within this connection's task.
  auto [left, right] = co_await (compare_exchange(*state, request_a, a.environment) &&
                                 compare_exchange(*state, request_b, b.environment));

  Json out = Json::object();
  out["ok"] = true;
  out["left"] = compare_side(a.name, left);
  out["right"] = compare_side(b.name, right);
  co_await write_json_reply(stream, 200, out);
}

}  // namespace sorvel
