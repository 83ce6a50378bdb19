// A WebSocket server on 127.0.0.1 for tests (Boost.Beast, one thread per
// connection). What it does after the handshake depends on the path:
//   /echo        echoes text and binary messages
//   /hello       sends "hello", a 3-byte binary message and a ping, then echoes
//   /close-code  closes with code 1000 and an empty reason
//   /close-bare  closes with a close frame without a code
//   /close-why   closes with code 4000 and reason "bye now"
//   /drop        drops the TCP connection without a close frame
// With a TLS context (wss) every path echoes.
// It records each handshake's headers and every message received.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sorvel::test {

class WsTestServer {
 public:
  // `tls`: serve wss with this context (it must outlive the server).
  explicit WsTestServer(boost::asio::ssl::context* tls = nullptr)
      : tls_(tls), acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    accept_thread_ = std::thread([this] { accept_loop(); });
  }
  ~WsTestServer() {
    stopping_ = true;
    // A blocking accept does not notice close(): wake it with a connection.
    boost::system::error_code ec;
    boost::asio::ip::tcp::socket waker(io_);
    waker.connect(acceptor_.local_endpoint(), ec);
    accept_thread_.join();
    acceptor_.close(ec);
    waker.close(ec);
    for (auto& t : connections_) t.join();
  }

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  std::string url(std::string_view path) const {
    return std::string(tls_ ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port()) + std::string(path);
  }

  struct Handshake {
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string header(std::string_view name) const {
      for (const auto& [n, v] : headers)
        if (boost::beast::iequals(n, name)) return v;
      return "";
    }
    bool has(std::string_view name) const {
      for (const auto& [n, v] : headers)
        if (boost::beast::iequals(n, name)) return true;
      return false;
    }
  };
  std::vector<Handshake> handshakes() const {
    std::lock_guard lock(mutex_);
    return handshakes_;
  }
  std::vector<std::string> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::size_t pongs() const { return pongs_; }
  // Connections whose handling has ended (the peer went away or was closed).
  std::size_t ended() const { return ended_; }
  bool wait_ended(std::size_t n) const {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < limit) {
      if (ended_ >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Waits (at most ten seconds) until `n` messages have been received.
  bool wait_received(std::size_t n) const {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < limit) {
      if (received().size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  bool wait_pongs(std::size_t n) const {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < limit) {
      if (pongs_ >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  void accept_loop() {
    while (!stopping_) {
      boost::asio::ip::tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec || stopping_) return;
      connections_.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
    }
  }

  void serve(boost::asio::ip::tcp::socket socket) {
    namespace beast = boost::beast;
    namespace http = beast::http;
    namespace websocket = beast::websocket;
    struct CountEnd {
      std::atomic<std::size_t>& n;
      ~CountEnd() { ++n; }
    } count_end{ended_};
    try {
      if (tls_) return serve_tls(std::move(socket));
      beast::flat_buffer buffer;
      http::request<http::string_body> req;
      http::read(socket, buffer, req);
      Handshake hs;
      hs.target = std::string(req.target());
      for (const auto& field : req) hs.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
      {
        std::lock_guard lock(mutex_);
        handshakes_.push_back(hs);
      }
      websocket::stream<boost::asio::ip::tcp::socket> ws(std::move(socket));
      ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::pong) ++pongs_;
      });
      ws.accept(req);
      std::string path = hs.target.substr(0, hs.target.find('?'));
      if (path == "/close-code") return ws.close(websocket::close_reason(websocket::close_code::normal));
      if (path == "/close-bare") return ws.close(websocket::close_reason());
      if (path == "/close-why") return ws.close(websocket::close_reason(static_cast<websocket::close_code>(4000), "bye now"));
      if (path == "/drop") {
        ws.next_layer().shutdown(boost::asio::ip::tcp::socket::shutdown_both);
        ws.next_layer().close();
        return;
      }
      if (path == "/hello") {
        ws.text(true);
        ws.write(boost::asio::buffer(std::string("hello")));
        ws.binary(true);
        ws.write(boost::asio::buffer(std::string("\x01\x02\x03", 3)));
        ws.ping("p1");
      }
      for (;;) {
        beast::flat_buffer message;
        ws.read(message);
        std::string text = beast::buffers_to_string(message.data());
        {
          std::lock_guard lock(mutex_);
          received_.push_back(text);
        }
        ws.text(ws.got_text());
        ws.write(message.data());
      }
    } catch (const std::exception&) {
      // The peer went away, or the test ended.
    }
  }

  void serve_tls(boost::asio::ip::tcp::socket socket) {
    namespace beast = boost::beast;
    namespace websocket = beast::websocket;
    websocket::stream<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>> ws(std::move(socket), *tls_);
    ws.next_layer().handshake(boost::asio::ssl::stream_base::server);
    ws.accept();
    {
      std::lock_guard lock(mutex_);
      handshakes_.push_back({});
    }
    for (;;) {
      beast::flat_buffer message;
      ws.read(message);
      {
        std::lock_guard lock(mutex_);
        received_.push_back(beast::buffers_to_string(message.data()));
      }
      ws.text(ws.got_text());
      ws.write(message.data());
    }
  }

  boost::asio::ssl::context* tls_ = nullptr;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> stopping_{false};
  std::thread accept_thread_;
  std::vector<std::thread> connections_;
  mutable std::mutex mutex_;
  std::vector<Handshake> handshakes_;
  std::vector<std::string> received_;
  std::atomic<std::size_t> pongs_{0};
  std::atomic<std::size_t> ended_{0};
};

}  // namespace sorvel::test
