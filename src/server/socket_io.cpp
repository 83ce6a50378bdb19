/*
 * Tries each socket read or write synchronously in non-blocking mode, and falls back to asio's
 * asynchronous operation only when that try reports would_block or leaves bytes unwritten. Both
 * return an error code and a byte count; for a write, the count includes the bytes of the
 * synchronous try.
 */
#include "server/socket_io.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <vector>

namespace sorvel {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

// Synchronous tries must come back with would_block instead of waiting.
bool ready_for_tries(tcp::socket& socket) {
  if (socket.non_blocking()) return true;
  error_code ec;
  // If switching fails, the caller skips the synchronous try and goes straight to the asynchronous
  // operation.
  socket.non_blocking(true, ec);
  return !ec;
}

}  // namespace

asio::awaitable<SocketTransfer> read_some_soon(tcp::socket& socket, asio::mutable_buffer into) {
  if (ready_for_tries(socket)) {
    error_code ec;
    const std::size_t n = socket.read_some(into, ec);
    // Any other outcome, bytes, eof or an error, is returned at once.
    if (ec != asio::error::would_block) co_return SocketTransfer{ec, n};
  }
  co_return co_await socket.async_read_some(into, asio::as_tuple(asio::use_awaitable));
}

asio::awaitable<SocketTransfer> write_all_soon(tcp::socket& socket, std::span<const asio::const_buffer> buffers) {
  const std::size_t total = asio::buffer_size(buffers);
  std::size_t written = 0;
  if (ready_for_tries(socket)) {
    error_code ec;
    written = socket.write_some(buffers, ec);
    if (ec && ec != asio::error::would_block) co_return SocketTransfer{ec, written};
    if (written == total) co_return SocketTransfer{error_code{}, written};
  }
  // What did not fit waits for room.
  std::vector<asio::const_buffer> rest;
  // Skips the bytes already sent: with buffers of 5 and 10 bytes and 7 written, the first buffer
  // is dropped and the second resumes at its third byte.
  std::size_t skip = written;
  for (const asio::const_buffer& b : buffers) {
    if (skip >= b.size()) {
      skip -= b.size();
      continue;
    }
    rest.push_back(b + skip);
    skip = 0;
  }
  auto [ec, n] = co_await asio::async_write(socket, rest, asio::as_tuple(asio::use_awaitable));
  co_return SocketTransfer{ec, written + n};
}

}  // namespace sorvel
