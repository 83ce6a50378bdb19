// The server's reads and writes that try the socket before waiting: they give
// what asio's asynchronous operations give, whether the socket is ready or not.
#include "server/socket_io.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <chrono>
#include <string>
#include <thread>

namespace sorvel {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

// A connected pair on loopback, driven by one io_context on a thread of its own.
class SocketPair : public ::testing::Test {
 protected:
  void SetUp() override {
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    ours.connect(acceptor.local_endpoint());
    acceptor.accept(peer);
    runner = std::thread([this] { io.run(); });
  }
  void TearDown() override {
    work.reset();
    runner.join();
  }
  template <typename T>
  T run(asio::awaitable<T> op) {
    return asio::co_spawn(io, std::move(op), asio::use_future).get();
  }

  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  tcp::socket ours{io}, peer{io};
  std::thread runner;
};

TEST_F(SocketPair, ReadSomeSoonGivesWhatIsThereOrWaitsForIt) {
  std::array<char, 64> buf{};
  // Already there: read at once.
  asio::write(peer, asio::buffer(std::string_view("head")));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto [ec, n] = run(read_some_soon(ours, asio::buffer(buf)));
  EXPECT_FALSE(ec);
  EXPECT_EQ(std::string_view(buf.data(), n), "head");

  // Not there yet: the read waits for it.
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    asio::write(peer, asio::buffer(std::string_view("body")));
  });
  std::tie(ec, n) = run(read_some_soon(ours, asio::buffer(buf)));
  late.join();
  EXPECT_FALSE(ec);
  EXPECT_EQ(std::string_view(buf.data(), n), "body");

  // The peer's end: eof.
  peer.shutdown(tcp::socket::shutdown_send);
  std::tie(ec, n) = run(read_some_soon(ours, asio::buffer(buf)));
  EXPECT_EQ(ec, asio::error::eof);
  EXPECT_EQ(n, 0u);
}

// A reply larger than the socket's buffers goes out partly at once and the
// rest as the peer reads: every byte, in order, empty parts skipped.
TEST_F(SocketPair, WriteAllSoonSendsEveryByteInOrder) {
  std::string a(3 << 20, 'a'), c(5 << 20, 'c');
  for (std::size_t i = 0; i < a.size(); i += 4096) a[i] = static_cast<char>('A' + i / 4096 % 26);
  for (std::size_t i = 0; i < c.size(); i += 4096) c[i] = static_cast<char>('0' + i / 4096 % 10);
  const std::string b = "-middle-";
  const std::array<asio::const_buffer, 4> parts{asio::buffer(a), asio::const_buffer(), asio::buffer(b), asio::buffer(c)};

  // Small buffers: most of the reply must wait for the peer.
  ours.set_option(asio::socket_base::send_buffer_size(64 << 10));
  peer.set_option(asio::socket_base::receive_buffer_size(64 << 10));
  std::string received;
  std::thread reader([&] {
    std::array<char, 65536> chunk;
    error_code ec;
    for (;;) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));  // a slow peer
      const std::size_t n = peer.read_some(asio::buffer(chunk), ec);
      if (ec) break;
      received.append(chunk.data(), n);
    }
  });
  auto [ec, n] = run(write_all_soon(ours, parts));
  ours.shutdown(tcp::socket::shutdown_send);
  reader.join();
  EXPECT_FALSE(ec);
  EXPECT_EQ(n, a.size() + b.size() + c.size());
  EXPECT_TRUE(received == a + b + c) << received.size();

  // Nothing at all: done at once.
  std::tie(ec, n) = run(write_all_soon(ours, std::array<asio::const_buffer, 1>{}));
  EXPECT_FALSE(ec);
  EXPECT_EQ(n, 0u);
}

// A peer that is gone gives an error, not a signal that ends the process.
TEST_F(SocketPair, WriteAllSoonToAClosedPeerFails) {
  peer.close();
  const std::string big(4 << 20, 'x');
  error_code ec;
  for (int i = 0; i < 3 && !ec; ++i) {
    std::size_t n = 0;
    std::tie(ec, n) = run(write_all_soon(ours, std::array<asio::const_buffer, 1>{asio::buffer(big)}));
    EXPECT_LE(n, big.size());
  }
  EXPECT_TRUE(ec == asio::error::broken_pipe || ec == asio::error::connection_reset) << ec.message();
}

}  // namespace
}  // namespace sorvel
