#include "support/local_http_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <brotli/encode.h>
#include <zlib.h>

#include <condition_variable>
#include <stdexcept>
#include <thread>

#include "support/test_tls.hpp"

namespace sorvel::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using asio::awaitable;
// Awaited operations return their error code alongside their results instead of throwing, so every
// step below checks the code and simply ends the coroutine on failure.
constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);

namespace {

// ASCII-only, case-insensitive equality, used for header names and for values such as "chunked"
// and "close". Strings of different lengths never match.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The window bits pick the wrapper, following zlib's convention: MAX_WBITS gives zlib-wrapped
// deflate (deflate_bytes) and 16 + MAX_WBITS gives gzip (gzip_bytes). The output buffer is sized
// from deflateBound plus slack so that one Z_FINISH call can produce everything; it is then cut to
// total_out.
std::string zlib_compress(std::string_view data, int window_bits) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The timer is set to the largest time point, so it never fires by itself and only a cancel ends a
// wait. release posts onto the io thread, so open_ and the timer are touched there only.
// shared_from_this keeps the gate alive until that posted handler runs.
class GateImpl final : public Gate, public std::enable_shared_from_this<GateImpl> {
 public:
  explicit GateImpl(std::shared_ptr<asio::io_context> io)
      : io_(std::move(io)), timer_(std::in_place, *io_, asio::steady_timer::time_point::max()) {}
  void release() override {
    std::lock_guard lock(m_);
    // After detach has dropped the io_context, release does nothing.
    if (!io_) return;
    asio::post(*io_, [self = shared_from_this()] {
      self->open_ = true;
      if (self->timer_) self->timer_->cancel();
    });
  }
  // The loop checks again after every wake, since a cancel ends async_wait. It also stops once
  // detach has reset the timer.
  awaitable<void> wait() {
    while (!open_ && timer_) co_await timer_->async_wait(tuple_awaitable);
  }
  // The server has stopped. A reply still waiting here holds this gate, and
  // the gate would hold the io_context that holds the waiting reply: let go
  // of the io_context so that it can free what still waits on it.
  void detach() {
    std::lock_guard lock(m_);
    timer_.reset();
    io_.reset();
  }

 private:
  std::mutex m_;
  std::shared_ptr<asio::io_context> io_;
  std::optional<asio::steady_timer> timer_;
  bool open_ = false;
};

struct ParsedHead {
  std::string method, target, version;
  Headers headers;
};

// The request line is split at its first and last space: "GET /a?b=1 HTTP/1.1" gives method GET,
// target "/a?b=1" and version "HTTP/1.1". A line with fewer than two spaces gives nullopt. Header
// parsing stops at the blank line. A header line without a colon is skipped. Values lose leading
// and trailing spaces and tabs. Names keep their case and duplicates keep their order.
std::optional<ParsedHead> parse_head(std::string_view text) {
  ParsedHead h;
  auto eol = text.find("\r\n");
  std::string_view line = text.substr(0, eol);
  auto a = line.find(' '), b = line.rfind(' ');
  if (a == std::string_view::npos || b == a) return std::nullopt;
  h.method = std::string(line.substr(0, a));
  h.target = std::string(line.substr(a + 1, b - a - 1));
  h.version = std::string(line.substr(b + 1));
  std::size_t pos = eol + 2;
  while (pos < text.size()) {
    auto e = text.find("\r\n", pos);
    if (e == std::string_view::npos || e == pos) break;
    std::string_view l = text.substr(pos, e - pos);
    pos = e + 2;
    auto c = l.find(':');
    if (c == std::string_view::npos) continue;
    std::string_view v = l.substr(c + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    h.headers.emplace_back(std::string(l.substr(0, c)), std::string(v));
  }
  return h;
}

// Returns the first value whose name matches, or empty. An absent header and an empty value
// therefore look the same here; SeenRequest::has tells them apart.
std::string header_of(const Headers& hs, std::string_view name) {
  for (const auto& [n, v] : hs)
    if (iequals(n, name)) return v;
  return {};
}

// Reads one request (head and body) from `s`; `buf` keeps bytes read ahead.
template <class Stream>
awaitable<std::optional<SeenRequest>> read_request(Stream& s, std::string& buf) {
  // read_until may read past the head; n counts up to and including the blank line. The bytes
  // after it stay in buf as the start of the body or of the next request on the same connection.
  auto [ec, n] = co_await asio::async_read_until(s, asio::dynamic_buffer(buf), "\r\n\r\n", tuple_awaitable);
  if (ec) co_return std::nullopt;
  auto head = parse_head(std::string_view(buf).substr(0, n));
  buf.erase(0, n);
  if (!head) co_return std::nullopt;
  SeenRequest r;
  r.method = head->method;
  r.target = head->target;
  r.path = r.target.substr(0, r.target.find('?'));
  r.version = head->version;
  r.headers = head->headers;
  // Chunked framing wins over Content-Length when both are present.
  if (iequals(header_of(r.headers, "transfer-encoding"), "chunked")) {
    for (;;) {
      auto [e1, m] = co_await asio::async_read_until(s, asio::dynamic_buffer(buf), "\r\n", tuple_awaitable);
      if (e1) co_return std::nullopt;
      // The size line is read as hex, and stoul stops at the first non-hex character, so "1a\r\n"
      // gives 26.
      std::size_t size = std::stoul(buf.substr(0, m), nullptr, 16);
      buf.erase(0, m);
      // It waits for the chunk data plus its trailing CRLF. For the last chunk, of size 0, those
      // two bytes are the CRLF that ends the message.
      while (buf.size() < size + 2) {
        char tmp[16384];
        auto [e2, k] = co_await s.async_read_some(asio::buffer(tmp), tuple_awaitable);
        if (e2) co_return std::nullopt;
        buf.append(tmp, k);
      }
      r.body.append(buf, 0, size);
      buf.erase(0, size + 2);
      if (size == 0) break;
    }
  } else if (auto cl = header_of(r.headers, "content-length"); !cl.empty()) {
    std::size_t len = std::stoul(cl);
    while (buf.size() < len) {
      char tmp[65536];
      auto [e2, k] = co_await s.async_read_some(asio::buffer(tmp), tuple_awaitable);
      if (e2) co_return std::nullopt;
      buf.append(tmp, k);
    }
    r.body = buf.substr(0, len);
    buf.erase(0, len);
  }
  co_return r;
}

std::string encode_body(const ScriptedReply& reply) {
  switch (reply.coding) {
    case Coding::Gzip: return gzip_bytes(reply.body);
    case Coding::Deflate: return deflate_bytes(reply.body);
    case Coding::Brotli: return brotli_bytes(reply.body);
    case Coding::Identity: break;
  }
  return reply.body;
}

}  // namespace

// ---- SeenRequest ----

std::string SeenRequest::header(std::string_view name) const { return header_of(headers, name); }

std::vector<std::string> SeenRequest::all(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers)
    if (iequals(n, name)) out.push_back(v);
  return out;
}

// Unlike header(), this tells a header sent with an empty value from one that was not sent.
bool SeenRequest::has(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (iequals(n, name)) return true;
  return false;
}

// ---- ScriptedReply ----

ScriptedReply ScriptedReply::text(std::string body, int status) {
  ScriptedReply r;
  r.status = status;
  r.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  r.body = std::move(body);
  return r;
}

ScriptedReply ScriptedReply::json(std::string body, int status) {
  ScriptedReply r;
  r.status = status;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = std::move(body);
  return r;
}

// A redirect carries only a Location header and a short body, with no Content-Type.
ScriptedReply ScriptedReply::redirect(int status, std::string location) {
  ScriptedReply r;
  r.status = status;
  r.headers = {{"Location", std::move(location)}};
  r.body = "moved";
  return r;
}

// ---- LocalHttpServer ----

struct LocalHttpServer::Impl {
  // The io_context is shared so that gates and the thread's lambda can hold it too.
  std::shared_ptr<asio::io_context> io = std::make_shared<asio::io_context>();
  tcp::acceptor acceptor{*io};
  std::optional<asio::ssl::context> ssl;
  std::thread thread;
  mutable std::mutex m;
  mutable std::condition_variable cv;
  std::map<std::string, Handler> handlers;
  std::vector<SeenRequest> seen;
  // Counts accepted connections from 1. Each request is tagged with its connection's number, so
  // tests can tell whether a connection was reused.
  std::size_t connections = 0;
  // Held weakly: the server does not keep gates alive, and the destructor detaches only those that
  // still exist.
  std::vector<std::weak_ptr<GateImpl>> gates;

  awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, sock] = co_await acceptor.async_accept(tuple_awaitable);
      if (ec) co_return;
      std::size_t number;
      {
        std::lock_guard lock(m);
        // Taken under the lock because connection_count reads it from the test's thread.
        number = ++connections;
      }
      // Turns off Nagle's delay so small writes, such as a head written before a held body, go out
      // at once.
      sock.set_option(tcp::no_delay(true));
      if (ssl) {
        // The stream lives in a shared_ptr so the spawned coroutine owns it after this loop
        // iteration moves on.
        auto stream = std::make_shared<asio::ssl::stream<tcp::socket>>(std::move(sock), *ssl);
        asio::co_spawn(*io, serve_tls(stream, number), asio::detached);
      } else {
        auto stream = std::make_shared<tcp::socket>(std::move(sock));
        asio::co_spawn(*io, serve(stream, number), asio::detached);
      }
    }
  }

  awaitable<void> serve_tls(std::shared_ptr<asio::ssl::stream<tcp::socket>> s, std::size_t number) {
    // A failed handshake drops the connection before any request is recorded.
    auto [ec] = co_await s->async_handshake(asio::ssl::stream_base::server, tuple_awaitable);
    if (ec) co_return;
    co_await serve(s, number);
  }

  template <class Stream>
  awaitable<void> serve(std::shared_ptr<Stream> s, std::size_t number) {
    std::string buf;
    for (;;) {
      auto req = co_await read_request(*s, buf);
      if (!req) co_return;
      req->connection = number;
      Handler handler;
      {
        std::lock_guard lock(m);
        // The request is recorded before its handler runs or any reply is written, so
        // wait_for_requests can return while the reply is still unsent.
        seen.push_back(*req);
        // The handler is copied under the lock so on() may replace it meanwhile; the copy runs
        // outside the lock, on the io thread.
        if (auto it = handlers.find(req->path); it != handlers.end()) handler = it->second;
      }
      cv.notify_all();
      ScriptedReply reply = handler ? handler(*req) : ScriptedReply::text("not found", 404);
      // The connection closes when the reply asks for it, when the body has no length (then only
      // the close marks its end), or when the client sent Connection: close.
      bool close = reply.close || reply.no_length || iequals(req->header("connection"), "close");

      std::string body = encode_body(reply);
      // Without a custom reason the table is used, and an unlisted status gets an empty phrase,
      // for example "HTTP/1.1 599 \r\n".
      std::string reason = reply.reason.empty() ? std::string(reason_phrase(reply.status)) : reply.reason;
      std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason + "\r\n";
      for (const auto& [n, v] : reply.headers) head += n + ": " + v + "\r\n";
      if (reply.coding == Coding::Gzip) head += "Content-Encoding: gzip\r\n";
      if (reply.coding == Coding::Deflate) head += "Content-Encoding: deflate\r\n";
      if (reply.coding == Coding::Brotli) head += "Content-Encoding: br\r\n";
      // For HEAD, 204 and 304 only the head is sent. Content-Length still gives the encoded body's
      // size.
      bool bodiless = req->method == "HEAD" || reply.status == 204 || reply.status == 304;
      std::string wire;
      if (reply.chunked) {
        head += "Transfer-Encoding: chunked\r\n";
        if (!bodiless) {
          // The encoded body is cut into chunk_size pieces: 10 bytes with chunk_size 4 give chunks
          // of 4, 4 and 2 bytes, then "0\r\n\r\n".
          for (std::size_t i = 0; i < body.size(); i += reply.chunk_size) {
            std::size_t len = std::min(reply.chunk_size, body.size() - i);
            char hex[32];
            std::snprintf(hex, sizeof hex, "%zx\r\n", len);
            wire += hex;
            wire.append(body, i, len);
            wire += "\r\n";
          }
          wire += "0\r\n\r\n";
        }
      } else {
        if (!reply.no_length) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        if (!bodiless) wire = std::move(body);
      }
      if (close) head += "Connection: close\r\n";
      head += "\r\n";

      // With hold_head set, nothing at all is written until the gate opens.
      if (reply.hold_head) co_await static_cast<GateImpl&>(*reply.hold_head).wait();
      if (reply.hold_body) {
        // It writes the head plus the first hold_body_after bytes of the wire, chunk framing
        // included when chunked, clamped to the wire's size. It then waits for the gate before
        // writing the rest.
        std::size_t first = std::min(reply.hold_body_after, wire.size());
        auto [e1, n1] = co_await asio::async_write(*s, asio::buffer(head + wire.substr(0, first)), tuple_awaitable);
        if (e1) co_return;
        co_await static_cast<GateImpl&>(*reply.hold_body).wait();
        auto [e2, n2] = co_await asio::async_write(*s, asio::buffer(wire.data() + first, wire.size() - first), tuple_awaitable);
        if (e2) co_return;
      } else {
        std::string all = head + wire;
        auto [e1, n1] = co_await asio::async_write(*s, asio::buffer(all), tuple_awaitable);
        if (e1) co_return;
      }
      if (close) {
        boost::system::error_code ignored;
        // Shutdown then close, ignoring errors: the peer may already be gone.
        s->lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
        s->lowest_layer().close(ignored);
        co_return;
      }
    }
  }
};

// With a TestCa, its leaf certificate chain and PEM key serve TLS. Binding to port 0 lets the
// system pick a free port, which port() reads back. The accept loop is spawned before run()
// starts, so run has work and does not return at once.
LocalHttpServer::LocalHttpServer(const TestCa* tls) : impl_(std::make_unique<Impl>()) {
  auto& im = *impl_;
  if (tls) {
    im.ssl.emplace(asio::ssl::context::tls_server);
    im.ssl->use_certificate_chain(asio::buffer(tls->leaf_cert_pem));
    im.ssl->use_private_key(asio::buffer(tls->leaf_key_pem), asio::ssl::context::pem);
  }
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  im.acceptor.open(ep.protocol());
  im.acceptor.set_option(tcp::acceptor::reuse_address(true));
  im.acceptor.bind(ep);
  im.acceptor.listen();
  asio::co_spawn(*im.io, im.accept_loop(), asio::detached);
  im.thread = std::thread([io = im.io] { io->run(); });
}

LocalHttpServer::~LocalHttpServer() {
  // Stop, then join: after the join no handler runs, so detaching gates afterwards touches nothing
  // in use.
  impl_->io->stop();
  impl_->thread.join();
  for (const auto& g : impl_->gates)
    if (auto gate = g.lock()) gate->detach();
}

std::uint16_t LocalHttpServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string LocalHttpServer::origin() const {
  return std::string(impl_->ssl ? "https" : "http") + "://127.0.0.1:" + std::to_string(port());
}

std::string LocalHttpServer::url(std::string_view path) const { return origin() + std::string(path); }

// Handlers match the request path exactly, with the query already cut off by read_request's
// caller. A second call for a path replaces the first handler.
void LocalHttpServer::on(std::string path, Handler handler) {
  std::lock_guard lock(impl_->m);
  impl_->handlers[std::move(path)] = std::move(handler);
}

std::shared_ptr<Gate> LocalHttpServer::gate() {
  auto gate = std::make_shared<GateImpl>(impl_->io);
  std::lock_guard lock(impl_->m);
  impl_->gates.push_back(gate);
  return gate;
}

std::vector<SeenRequest> LocalHttpServer::requests() const {
  std::lock_guard lock(impl_->m);
  return impl_->seen;
}

std::size_t LocalHttpServer::request_count() const {
  std::lock_guard lock(impl_->m);
  return impl_->seen.size();
}

std::size_t LocalHttpServer::connection_count() const {
  std::lock_guard lock(impl_->m);
  return impl_->connections;
}

bool LocalHttpServer::wait_for_requests(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->m);
  // True once at least n requests have been seen, false if limit passes first. The count is
  // checked under the lock each time serve notifies.
  return impl_->cv.wait_for(lock, limit, [&] { return impl_->seen.size() >= n; });
}

// ---- LocalProxy ----

struct LocalProxy::Impl {
  std::shared_ptr<asio::io_context> io = std::make_shared<asio::io_context>();
  tcp::acceptor acceptor{*io};
  std::thread thread;
  mutable std::mutex m;
  // Each request line as "METHOD target version", including CONNECT lines.
  std::vector<std::string> seen;

  awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, sock] = co_await acceptor.async_accept(tuple_awaitable);
      if (ec) co_return;
      asio::co_spawn(*io, serve(std::make_shared<tcp::socket>(std::move(sock))), asio::detached);
    }
  }

  // Copies until a read or a write fails (end of stream included), then shuts down the sending
  // side of `to` so that its peer sees the end.
  static awaitable<void> pipe(std::shared_ptr<tcp::socket> from, std::shared_ptr<tcp::socket> to) {
    char buf[65536];
    for (;;) {
      auto [e1, n] = co_await from->async_read_some(asio::buffer(buf), tuple_awaitable);
      if (e1) break;
      auto [e2, k] = co_await asio::async_write(*to, asio::buffer(buf, n), tuple_awaitable);
      if (e2) break;
    }
    boost::system::error_code ignored;
    to->shutdown(tcp::socket::shutdown_send, ignored);
  }

  // Handles one request per client connection: either a CONNECT tunnel or a single forwarded
  // exchange.
  awaitable<void> serve(std::shared_ptr<tcp::socket> client) {
    std::string buf;
    auto req = co_await read_request(*client, buf);
    if (!req) co_return;
    {
      std::lock_guard lock(m);
      seen.push_back(req->method + " " + req->target + " " + req->version);
    }
    std::string host_port;
    std::string path = "/";
    if (req->method == "CONNECT") {
      host_port = req->target;
    } else {
      std::string_view t = req->target;
      auto scheme = t.find("://");
      if (scheme == std::string_view::npos) co_return;
      t.remove_prefix(scheme + 3);
      auto slash = t.find('/');
      host_port = std::string(t.substr(0, slash));
      if (slash != std::string_view::npos) path = std::string(t.substr(slash));
    }
    // Splits at the last colon; without one the port is "80". "localhost:8080" gives "localhost"
    // and "8080".
    auto colon = host_port.rfind(':');
    std::string host = host_port.substr(0, colon);
    std::string port = colon == std::string::npos ? "80" : host_port.substr(colon + 1);
    auto origin = std::make_shared<tcp::socket>(*io);
    tcp::resolver resolver(*io);
    auto [er, results] = co_await resolver.async_resolve(host, port, tuple_awaitable);
    // A failed lookup ends the connection without a reply; a failed connect gets a 502 instead.
    if (er) co_return;
    auto [ec, ep] = co_await asio::async_connect(*origin, results, tuple_awaitable);
    if (ec) {
      std::string reply = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      co_await asio::async_write(*client, asio::buffer(reply), tuple_awaitable);
      co_return;
    }
    if (req->method == "CONNECT") {
      std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
      auto [e1, n1] = co_await asio::async_write(*client, asio::buffer(ok), tuple_awaitable);
      if (e1) co_return;
      // Bytes the client sent right after the CONNECT head, already read into buf, go to the
      // origin first so none are lost.
      if (!buf.empty()) co_await asio::async_write(*origin, asio::buffer(buf), tuple_awaitable);
      // One direction is spawned and the other awaited, so serve ends when the origin-to-client
      // side finishes.
      asio::co_spawn(*io, pipe(client, origin), asio::detached);
      co_await pipe(origin, client);
      co_return;
    }
    // The request goes on in origin form as HTTP/1.1. Proxy-Connection, Connection and
    // Proxy-Authorization are dropped, and Connection: close is added so the origin ends the
    // stream after its reply and pipe sees that end.
    std::string out = req->method + " " + path + " HTTP/1.1\r\n";
    for (const auto& [n, v] : req->headers) {
      if (iequals(n, "proxy-connection") || iequals(n, "connection") || iequals(n, "proxy-authorization")) continue;
      out += n + ": " + v + "\r\n";
    }
    out += "Connection: close\r\n\r\n" + req->body;
    auto [e1, n1] = co_await asio::async_write(*origin, asio::buffer(out), tuple_awaitable);
    if (e1) co_return;
    co_await pipe(origin, client);
    boost::system::error_code ignored;
    client->close(ignored);
  }
};

LocalProxy::LocalProxy() : impl_(std::make_unique<Impl>()) {
  auto& im = *impl_;
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  im.acceptor.open(ep.protocol());
  im.acceptor.set_option(tcp::acceptor::reuse_address(true));
  im.acceptor.bind(ep);
  im.acceptor.listen();
  asio::co_spawn(*im.io, im.accept_loop(), asio::detached);
  im.thread = std::thread([io = im.io] { io->run(); });
}

LocalProxy::~LocalProxy() {
  impl_->io->stop();
  impl_->thread.join();
}

std::uint16_t LocalProxy::port() const { return impl_->acceptor.local_endpoint().port(); }
std::string LocalProxy::url() const { return "http://127.0.0.1:" + std::to_string(port()); }

std::vector<std::string> LocalProxy::seen() const {
  std::lock_guard lock(impl_->m);
  return impl_->seen;
}

// ---- Helpers ----

std::string gzip_bytes(std::string_view data) { return zlib_compress(data, 16 + MAX_WBITS); }
std::string deflate_bytes(std::string_view data) { return zlib_compress(data, MAX_WBITS); }

// Quality 5 with the default window. A maximum size of 0 (input too large to bound) falls back to
// the input size plus 1024. Failure throws rather than returning partial bytes.
std::string brotli_bytes(std::string_view data) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

// Only the listed statuses have a phrase; any other gives an empty string.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    default: return "";
  }
}

}  // namespace sorvel::test
