#include "routes/stream_routes.hpp"

#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "realtime/sse_session.hpp"
#include "server/memory_return.hpp"
#include "routes/replies.hpp"
#include "routes/rpc_records.hpp"
#include "routes/send_state.hpp"

namespace sorvel {

namespace asio = boost::asio;

namespace {

using Json = nlohmann::ordered_json;

Json ok_reply() {
  Json reply = Json::object();
  reply["ok"] = true;
  return reply;
}

Json failed_reply(const std::string& message) {
  Json reply = Json::object();
  reply["ok"] = false;
  reply["error"] = message;
  return reply;
}

}  // namespace

RegistryAccess stream_registry_access(AppState& state) {
  return [&state](const std::function<void(StreamSessionRegistry&)>& f) {
    state.with_stream_sessions([&](StreamSessionRegistry& registry) { f(registry); });
  };
}

asio::awaitable<void> handle_stream_start(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                          RpcStream& stream) {
  auto body = stream_start_rpc_from_json_bytes(head.body);
  if (!body) co_return co_await write_invalid_json_reply(stream);
  // A copy under the data lock; the registry lock is taken only after it is released.
  std::optional<Environment> env = active_environment(*state);
  const Environment* env_ptr = env ? &*env : nullptr;
  auto executor = co_await asio::this_coro::executor;
  RegistryAccess registry = stream_registry_access(*state);
  std::expected<void, std::string> started =
      body->kind == "ws"
          ? start_ws_session(registry, executor, body->session_id, body->request, env_ptr)
          : start_sse_session(registry, executor, body->session_id, body->request, *state->client, env_ptr);
  // Named, not a temporary inside the co_await: g++ 12 mishandles those.
  Json reply = started ? ok_reply() : failed_reply(started.error());
  co_await write_json_reply(stream, 200, reply);
  // A session replaced under the same id, or ended ones pruned, were freed.
  return_memory_when_idle(state->blocking);
}

asio::awaitable<void> handle_stream_poll(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                         RpcStream& stream) {
  auto body = stream_poll_rpc_from_json_bytes(head.body);
  if (!body) co_return co_await write_invalid_json_reply(stream);
  StreamPollReply reply = poll_stream_session(stream_registry_access(*state), body->session_id, body->after_seq);
  co_await write_stream_poll_reply(stream, 200, reply);
  // The page polls until it sees the end: the ended task's buffers are free.
  if (!reply.connected) return_memory_when_idle(state->blocking);
}

asio::awaitable<void> handle_stream_send(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                         RpcStream& stream) {
  auto body = stream_send_rpc_from_json_bytes(head.body);
  if (!body) co_return co_await write_invalid_json_reply(stream);
  auto sent = send_stream_message(stream_registry_access(*state), body->session_id, std::move(body->message));
  Json reply = sent ? ok_reply() : failed_reply(sent.error());
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_stream_stop(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                         RpcStream& stream) {
  if (auto body = stream_stop_rpc_from_json_bytes(head.body))
    stop_stream_session(stream_registry_access(*state), body->session_id);
  Json reply = ok_reply();
  co_await write_json_reply(stream, 200, reply);
  // What the session held (its task's buffers, pruned logs) goes back to the
  // system as after a send, not only after the next send.
  return_memory_when_idle(state->blocking);
}

asio::awaitable<void> handle_stream_stop_all(const std::shared_ptr<AppState>& state, const RequestHead&,
                                             RpcStream& stream) {
  stop_all_stream_sessions(stream_registry_access(*state));
  Json reply = ok_reply();
  co_await write_json_reply(stream, 200, reply);
  return_memory_when_idle(state->blocking);
}

}  // namespace sorvel
