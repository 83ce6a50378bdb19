// The registry of WebSocket and SSE sessions, guarded by the registry lock of
// AppState. Sessions are added by the stream routes.
#pragma once

#include "realtime/stream_session.hpp"
