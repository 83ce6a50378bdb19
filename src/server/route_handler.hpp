// What the server asks of its routes: a handler per method and path. The
// route table itself lives above the server; whoever starts the server hands
// in its lookup (ServerOptions::router).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string_view>

#include "server/app_state.hpp"
#include "server/http_head.hpp"
#include "server/reply.hpp"

namespace sorvel {

// A handler writes exactly one reply on `stream`; `head.body` holds the body.
// Handlers are declared as `RouteFunction handle_name;`.
using RouteFunction = boost::asio::awaitable<void>(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                   RpcStream& stream);
using RouteHandler = RouteFunction*;

// The handler of exactly this method and path, or nullptr: the server answers 404.
using Router = RouteHandler (*)(std::string_view method, std::string_view path);

}  // namespace sorvel
