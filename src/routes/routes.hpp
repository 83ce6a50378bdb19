// The fixed route table of the loopback server: 3 GET and 39 POST routes
// under "/rpc/", each matched on the exact method and path.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <span>
#include <string_view>

#include "server/app_state.hpp"
#include "server/http_head.hpp"
#include "server/reply.hpp"

namespace sorvel {

// A handler writes exactly one reply on `stream`; `head.body` holds the body.
using RouteHandler = boost::asio::awaitable<void> (*)(const std::shared_ptr<AppState>& state,
                                                      const RequestHead& head, RpcStream& stream);

enum class RouteMethod { get, post };

struct Route {
  RouteMethod method;
  std::string_view path;
  RouteHandler handler;
};

std::span<const Route> route_table();

// The handler for exactly this method and path (byte for byte, query and
// trailing "/" included), or nullptr when none: the caller answers 404.
RouteHandler find_route(std::string_view method, std::string_view path);

}  // namespace sorvel
