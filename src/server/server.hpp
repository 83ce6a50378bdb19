// The loopback HTTP/1.1 server the page talks to: one coroutine per accepted
// connection, one request per connection, one reply, then the connection ends.
// A connection from a process of another user is answered 403 before any of
// its bytes is read.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "server/app_state.hpp"
#include "server/peer_owner.hpp"
#include "server/route_handler.hpp"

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
  // Bodies held by all connections together; a large body that does not fit
  // waits (oldest first) until others are answered, within the body's time
  // limit; one that never came in time, or could never fit, is refused with
  // 503. Bodies up to 64 KiB (every page call) always pass.
  std::uint64_t max_body_bytes_in_flight = 128ull << 20;
  // Connections still sending their head; past it the oldest is closed, so
  // idle sockets cannot take every descriptor from the page.
  std::size_t max_connections_awaiting_head = 256;
  // Pause after a failed accept (descriptors exhausted, ...) before retrying.
  std::chrono::milliseconds accept_backoff{50};
  // Finds the handler of a method and path: the route table's lookup, handed
  // in by whoever starts the server (tests put their own routes here). The
  // server does not start without one.
  Router router = nullptr;
  // Where a connection's peer owner is looked up.
  PeerTables peer_tables{};
};

// Why the server did not start.
struct ServerStartFailure {
  std::string message;              // "Failed to bind local RPC port: <cause>"
  boost::system::error_code error;  // the system's cause, where it gave one
};

// Binds 127.0.0.1:0, starts the accept loop on the caller's executor and
// returns the port. It fails when the listener cannot be made (also when
// options.router is missing).
// The listener lives until the executor's io_context is stopped or destroyed.
// The head time-out applies to the body as well, counted from the end of the
// head, waiting for the body budget included.
boost::asio::awaitable<std::expected<std::uint16_t, ServerStartFailure>> start_rpc_server(
    std::shared_ptr<AppState> state, ServerOptions options = {});

// Raises the soft limit of open descriptors to the hard one, so the server
// does not run out at the usual 1,024. Returns the soft limit now in force.
std::uint64_t raise_open_file_limit();

}  // namespace sorvel
