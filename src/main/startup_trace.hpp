// Start-up trace for the start-up benchmark. With SORVEL_STARTUP_TRACE set in
// the environment, moments of the start (window mapped, page requested, first
// routes called) go to standard error as "sorvel-startup EVENT SECONDS", the
// seconds on the wall clock, so a launcher can subtract the moment it ran the
// executable. Without it nothing is written.
#pragma once

#include <string_view>

#include "server/route_handler.hpp"

namespace sorvel {

bool startup_trace_enabled();

// Writes one trace line; callable from any thread.
void trace_startup(std::string_view event);

// find_route, tracing the first call of each route as "request PATH".
RouteHandler traced_find_route(std::string_view method, std::string_view path);

}  // namespace sorvel
