// Handlers of the four stream routes: start a WebSocket or SSE session,
// poll it for new frames, queue a message on a WebSocket session, stop it.
// None waits for the network; only start touches the data lock (to copy the
// active environment), never together with the registry lock.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>

#include "realtime/stream_session.hpp"
#include "realtime/ws_session.hpp"
#include "server/app_state.hpp"
#include "server/http_head.hpp"
#include "server/reply.hpp"

namespace sorvel {

// The registry of `state` behind its lock.
RegistryAccess stream_registry_access(AppState& state);

// {"ok":true} once the session task is spawned, or {"ok":false,"error":...};
// 400 {"error":"Invalid JSON"} for an unreadable body.
boost::asio::awaitable<void> handle_stream_start(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                 RpcStream& stream);
// The poll reply; an unknown id is an "Idle" session that does not exist.
boost::asio::awaitable<void> handle_stream_poll(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                RpcStream& stream);
// {"ok":true} or {"ok":false,"error":...}.
boost::asio::awaitable<void> handle_stream_send(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                RpcStream& stream);
// Always {"ok":true}, an unreadable body included.
boost::asio::awaitable<void> handle_stream_stop(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                RpcStream& stream);

}  // namespace sorvel
