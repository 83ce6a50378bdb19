// A WebSocket server on 127.0.0.1 for tests (Boost.Beast, one thread per
// connection). What it does after the handshake depends on the path:
//   /echo        echoes text and binary messages
//   /hello       sends "hello", a 3-byte binary message and a ping, then echoes
//   /close-code  closes with code 1000 and an empty reason
//   /close-bare  closes with a close frame without a code
//   /close-why   closes with code 4000 and reason "bye now"
//   /drop        drops the TCP connection without a close frame
//   /reset       resets the TCP connection (RST) after the handshake
//   /refuse      answers the upgrade with 403 Forbidden
//   /stall       reads the upgrade request and never answers it
//   /late        waits 300 ms before it accepts the upgrade, then echoes
//   /flood       sends numbered messages until the peer goes away
//   /big         sends one text message of 2 MiB + 1 byte, then echoes
//   /burst?n=N&size=S  sends N text messages of S bytes, then echoes
//   /sink-reset  reads nothing; resets the connection once reset_sinks() is called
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

#include "loopback_acceptor.hpp"
#include <string>
#include <thread>
#include <vector>

namespace sorvel::test {

class WsTestServer {
 public:
  // `tls`: serve wss with this context (it must outlive the server).
  explicit WsTestServer(boost::asio::ssl::context* tls = nullptr) : tls_(tls) {}
  ~WsTestServer() { acceptor_.stop(); }

  std::uint16_t port() const { return acceptor_.port(); }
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
  // Connections accepted so far (upgrade or not).
  std::size_t accepted() const { return acceptor_.accepted(); }
  // Connections whose handling has ended (the peer went away or was closed).
  std::size_t ended() const { return acceptor_.ended(); }
  bool wait_ended(std::size_t n) const { return acceptor_.wait_ended(n); }
  // Waits (at most ten seconds) until `n` messages have been received.
  bool wait_received(std::size_t n) const { return wait_until([&] { return received().size() >= n; }); }
  bool wait_pongs(std::size_t n) const { return wait_until([&] { return pongs_ >= n; }); }
  // Lets every /sink-reset connection reset its peer; rearm_sinks() holds later ones again.
  void reset_sinks() { reset_sinks_ = true; }
  void rearm_sinks() { reset_sinks_ = false; }

 private:
  void serve(boost::asio::ip::tcp::socket socket) {
    namespace beast = boost::beast;
    namespace http = beast::http;
    namespace websocket = beast::websocket;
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
      std::string path = hs.target.substr(0, hs.target.find('?'));
      if (path == "/refuse") {
        http::response<http::string_body> no(http::status::forbidden, 11);
        no.body() = "no";
        no.prepare_payload();
        http::write(socket, no);
        return;
      }
      if (path == "/stall") {
        // Holds the upgrade until the client goes away.
        char byte;
        boost::system::error_code ignored;
        socket.read_some(boost::asio::buffer(&byte, 1), ignored);
        return;
      }
      if (path == "/late") std::this_thread::sleep_for(std::chrono::milliseconds(300));
      websocket::stream<boost::asio::ip::tcp::socket> ws(std::move(socket));
      ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::pong) ++pongs_;
      });
      ws.accept(req);
      if (path == "/close-code") return ws.close(websocket::close_reason(websocket::close_code::normal));
      if (path == "/close-bare") return ws.close(websocket::close_reason());
      if (path == "/close-why") return ws.close(websocket::close_reason(static_cast<websocket::close_code>(4000), "bye now"));
      if (path == "/drop") {
        ws.next_layer().shutdown(boost::asio::ip::tcp::socket::shutdown_both);
        ws.next_layer().close();
        return;
      }
      if (path == "/reset") {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the 101 reaches the client first
        return reset(ws.next_layer());
      }
      if (path == "/sink-reset") {
        while (!reset_sinks_ && !acceptor_.stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return reset(ws.next_layer());
      }
      if (path == "/flood") {
        ws.text(true);
        for (std::size_t i = 0;; ++i) ws.write(boost::asio::buffer("m" + std::to_string(i)));
      }
      if (path == "/big") {
        ws.text(true);
        ws.write(boost::asio::buffer(std::string((2u << 20) + 1, 'b')));
      }
      if (path == "/burst") {
        std::size_t n = query_number(hs.target, "n"), size = query_number(hs.target, "size");
        std::string message(size, 'x');
        ws.text(true);
        for (std::size_t i = 0; i < n; ++i) ws.write(boost::asio::buffer(message));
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

  static void reset(boost::asio::ip::tcp::socket& socket) {
    socket.set_option(boost::asio::socket_base::linger(true, 0));
    socket.close();
  }

  static std::size_t query_number(const std::string& target, const std::string& name) {
    auto at = target.find(name + "=");
    return at == std::string::npos ? 0 : std::stoul(target.substr(at + name.size() + 1));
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
  mutable std::mutex mutex_;
  std::vector<Handshake> handshakes_;
  std::vector<std::string> received_;
  std::atomic<std::size_t> pongs_{0};
  std::atomic<bool> reset_sinks_{false};
  LoopbackAcceptor acceptor_{[this](LoopbackAcceptor::Socket s) { serve(std::move(s)); }};  // last: serves the above
};

}  // namespace sorvel::test
