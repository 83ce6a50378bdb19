// Scripted HTTP/1.1 servers on 127.0.0.1 for tests, each on a Boost.Asio
// io_context with one thread of its own; they stop when destroyed.
//
// LocalHttpServer: replies by path with what a handler returns.
//   LocalHttpServer server;                         // plain HTTP
//   LocalHttpServer tls(&TestCa::shared());          // HTTPS with the test CA's leaf
//   server.on("/hello", [](const SeenRequest& r) { return ScriptedReply::text("hi"); });
//   server.url("/hello")                             // "http://127.0.0.1:PORT/hello"
//   server.requests(), server.connection_count()     // what arrived, and on how many connections
// A path without a handler answers 404. Keep-alive is honoured; a request
// with "Connection: close" (or a reply with `close`) ends its connection.
//
// Replies can be held: `hold_head` waits for a Gate before the head goes out
// (slow server, time-outs, cancel while waiting); `hold_body` sends the head
// and the first `hold_body_after` body bytes, then waits (cancel mid-body).
// Bodies can be compressed (`coding`) and sent chunked (`chunked`).
//
// LocalProxy: a forward proxy for absolute-form requests (one request per
// client connection, relayed to the origin with "Connection: close") and
// CONNECT tunnels; `seen()` lists each request line it handled.
//
// Helpers: gzip_bytes, deflate_bytes (zlib-wrapped), brotli_bytes for
// crafting bodies; ScriptedReply::redirect for redirect chains;
// wait_for_requests to wait (bounded) until requests have arrived.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sorvel::test {

struct TestCa;
using Headers = std::vector<std::pair<std::string, std::string>>;

struct SeenRequest {
  std::string method;
  std::string target;   // as on the request line
  std::string path;     // target without the query
  std::string version;  // "HTTP/1.1"
  Headers headers;      // names in the case sent, arrival order
  std::string body;
  std::size_t connection = 0;  // 1-based number of the connection it came on

  // First value of a header (ASCII case ignored), or "" when absent.
  std::string header(std::string_view name) const;
  // Every value of a header, in order.
  std::vector<std::string> all(std::string_view name) const;
  bool has(std::string_view name) const;
};

// A latch held replies wait on; release() lets every waiter (present and future) go.
class Gate {
 public:
  virtual ~Gate() = default;
  virtual void release() = 0;
};

enum class Coding { Identity, Gzip, Deflate, Brotli };

struct ScriptedReply {
  int status = 200;
  std::string reason;  // empty: the usual phrase for the status
  Headers headers;     // Content-Length / Transfer-Encoding are added by the server
  std::string body;
  Coding coding = Coding::Identity;  // compresses `body` and adds Content-Encoding
  bool chunked = false;
  std::size_t chunk_size = 4096;
  bool close = false;            // close the connection after this reply
  bool no_length = false;        // neither Content-Length nor chunked: body ends at close
  std::shared_ptr<Gate> hold_head;
  std::shared_ptr<Gate> hold_body;
  std::size_t hold_body_after = 0;

  static ScriptedReply text(std::string body, int status = 200);
  static ScriptedReply json(std::string body, int status = 200);
  static ScriptedReply redirect(int status, std::string location);
};

using Handler = std::function<ScriptedReply(const SeenRequest&)>;

class LocalHttpServer {
 public:
  // HTTPS when `tls` is given (its leaf certificate and key are used).
  explicit LocalHttpServer(const TestCa* tls = nullptr);
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  std::uint16_t port() const;
  std::string origin() const;  // "http://127.0.0.1:PORT" (https for TLS)
  std::string url(std::string_view path) const;

  void on(std::string path, Handler handler);
  std::shared_ptr<Gate> gate();

  std::vector<SeenRequest> requests() const;
  std::size_t request_count() const;
  std::size_t connection_count() const;
  // Waits (at most `limit`) until `n` requests have arrived.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

class LocalProxy {
 public:
  LocalProxy();
  ~LocalProxy();
  std::uint16_t port() const;
  std::string url() const;  // "http://127.0.0.1:PORT"
  std::vector<std::string> seen() const;  // request lines, e.g. "GET http://127.0.0.1:1234/x HTTP/1.1"

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

std::string gzip_bytes(std::string_view data);
std::string deflate_bytes(std::string_view data);
std::string brotli_bytes(std::string_view data);

// The usual reason phrase of a status ("OK", "Not Found"), "" when unknown.
std::string_view reason_phrase(int status);

}  // namespace sorvel::test
