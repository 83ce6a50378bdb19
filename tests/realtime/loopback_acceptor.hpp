// The accepting half of the blocking test servers: listens on 127.0.0.1,
// runs `serve` on a thread of its own for each connection, and counts
// connections accepted and connections whose handling has ended.
// The owner calls stop() before its own members go away.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace sorvel::test {

// Waits (at most ten seconds) until `done` holds; whether it did.
inline bool wait_until(const std::function<bool()>& done) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < limit) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

class LoopbackAcceptor {
 public:
  using Socket = boost::asio::ip::tcp::socket;

  explicit LoopbackAcceptor(std::function<void(Socket)> serve)
      : serve_(std::move(serve)), acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    accept_thread_ = std::thread([this] { accept_loop(); });
  }
  ~LoopbackAcceptor() { stop(); }

  // Ends accepting and waits for every connection's handling to end.
  void stop() {
    if (stopping_.exchange(true)) return;
    // A blocking accept does not notice close(): wake it with a connection.
    boost::system::error_code ec;
    Socket waker(io_);
    waker.connect(acceptor_.local_endpoint(), ec);
    accept_thread_.join();
    acceptor_.close(ec);
    waker.close(ec);
    for (auto& t : connections_) t.join();
  }

  bool stopping() const { return stopping_; }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  std::size_t accepted() const { return accepted_; }
  std::size_t ended() const { return ended_; }
  bool wait_accepted(std::size_t n) const { return wait_until([&] { return accepted_ >= n; }); }
  bool wait_ended(std::size_t n) const { return wait_until([&] { return ended_ >= n; }); }

 private:
  void accept_loop() {
    while (!stopping_) {
      Socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec || stopping_) return;
      ++accepted_;
      connections_.emplace_back([this, s = std::move(socket)]() mutable {
        serve_(std::move(s));
        ++ended_;
      });
    }
  }

  std::function<void(Socket)> serve_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> stopping_{false};
  std::thread accept_thread_;
  std::vector<std::thread> connections_;
  std::atomic<std::size_t> accepted_{0};
  std::atomic<std::size_t> ended_{0};
};

}  // namespace sorvel::test
