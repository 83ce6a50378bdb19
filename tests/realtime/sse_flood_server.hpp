// A raw HTTP server on 127.0.0.1 for SSE tests that need a stream without
// end or a head that never comes (one thread per connection). By path:
//   /flood  answers 200 text/event-stream and sends numbered events until
//           the client goes away
//   /stall  reads the request and never answers it
//   /cut    answers 200, sends two events and half of a third, then resets
//           the connection
//   /big    answers 200, sends an event of 3 MiB and a small one, then keeps
//           the stream open until the client goes away
// It counts connections accepted and connections whose handling has ended.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <string>

#include "loopback_acceptor.hpp"

namespace sorvel::test {

class SseFloodServer {
 public:
  ~SseFloodServer() { acceptor_.stop(); }

  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.port()) + std::string(path);
  }
  std::size_t accepted() const { return acceptor_.accepted(); }
  std::size_t ended() const { return acceptor_.ended(); }
  bool wait_accepted(std::size_t n) const { return acceptor_.wait_accepted(n); }
  bool wait_ended(std::size_t n) const { return acceptor_.wait_ended(n); }

 private:
  void serve(boost::asio::ip::tcp::socket socket) {
    boost::system::error_code ec;
    boost::asio::streambuf head;
    boost::asio::read_until(socket, head, "\r\n\r\n", ec);
    if (ec) return;
    std::string line(boost::asio::buffers_begin(head.data()), boost::asio::buffers_end(head.data()));
    if (line.find(" /stall ") != std::string::npos) {
      char byte;
      while (!ec) socket.read_some(boost::asio::buffer(&byte, 1), ec);
      return;
    }
    boost::asio::write(socket,
                       boost::asio::buffer(std::string("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                                                       "Connection: close\r\n\r\n")),
                       ec);
    if (line.find(" /cut ") != std::string::npos) {
      boost::asio::write(socket, boost::asio::buffer(std::string("data: 0\n\ndata: 1\n\ndata: 2\n")), ec);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the data reaches the client first
      socket.set_option(boost::asio::socket_base::linger(true, 0), ec);
      socket.close(ec);
      return;
    }
    if (line.find(" /big ") != std::string::npos) {
      const std::string events = "data: " + std::string(3u << 20, 'b') + "\n\ndata: small\n\n";
      boost::asio::write(socket, boost::asio::buffer(events), ec);
      char byte;
      while (!ec) socket.read_some(boost::asio::buffer(&byte, 1), ec);
      return;
    }
    for (std::size_t i = 0; !ec && !acceptor_.stopping(); ++i)
      boost::asio::write(socket, boost::asio::buffer("data: " + std::to_string(i) + "\n\n"), ec);
  }

  LoopbackAcceptor acceptor_{[this](LoopbackAcceptor::Socket s) { serve(std::move(s)); }};
};

}  // namespace sorvel::test
