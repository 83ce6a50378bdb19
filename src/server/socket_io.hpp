// Reads and writes of the loopback server's coroutines that finish at once
// when the socket allows it. An asio operation that completes on its first
// try still hands its completion to the shared queue and wakes an idle worker
// to run it: on a small call, a thread hop for the request's read and another
// for the reply's write. These try the socket first and wait only when it has
// nothing to give or no room.
//
//   auto [ec, n] = co_await read_some_soon(socket, asio::buffer(chunk));
//   auto [ec, n] = co_await write_all_soon(socket, buffers);
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <span>
#include <tuple>

namespace sorvel {

using SocketTransfer = std::tuple<boost::system::error_code, std::size_t>;

// What async_read_some gives: some bytes, or eof, or the error. The socket is
// put in non-blocking mode for its synchronous tries (its asynchronous
// operations are not affected).
boost::asio::awaitable<SocketTransfer> read_some_soon(boost::asio::ip::tcp::socket& socket,
                                                      boost::asio::mutable_buffer into);

// What async_write gives: every byte of `buffers` in order, or the error and
// how many went out before it.
boost::asio::awaitable<SocketTransfer> write_all_soon(boost::asio::ip::tcp::socket& socket,
                                                      std::span<const boost::asio::const_buffer> buffers);

}  // namespace sorvel
