// The fixed route table of the loopback server: GET and POST routes under
// "/rpc/", each matched on the exact method and path.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <span>
#include <string_view>

#include "server/app_state.hpp"
#include "server/http_head.hpp"
#include "server/reply.hpp"
#include "server/route_handler.hpp"

namespace sorvel {

enum class RouteMethod { get, post };

struct Route {
  RouteMethod method;
  std::string_view path;
  RouteHandler handler;
};

std::span<const Route> route_table();

// The handler for exactly this method and path (byte for byte, query and
// trailing "/" included), or nullptr when none: the caller answers 404. The
// router that start-up hands to the server.
RouteHandler find_route(std::string_view method, std::string_view path);

}  // namespace sorvel
