#include "server/server.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "model/big_buffer.hpp"
#include "server/deadline_sweep.hpp"
#include "server/gate.hpp"
#include "server/handler_failure.hpp"
#include "server/http_head.hpp"
#include "server/peer_owner.hpp"
#include "server/reply.hpp"
#include "server/socket_io.hpp"

namespace sorvel {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::size_t read_chunk_bytes = 8192;
// A body is read up to this much at a time.
constexpr std::size_t read_body_bytes = std::size_t{1} << 20;

// Sent with the page only: it must not be framed by another site, nor sniffed.
constexpr std::string_view page_extra_headers =
    "X-Frame-Options: DENY\r\n"
    "Content-Security-Policy: frame-ancestors 'none'\r\n"
    "X-Content-Type-Options: nosniff\r\n";

constexpr std::uint64_t body_bytes_always_admitted = 64 << 10;

// Connections' time limits are kept to within this.
constexpr std::chrono::milliseconds kDeadlineTick{100};

// Peer lookups run on the runtime's four workers, one at a time each.
constexpr std::size_t kPeerLookupSockets = 4;

// One accepted connection. Its socket lives on the connection's strand; a
// passed time limit closes it there, so the close and the coroutine never
// run at once.
struct Connection {
  explicit Connection(tcp::socket s) : socket(std::move(s)) {}
  tcp::socket socket;
  unsigned deadline_generation = 0;  // on the strand
  std::uint64_t accept_order = 0;
};

// A large body waiting for its share of the budget. Its timer lives on its
// connection's strand; a release that grants the share cancels it there.
struct BodyWait {
  explicit BodyWait(std::uint64_t n, const asio::any_io_executor& strand) : bytes(n), timer(strand) {}
  std::uint64_t bytes;
  bool granted = false;  // under the budget's mutex
  asio::steady_timer timer;
};

// The server's budget of large body bytes held at once. A body that does not
// fit waits, first come first served, until enough is given back.
struct BodyBudgetState {
  std::mutex mutex;
  std::uint64_t in_use = 0;
  std::deque<std::shared_ptr<BodyWait>> waiting;  // oldest first

  // Grants the oldest waiting bodies while they fit. Under `mutex`.
  void grant_waiting(std::uint64_t limit) {
    while (!waiting.empty() && in_use + waiting.front()->bytes <= limit) {
      std::shared_ptr<BodyWait> next = std::move(waiting.front());
      waiting.pop_front();
      in_use += next->bytes;
      next->granted = true;
      asio::post(next->timer.get_executor(), [next] { next->timer.cancel(); });
    }
  }
};

// What all connections of one server share: those still sending their head,
// oldest first, the budget of body bytes, and who may connect.
struct ServerShared {
  explicit ServerShared(const PeerTables& tables) : peer_owners(kPeerLookupSockets, tables) {}
  std::shared_ptr<DeadlineSweep> deadlines;
  PeerOwners peer_owners;
  const uid_t own_uid = ::geteuid();
  std::mutex mutex;
  std::map<std::uint64_t, std::weak_ptr<Connection>> awaiting_head;
  std::uint64_t accepted = 0;
  BodyBudgetState body_budget;
};

struct ServerContext {
  std::shared_ptr<AppState> state;
  ServerOptions options;
  std::uint16_t port = 0;
  std::shared_ptr<ServerShared> shared;
};

void close_on_own_strand(const std::shared_ptr<Connection>& conn) {
  asio::post(conn->socket.get_executor(), [conn] {
    error_code ignored;
    conn->socket.close(ignored);
  });
}

// Registers a new connection as awaiting its head; past the cap the oldest
// such connection is closed.
void note_awaiting_head(ServerContext& context, const std::shared_ptr<Connection>& conn) {
  std::shared_ptr<Connection> evicted;
  {
    std::lock_guard lock(context.shared->mutex);
    conn->accept_order = context.shared->accepted++;
    auto& waiting = context.shared->awaiting_head;
    waiting.emplace(conn->accept_order, conn);
    if (waiting.size() > context.options.max_connections_awaiting_head) {
      evicted = waiting.begin()->second.lock();
      waiting.erase(waiting.begin());
    }
  }
  if (evicted) close_on_own_strand(evicted);
}

// Ends a connection's place in the head-waiting list (idempotent).
class HeadWait {
 public:
  HeadWait(ServerShared& shared, std::uint64_t order) : shared_(shared), order_(order) {}
  ~HeadWait() { done(); }
  HeadWait(const HeadWait&) = delete;
  HeadWait& operator=(const HeadWait&) = delete;
  void done() {
    if (finished_) return;
    finished_ = true;
    std::lock_guard lock(shared_.mutex);
    shared_.awaiting_head.erase(order_);
  }

 private:
  ServerShared& shared_;
  std::uint64_t order_;
  bool finished_ = false;
};

// A share of the server's body budget, given back when the request is done.
// Bodies up to body_bytes_always_admitted take no share.
class BodyBudget {
 public:
  BodyBudget(BodyBudgetState& state, std::uint64_t limit) : state_(state), limit_(limit) {}
  ~BodyBudget() { release(); }
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // Takes `bytes` of the budget, waiting on `strand` until they fit or
  // `deadline` passes. False when they never came (or can never fit).
  asio::awaitable<bool> acquire(std::uint64_t bytes, const asio::any_io_executor& strand,
                                std::chrono::steady_clock::time_point deadline) {
    if (bytes <= body_bytes_always_admitted) co_return true;
    std::shared_ptr<BodyWait> wait;
    {
      std::lock_guard lock(state_.mutex);
      if (bytes > limit_) co_return false;
      if (state_.waiting.empty() && state_.in_use + bytes <= limit_) {
        state_.in_use += bytes;
        bytes_ = bytes;
        co_return true;
      }
      wait = std::make_shared<BodyWait>(bytes, strand);
      state_.waiting.push_back(wait);
    }
    for (;;) {
      wait->timer.expires_at(deadline);
      auto [ec] = co_await wait->timer.async_wait(asio::as_tuple(asio::use_awaitable));
      std::lock_guard lock(state_.mutex);
      if (wait->granted) {
        bytes_ = bytes;
        co_return true;
      }
      if (!ec || std::chrono::steady_clock::now() >= deadline) {
        // Its place goes; a smaller body behind it may fit now.
        std::erase(state_.waiting, wait);
        state_.grant_waiting(limit_);
        co_return false;
      }
    }
  }

  void release() {
    if (!bytes_) return;
    std::lock_guard lock(state_.mutex);
    state_.in_use -= bytes_;
    bytes_ = 0;
    state_.grant_waiting(limit_);
  }

 private:
  BodyBudgetState& state_;
  std::uint64_t limit_;
  std::uint64_t bytes_ = 0;
};

// Closes the socket when `after` passes before disarm_deadline (within a
// tick of the sweep); a pending read then ends with an error.
void arm_deadline(ServerShared& shared, const std::shared_ptr<Connection>& conn, std::chrono::milliseconds after) {
  const unsigned generation = ++conn->deadline_generation;
  shared.deadlines->set(conn.get(), std::chrono::steady_clock::now() + after,
                        [weak = std::weak_ptr<Connection>(conn), generation] {
                          std::shared_ptr<Connection> passed = weak.lock();
                          if (!passed) return;
                          asio::post(passed->socket.get_executor(), [passed, generation] {
                            if (passed->deadline_generation != generation) return;
                            error_code ignored;
                            passed->socket.close(ignored);
                          });
                        });
}

void disarm_deadline(ServerShared& shared, Connection& conn) {
  ++conn.deadline_generation;
  shared.deadlines->clear(&conn);
}

// Ends our side after the reply, then reads until the peer closes (or the drain
// time runs out) so that unread request bytes do not turn the close into a reset.
asio::awaitable<void> finish_connection(ServerShared& shared, std::shared_ptr<Connection> conn,
                                        std::chrono::milliseconds drain_timeout) {
  error_code ec;
  conn->socket.shutdown(tcp::socket::shutdown_send, ec);
  if (!ec) {
    arm_deadline(shared, conn, drain_timeout);
    std::array<char, read_chunk_bytes> sink;
    for (;;) {
      auto [read_error, n] = co_await read_some_soon(conn->socket, asio::buffer(sink));
      (void)n;
      if (read_error) break;
    }
  }
  disarm_deadline(shared, *conn);
  conn->socket.close(ec);
}

asio::awaitable<void> handle_connection(std::shared_ptr<Connection> conn, ServerContext context) {
  const ServerOptions& options = context.options;
  std::string buffer;
  std::array<char, read_chunk_bytes> chunk;

  ServerShared& shared = *context.shared;
  HeadWait head_wait(shared, conn->accept_order);
  // Another user of the machine gets nothing, the page included: it carries
  // the token. A peer that has already closed is refused as well. A lookup
  // that found no descriptor to ask with knows nothing of the peer, which is
  // most likely the owner's window: it is told to come back, as when the
  // server is busy.
  const std::expected<uid_t, PeerLookupFailure> owner = shared.peer_owners.owner_of_peer(conn->socket.native_handle());
  if (!owner && owner.error() == PeerLookupFailure::out_of_descriptors) {
    co_await write_refusal_reply(conn->socket, 503, "Server busy: no file descriptor free to check the connection");
    co_await finish_connection(shared, conn, options.drain_timeout);
    co_return;
  }
  if (owner != shared.own_uid) {
    co_await write_refusal_reply(conn->socket, 403, "Forbidden");
    co_await finish_connection(shared, conn, options.drain_timeout);
    co_return;
  }

  // Head.
  HeadEndFinder finder;
  std::size_t head_end = 0;
  arm_deadline(shared, conn, options.head_timeout);
  for (;;) {
    auto [ec, n] = co_await read_some_soon(conn->socket, asio::buffer(chunk));
    if (ec || n == 0) {
      disarm_deadline(shared, *conn);
      co_return;  // closed or failed before a whole head: no reply
    }
    buffer.append(chunk.data(), n);
    if (buffer.size() > 3) {
      if (std::optional<std::size_t> at = finder.find(buffer)) {
        head_end = *at;
        break;
      }
    }
    if (buffer.size() > options.max_head_bytes) {
      disarm_deadline(shared, *conn);
      co_return;
    }
  }
  disarm_deadline(shared, *conn);
  head_wait.done();

  RequestHead head = parse_request_head(std::string_view(buffer).substr(0, head_end));
  const std::size_t body_start = head_end + 4;
  AppState& state = *context.state;

  switch (decide_after_head(head, {context.port, state.session_token, options.max_body_bytes})) {
    case HeadDecision::serve_page:
      co_await write_response(conn->socket, 200, html_content_type, state.page_html, page_extra_headers);
      co_await finish_connection(shared, conn, options.drain_timeout);
      co_return;
    case HeadDecision::serve_favicon:
      co_await write_response(conn->socket, 204, "text/plain", "");
      co_await finish_connection(shared, conn, options.drain_timeout);
      co_return;
    case HeadDecision::bad_request:
      co_await write_refusal_reply(conn->socket, 400, "Bad Request");
      co_await finish_connection(shared, conn, options.drain_timeout);
      co_return;
    case HeadDecision::forbidden:
      co_await write_refusal_reply(conn->socket, 403, "Forbidden");
      co_await finish_connection(shared, conn, options.drain_timeout);
      co_return;
    case HeadDecision::body_too_large:
      co_await write_refusal_reply(conn->socket, 400, "Request body too large");
      co_await finish_connection(shared, conn, options.drain_timeout);
      co_return;
    case HeadDecision::read_body:
      break;
  }

  // Body: content_length bytes, or what came before the peer closed, within
  // the head's time limit (waiting for the budget included) and the server's
  // budget of body bytes.
  const std::uint64_t wanted = head.content_length;
  const auto body_deadline = std::chrono::steady_clock::now() + options.head_timeout;
  BodyBudget budget(shared.body_budget, options.max_body_bytes_in_flight);
  if (!co_await budget.acquire(wanted, conn->socket.get_executor(), body_deadline)) {
    co_await write_refusal_reply(conn->socket, 503, "Server busy: too many large request bodies at once");
    co_await finish_connection(shared, conn, options.drain_timeout);
    co_return;
  }
  // The body goes into a string of its own, read straight into its room: the
  // bytes that came with the head are the only ones copied.
  std::string body;
  const auto expected = static_cast<std::size_t>(wanted);
  std::size_t have = std::min(buffer.size() - body_start, expected);
  reserve_big(body, expected);
  body.append(buffer, body_start, have);
  std::string().swap(buffer);
  if (have < expected) {
    // Room for the rest, filled below and cut to what came.
    body.resize_and_overwrite(expected, [&](char*, std::size_t) { return expected; });
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(body_deadline - std::chrono::steady_clock::now());
    arm_deadline(shared, conn, std::max(left, std::chrono::milliseconds(1)));
  }
  // The rest of a body is read as it comes; a big body's loop yields between reads.
  while (have < expected) {
    const std::size_t room = std::min(expected - have, read_body_bytes);
    auto [ec, n] = co_await conn->socket.async_read_some(asio::buffer(body.data() + have, room),
                                                         asio::as_tuple(asio::use_awaitable));
    if (ec == asio::error::eof) break;
    if (ec) {
      disarm_deadline(shared, *conn);
      co_return;  // read failure or time-out: no reply
    }
    have += n;
  }
  disarm_deadline(shared, *conn);
  body.resize(have);
  head.body = std::move(body);

  if (RouteHandler handler = options.router(head.method, head.path)) {
    std::optional<FailureAnswer> failed;
    try {
      co_await handler(context.state, head, conn->socket);
    } catch (...) {
      failed = answer_to_failure(std::current_exception());
    }
    // A reply cut short by the failure can only be closed.
    if (failed && !reply_begun(conn->socket.native_handle()))
      co_await write_refusal_reply(conn->socket, failed->status, failed->message);
  } else {
    co_await write_refusal_reply(conn->socket, 404, "Not Found");
  }
  // Answered: the body's share goes back before the drain, which may wait on the peer.
  std::string().swap(head.body);
  budget.release();
  co_await finish_connection(shared, conn, options.drain_timeout);
}

// Takes the next connection and serves it on a strand of its own; no accept
// error ends the accepting. The next accept is waiting before the connection
// is served: a call whose request is already in is then answered on the
// thread that accepted it, without holding up the connections behind it.
asio::awaitable<void> accept_next(std::shared_ptr<tcp::acceptor> acceptor, ServerContext context) {
  auto executor = acceptor->get_executor();
  for (;;) {
    asio::any_io_executor strand = asio::make_strand(executor);
    auto [ec, socket] = co_await acceptor->async_accept(strand, asio::as_tuple(asio::use_awaitable));
    if (ec) {
      if (!acceptor->is_open()) co_return;
      if (ec == asio::error::connection_aborted) continue;
      // Out of descriptors or memory: retrying at once would only spin.
      asio::steady_timer pause(executor, context.options.accept_backoff);
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    auto conn = std::make_shared<Connection>(std::move(socket));
    note_awaiting_head(context, conn);  // before the next accept: connections are numbered in order
    asio::co_spawn(executor, accept_next(acceptor, context), asio::detached);
    asio::co_spawn(strand,
                   [conn, context]() -> asio::awaitable<void> {
                     try {
                       co_await handle_connection(conn, context);
                     } catch (...) {
                       // A failure outside a route handler (which is answered
                       // in its stead) ends its own connection only.
                     }
                   },
                   asio::detached);
    co_return;
  }
}

}  // namespace

std::uint64_t raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

asio::awaitable<std::expected<std::uint16_t, ServerStartFailure>> start_rpc_server(std::shared_ptr<AppState> state,
                                                                                  ServerOptions options) {
  if (!options.router) co_return std::unexpected(ServerStartFailure{"Failed to bind local RPC port: no router", {}});
  auto executor = co_await asio::this_coro::executor;
  // Its descriptors for the peer lookups come before the listener's: a
  // server that listens can check every connection it can accept.
  auto shared = std::make_shared<ServerShared>(options.peer_tables);
  tcp::acceptor acceptor(executor);
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
  error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  tcp::endpoint bound;
  if (!ec) bound = acceptor.local_endpoint(ec);
  if (ec) co_return std::unexpected(ServerStartFailure{"Failed to bind local RPC port: " + ec.message(), ec});

  ServerContext context{std::move(state), options, bound.port(), std::move(shared)};
  context.shared->deadlines = std::make_shared<DeadlineSweep>(executor, kDeadlineTick);
  asio::co_spawn(executor, accept_next(std::make_shared<tcp::acceptor>(std::move(acceptor)), std::move(context)),
                 asio::detached);
  co_return bound.port();
}

}  // namespace sorvel

