// An in-process loopback server for the RPC tests, a raw client that sends
// bytes in chosen pieces and reads everything until the server closes, and
// the body of a reply sent in chunks.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <charconv>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/clipboard.hpp"
#include "platform/dialogs.hpp"
#include "server/app_state.hpp"
#include "server/server.hpp"

namespace sorvel::test {

inline constexpr std::string_view test_token = "3f2b8c1e-9a4d-4e7b-8c2a-1d5e6f7a8b9c";

// A router with no routes: every token-checked call is answered 404.
inline RouteHandler no_routes(std::string_view, std::string_view) { return nullptr; }

// io_context with four workers, an AppState and a started server; without a
// router of the test's own, no path is a route.
class RpcTestServer {
 public:
  explicit RpcTestServer(ServerOptions options = {}, std::string page = "<p>page</p>")
      : work_(io_.get_executor()), pool_(1) {
    if (!options.router) options.router = no_routes;
    state_ = std::make_shared<AppState>(DataPaths{}, std::string(test_token), std::move(page), AppData{},
                                        PlatformServices{std::make_shared<ScriptedFileDialogs>(),
                                                         std::make_shared<MemoryClipboard>()},
                                        pool_.get_executor(), nullptr);
    for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { io_.run(); });
    auto started = boost::asio::co_spawn(io_, start_rpc_server(state_, options), boost::asio::use_future).get();
    if (!started) throw std::runtime_error(started.error().message);
    port_ = *started;
  }
  ~RpcTestServer() {
    io_.stop();
    for (auto& t : threads_) t.join();
    pool_.join();
  }
  std::uint16_t port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::shared_ptr<AppState>& state() const { return state_; }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  boost::asio::thread_pool pool_;
  std::vector<std::thread> threads_;
  std::shared_ptr<AppState> state_;
  std::uint16_t port_ = 0;
};

// A blocking client socket on 127.0.0.1.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawClient(const RawClient&) = delete;

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void half_close() { ::shutdown(fd_, SHUT_WR); }

  // Reads until the server closes; nullopt when nothing ends within `limit`.
  std::optional<std::string> read_all(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char buf[65536];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n < 0) return out;  // reset: what came before it
      if (n == 0) return out;
      out.append(buf, static_cast<std::size_t>(n));
    }
  }

  // True when the server closed (EOF or reset) within `limit` without sending a byte.
  bool closed_silently(std::chrono::milliseconds limit) {
    auto got = read_all(limit);
    return got && got->empty();
  }

 private:
  int fd_ = -1;
};

// Sends `pieces` one write each, then optionally half-closes, then reads the reply.
inline std::string round_trip(std::uint16_t port, const std::vector<std::string>& pieces, bool half_close = false) {
  RawClient client(port);
  for (const auto& piece : pieces) client.send(piece);
  if (half_close) client.half_close();
  return client.read_all().value_or("<no end>");
}

inline std::string round_trip(std::uint16_t port, const std::string& request) {
  return round_trip(port, std::vector<std::string>{request});
}

// The body of a chunked reply, its chunks joined; "malformed" when its
// framing is broken or does not end with the last chunk.
inline std::string dechunked(std::string_view body) {
  std::string out;
  for (;;) {
    const std::size_t line_end = body.find("\r\n");
    if (line_end == std::string_view::npos || line_end == 0) return "malformed";
    std::size_t size = 0;
    const auto [end, error] = std::from_chars(body.data(), body.data() + line_end, size, 16);
    if (error != std::errc() || end != body.data() + line_end) return "malformed";
    body.remove_prefix(line_end + 2);
    if (body.size() < size + 2 || body.substr(size, 2) != "\r\n") return "malformed";
    if (size == 0) return body.size() == 2 ? out : "malformed";
    out += body.substr(0, size);
    body.remove_prefix(size + 2);
  }
}

}  // namespace sorvel::test
