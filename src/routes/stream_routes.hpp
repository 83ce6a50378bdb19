// Handlers of the stream routes: start a WebSocket or SSE session, poll it
// for new frames, queue a message on a WebSocket session, stop it, and stop
// them all (a page that starts ends those of the page before it).
// None waits for the network; only start touches the data lock (to copy the
// active environment), never together with the registry lock.
#pragma once

#include "realtime/stream_session.hpp"
#include "realtime/ws_session.hpp"
#include "server/route_handler.hpp"

namespace sorvel {

// The registry of `state` behind its lock.
RegistryAccess stream_registry_access(AppState& state);

// {"ok":true} once the session task is spawned, or {"ok":false,"error":...};
// 400 {"error":"Invalid JSON"} for an unreadable body.
RouteFunction handle_stream_start;
// The poll reply; an unknown id is an "Idle" session that does not exist.
RouteFunction handle_stream_poll;
// {"ok":true} or {"ok":false,"error":...}.
RouteFunction handle_stream_send;
// Always {"ok":true}, an unreadable body included.
RouteFunction handle_stream_stop;
// Reads no body; always {"ok":true}.
RouteFunction handle_stream_stop_all;

}  // namespace sorvel
