/*
 * Turns a stored request into a WebSocket URL and handshake headers, then runs a coroutine that
 * connects, over TLS for wss, and relays frames both ways. start_ws_session stops any earlier
 * session under the id, builds and resolves the request, and spawns run_ws_session with a
 * strand-bound outbox and task. run_ws_session checks the URL, picks a plain or TLS stream and
 * hands it to connect_and_relay, which resolves, connects, handshakes and then races read_loop
 * against write_loop. A LoopState flag shared by the two loops lets whichever ends first report
 * the end; the session mutex guards the connected state and the event list.
 */
#include "realtime/ws_session.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <variant>

#include "env/resolve_request.hpp"
#include "env/substitute.hpp"
#include "http_client/headers.hpp"
#include "model/text.hpp"
#include "platform/root_certs.hpp"

namespace sorvel {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using asio::experimental::awaitable_operators::operator||;

std::string ws_url_text_with_scheme(std::string_view t) {
  if (t.starts_with("ws://") || t.starts_with("wss://")) return std::string(t);
  if (t.starts_with("http://")) return "ws://" + std::string(t.substr(7));
  if (t.starts_with("https://")) return "wss://" + std::string(t.substr(8));
  if (t.starts_with(":")) return "ws://localhost" + std::string(t);
  std::string lower = ascii_lower(t);
  if (lower.starts_with("localhost") || lower.starts_with("127.") || lower.starts_with("0.0.0.0"))
    return "ws://" + std::string(t);
  return "wss://" + std::string(t);
}

// Substitution runs before trimming, so text whose variables expand to nothing but blanks fails as
// empty. Parameter keys are trimmed before substitution, while values are substituted untrimmed.
// Disabled rows and rows with blank keys are skipped, and a query API key is appended after all
// parameters.
std::expected<Url, std::string> build_ws_url(const ApiRequest& request, const Environment* env) {
  std::string substituted = substitute_vars(request.url, env);
  std::string_view trimmed = trim_white_space(substituted);
  if (trimmed.empty()) return std::unexpected(std::string(kWsUrlEmptyMessage));
  auto url = Url::parse(ws_url_text_with_scheme(trimmed));
  if (!url) return std::unexpected("Invalid WebSocket URL: " + url.error());
  FormPairs pairs;
  for (const KeyValue& row : request.params) {
    if (!row.enabled || is_blank(row.key)) continue;
    pairs.emplace_back(substitute_vars(trim_white_space(row.key), env), substitute_vars(row.value, env));
  }
  if (const auto* key = std::get_if<AuthApiKey>(&request.auth); key && key->add_to == AddTo::Query && !is_blank(key->key))
    pairs.emplace_back(substitute_vars(trim_white_space(key->key), env), substitute_vars(key->value, env));
  // The query is touched only when there is something to add, so a URL with no usable pairs keeps
  // its text as parsed.
  if (!pairs.empty()) url->append_query_pairs(pairs);
  return url;
}

// Takes the already resolved request, so nothing is substituted here. Header rows with an invalid
// name or value are dropped without notice. Authentication is appended last, and the decorator's
// set() replaces earlier headers of the same name, so it wins over a row named Authorization.
std::vector<std::pair<std::string, std::string>> ws_handshake_headers(const ApiRequest& resolved) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const KeyValue& row : resolved.headers) {
    if (!row.enabled) continue;
    if (is_valid_header_name(row.key) && is_valid_header_value(row.value)) out.emplace_back(row.key, row.value);
  }
  if (const auto* basic = std::get_if<AuthBasic>(&resolved.auth)) {
    // Sent when either part is non-empty: user "a" with an empty password is sent as "Basic " plus
    // the base64 of "a:".
    if (!basic->username.empty() || !basic->password.empty())
      out.emplace_back("Authorization", "Basic " + base64_encode(basic->username + ":" + basic->password));
  } else if (const auto* bearer = std::get_if<AuthBearer>(&resolved.auth)) {
    std::string value = "Bearer " + std::string(trim_white_space(bearer->token));
    if (!is_blank(bearer->token) && is_valid_header_value(value)) out.emplace_back("Authorization", std::move(value));
  } else if (const auto* key = std::get_if<AuthApiKey>(&resolved.auth)) {
    std::string name(trim_white_space(key->key));
    if (key->add_to == AddTo::Header && !name.empty() && is_valid_header_name(name) &&
        is_valid_header_value(key->value))
      out.emplace_back(std::move(name), key->value);
  }
  return out;
}

namespace {

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// Both halves of the loop share this; the first to end the session wins.
struct LoopState {
  // Every await in both loops is followed by a check of this flag, so the loop that loses the race
  // returns without reporting a second end.
  bool finished = false;
};

template <class Ws>
void close_socket(Ws& ws) {
  boost::system::error_code ignored;
  // The error code overload keeps a close of an already closed socket from throwing. Closing the
  // socket makes the pending read or write complete with an error, which is how the loops are
  // woken.
  beast::get_lowest_layer(ws).socket().close(ignored);
}

// The peer went away without a close message. A reset is no clean end: it
// is reported as a read error.
bool is_plain_end_of_stream(const boost::system::error_code& ec) {
  // stream_truncated is what the SSL layer reports when the peer drops TCP without a TLS close.
  return ec == asio::error::eof || ec == ssl::error::stream_truncated;
}

template <class Ws>
asio::awaitable<void> read_loop(Ws& ws, LoopState& loop, std::shared_ptr<StreamSession> session) {
  for (;;) {
    // A fresh buffer for each message, so buffer.data() holds only the message just read.
    beast::flat_buffer buffer;
    auto [ec, n] = co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    // Tested before the error code, because an error caused by the other loop closing the socket
    // must not be reported again.
    if (loop.finished) co_return;
    if (ec) {
      loop.finished = true;
      // closed means the peer sent a close frame. A close code of none is shown as "Normal
      // closure".
      if (ec == websocket::error::closed) {
        const auto& reason = ws.reason();
        std::string text = reason.code == websocket::close_code::none ? std::string("Normal closure")
                                                                      : std::string(reason.reason.c_str());
        end_stream_session(*session, "Closed", "sys", "close", "Connection closed: " + text);
      } else if (ec == asio::error::operation_aborted) {
        // Our own abort: the stop has already recorded the end.
      } else if (is_plain_end_of_stream(ec)) {
        end_stream_session(*session, "Closed", "sys", "close", "Remote peer closed socket");
      } else if (ec == websocket::error::message_too_big) {
        end_stream_session(*session, "Closed with Error", "sys", "error",
                           "Receive error: an incoming message is larger than 1 MiB");
      } else {
        end_stream_session(*session, "Closed with Error", "sys", "error", "Receive error: " + ec.message());
      }
      co_return;
    }
    std::lock_guard lock(session->mutex);
    // A stopped session drops incoming messages but keeps reading until the socket fails.
    if (!session->connected) continue;
    if (ws.got_text())
      push_stream_event_in(*session, "text", beast::buffers_to_string(buffer.data()));
    else
      push_stream_event_in(*session, "binary", "<binary " + std::to_string(n) + " bytes>");
  }
}

template <class Ws>
asio::awaitable<void> write_loop(Ws& ws, LoopState& loop, std::shared_ptr<WsOutbox> outbox,
                                 std::shared_ptr<StreamSession> session) {
  for (;;) {
    // An error here means the outbox was closed or the wait was cancelled.
    auto [ec, message] = co_await outbox->async_receive(asio::as_tuple(asio::use_awaitable));
    if (loop.finished) co_return;
    if (ec) {
      // Closed by a stop (or cancelled): end without a frame.
      loop.finished = true;
      close_socket(ws);
      co_return;
    }
    // Every outgoing message is sent as a text frame.
    ws.text(true);
    auto [wec, n] = co_await ws.async_write(asio::buffer(message), asio::as_tuple(asio::use_awaitable));
    (void)n;
    // Checked again because the read loop may have ended the session while this write was pending.
    if (loop.finished) co_return;
    if (wec) {
      loop.finished = true;
      end_stream_session(*session, "Send Error", "sys", "error", "Send failed: " + wec.message());
      close_socket(ws);
      co_return;
    }
  }
}

// Clears the task's abort hook when the coroutine frame goes away.
struct AbortHookGuard {
  std::shared_ptr<SessionTask> task;
  // The abort hook captures the stream by reference, so it must be cleared before that stream, a
  // local of run_ws_session, is destroyed.
  ~AbortHookGuard() { task->set_on_abort({}); }
};

struct Target {
  std::string host;       // for name resolution (no brackets)
  std::string port;
  std::string host_header;
  std::string path;       // request target
};

template <class Ws>
asio::awaitable<void> connect_and_relay(Ws& ws, const Target& target, const Url& url, const ApiRequest& resolved,
                                        std::shared_ptr<WsOutbox> outbox, std::shared_ptr<StreamSession> session,
                                        std::shared_ptr<SessionTask> task) {
  auto executor = co_await asio::this_coro::executor;
  AbortHookGuard guard{task};
  // An abort closes the socket. The read loop then sees operation_aborted and leaves the end to
  // the stop that caused it.
  task->set_on_abort([&ws] { close_socket(ws); });

  // A larger incoming message fails the read with message_too_big, which read_loop reports as a
  // receive error.
  ws.read_message_max(kStreamMessageLimit);
  auto headers = ws_handshake_headers(resolved);
  // The headers are captured by value because the decorator runs later, during the handshake.
  ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
    for (const auto& [name, value] : headers) req.set(name, value);
  }));

  auto fail = [&](const boost::system::error_code& ec) {
    end_stream_session(*session, "Connection Failed", "sys", "error", "WebSocket error: " + ec.message());
  };

  tcp::resolver resolver(executor);
  auto [rec, endpoints] =
      co_await resolver.async_resolve(target.host, target.port, asio::as_tuple(asio::use_awaitable));
  // fail returns void, so co_return of its call reports the error and ends the coroutine.
  if (rec) co_return fail(rec);
  auto [cec, ep] = co_await beast::get_lowest_layer(ws).async_connect(endpoints, asio::as_tuple(asio::use_awaitable));
  (void)ep;
  if (cec) co_return fail(cec);
  // Compiled only for the TLS stream type.
  if constexpr (std::is_same_v<Ws, TlsWs>) {
    auto& tls = ws.next_layer();
    boost::system::error_code parse_ec;
    // make_address succeeds only for an IP literal, so SNI is sent only for host names.
    asio::ip::make_address(target.host, parse_ec);
    if (parse_ec) SSL_set_tlsext_host_name(tls.native_handle(), target.host.c_str());
    tls.set_verify_mode(ssl::verify_peer);
    // The peer certificate must chain to the context's roots and match target.host.
    tls.set_verify_callback(ssl::host_name_verification(target.host));
    auto [hec] = co_await tls.async_handshake(ssl::stream_base::client, asio::as_tuple(asio::use_awaitable));
    if (hec) co_return fail(hec);
  }
  websocket::response_type response;
  auto [wec] = co_await ws.async_handshake(response, target.host_header, target.path,
                                           asio::as_tuple(asio::use_awaitable));
  if (wec) co_return fail(wec);

  {
    // Computed before taking the lock to keep the locked section short.
    std::string status = stream_status_text(static_cast<std::uint16_t>(response.result_int()));
    std::lock_guard lock(session->mutex);
    // A stop during the connect leaves connected false. No open event is pushed, and
    // run_ws_session closes the socket.
    if (!session->connected) co_return;  // stopped while connecting
    session->status_label = "Connected (" + status + ")";
    push_stream_event(*session, "sys", "open", "Connected to " + url.href() + " (" + status + ")");
  }

  LoopState loop;
  // operator|| waits for the first loop to finish and cancels the other.
  co_await (read_loop(ws, loop, session) || write_loop(ws, loop, outbox, session));
}

// Errors from adding certificates are ignored, so certificates that fail to load add no trust.
std::shared_ptr<ssl::context> make_tls_context(const WsClientOptions& options) {
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  boost::system::error_code ignored;
  std::string_view roots = embedded_root_certificates();
  ctx->add_certificate_authority(asio::buffer(roots.data(), roots.size()), ignored);
  if (!options.extra_ca_pem.empty())
    ctx->add_certificate_authority(asio::buffer(options.extra_ca_pem), ignored);
  return ctx;
}

asio::awaitable<void> run_ws_session(std::string url_text, ApiRequest resolved, std::shared_ptr<WsOutbox> outbox,
                                     std::shared_ptr<StreamSession> session, std::shared_ptr<SessionTask> task,
                                     WsClientOptions options) {
  auto executor = co_await asio::this_coro::executor;
  auto url = Url::parse(url_text);
  // The text is parsed again here: only ws and wss with a non-empty host go on.
  if (!url || (url->scheme() != "ws" && url->scheme() != "wss") || url->hostname().empty()) {
    std::string reason = url ? "unsupported scheme or missing host" : url.error();
    end_stream_session(*session, "Invalid handshake: " + reason, "sys", "error",
                       "Invalid WebSocket request: " + reason);
    // Closing the outbox makes later sends fail instead of queueing for a session that never ran.
    outbox->close();
    co_return;
  }
  // The host for name resolution is unbracketed, while host() goes into the Host header.
  Target target{std::string(url->hostname_unbracketed()), std::to_string(url->port_or_default()), url->host(),
                url->request_target()};
  if (url->scheme() == "wss") {
    // ctx is declared before ws in the same block, so it outlives the stream that uses it.
    auto ctx = make_tls_context(options);
    TlsWs ws(executor, *ctx);
    co_await connect_and_relay(ws, target, *url, resolved, outbox, session, task);
    // The socket is closed after every outcome of the relay, including a failed connect or
    // handshake.
    close_socket(ws);
  } else {
    PlainWs ws(executor);
    co_await connect_and_relay(ws, target, *url, resolved, outbox, session, task);
    close_socket(ws);
  }
  outbox->close();  // the receiving end is gone: later sends fail
}

}  // namespace

// The old session is stopped before the URL is checked, so a bad URL still ends it, and the error
// is returned with nothing new registered.
std::expected<void, std::string> start_ws_session(const RegistryAccess& registry,
                                                  const asio::any_io_executor& executor,
                                                  const std::string& session_id, const ApiRequest& request,
                                                  const Environment* env, const WsClientOptions& options) {
  stop_stream_session(registry, session_id);
  auto url = build_ws_url(request, env);
  if (!url) return std::unexpected(url.error());
  ApiRequest resolved = resolve_request(request, env).request;

  auto strand = asio::make_strand(executor);
  auto session = make_stream_session("ws", "Connecting WebSocket...");
  // The sender is set under the session mutex because other threads read it to queue outgoing
  // messages.
  auto outbox = make_ws_outbox(strand);
  {
    std::lock_guard lock(session->mutex);
    session->sender = outbox;
  }
  auto task = std::make_shared<SessionTask>(strand);
  // The URL travels as its href text and is parsed again inside the coroutine.
  spawn_stream_task(session, task, run_ws_session(url->href(), std::move(resolved), outbox, session, task, options));
  register_stream_session(registry, session_id, session, task);
  return {};
}

}  // namespace sorvel
