// The loopback HTTP/1.1 server the page talks to: one coroutine per accepted
// connection, one request per connection, one reply, then the connection ends.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "rpc/app_state.hpp"
#include "rpc/routes.hpp"

namespace sorvel {

struct ServerOptions {
  // A peer that has not sent a whole head by then is disconnected.
  std::chrono::milliseconds head_timeout{30'000};
  // After a reply, how long the server keeps reading (and discarding) what the
  // peer still sends, so that closing does not reset the reply away.
  std::chrono::milliseconds drain_timeout{1'000};
  // A head without its end marker past this size is dropped unanswered.
  std::size_t max_head_bytes = 2'097'152;
  // A declared body above this is refused with 400 instead of being buffered.
  std::uint64_t max_body_bytes = 64ull << 20;
  // Pause after a failed accept (descriptors exhausted, ...) before retrying.
  std::chrono::milliseconds accept_backoff{50};
  // Finds the handler of a method and path; tests put their own routes here.
  RouteHandler (*router)(std::string_view method, std::string_view path) = find_route;
};

// Binds 127.0.0.1:0, starts the accept loop on the caller's executor and
// returns the port. The error is "Failed to bind local RPC port: <cause>".
// The listener lives until the executor's io_context is stopped or destroyed.
boost::asio::awaitable<std::expected<std::uint16_t, std::string>> start_rpc_server(std::shared_ptr<AppState> state,
                                                                                  ServerOptions options = {});

}  // namespace sorvel
