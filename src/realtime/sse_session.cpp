/*
 * Runs one server-sent-event session from request to end. start_sse_session stops any session
 * under the id, resolves the URL, spawns run_sse_session on a new strand and then registers the
 * session. The coroutine builds the wire request, opens the stream through the engine, logs an
 * open frame, then feeds each body chunk to an SseParser and records every item under the session
 * mutex, also merging any AI stream text. A cancellation returns without writing; a failed build
 * or open, or a crossed parser bound, ends the session with an error frame; the body's end or a
 * read error goes through finish_stream.
 */
#include "realtime/sse_session.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "env/resolve_request.hpp"
#include "http_client/execute.hpp"
#include "http_client/form_urlencoded.hpp"
#include "http_client/headers.hpp"
#include "http_client/response.hpp"

namespace sorvel {

namespace asio = boost::asio;

namespace {

// What goes on the wire, or the client's refusal of a header.
std::expected<TransferRequest, std::string> build_sse_transfer(const ApiRequest& resolved, const std::string& url) {
  // No body means GET; any body type means POST.
  OutgoingRequest out{resolved.body.body_type == BodyType::None ? "GET" : "POST", url, {}, std::nullopt, {}};
  out.append("accept", "text/event-stream");
  out.append("cache-control", "no-cache");
  const bool content_type_given = apply_headers_and_auth(out, resolved);
  TransferBody body = plain_body(resolved, resolved.body.raw, out, content_type_given);
  if (resolved.body.body_type == BodyType::Multipart) body = std::string();  // a POST with an empty body
  // Header errors are collected on out and checked only once the body is built.
  if (out.error) return std::unexpected("HTTP error: " + *out.error);
  TransferRequest t = framed_transfer(std::move(out), std::move(body));
  // The whole exchange is capped at kSseTimeout, an hour, converted to milliseconds.
  t.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kSseTimeout);
  return t;
}

void record_item(StreamSession& session, SseItem item) {
  std::lock_guard lock(session.mutex);
  if (!session.connected) return;  // stopped: the task is being aborted
  // Merging is tried for every item, bare chunk lines included; data that is not an AI JSON chunk
  // adds nothing.
  if (auto text = extract_ai_stream_text(item.data)) append_merged_text(session, *text);
  push_stream_event_in(session, std::move(item.name), std::move(item.data));
}

// The body ended, or reading it failed: a failure is said in a frame of its
// own before the usual end, so that a cut stream does not pass for a whole one.
void finish_stream(StreamSession& session, SseParser& parser, const std::optional<std::string>& read_error) {
  std::lock_guard lock(session.mutex);
  if (!session.connected) return;
  // The pending event is flushed before any error frame, so the log keeps the order in which the
  // data arrived.
  if (auto pending = parser.finish()) push_stream_event_in(session, std::move(pending->name), std::move(pending->data));
  if (read_error) push_stream_event(session, "sys", "error", "SSE read error: " + *read_error);
  // The session is marked ended before the close frame, so a stop that takes the lock later finds
  // connected false and logs no second close.
  mark_stream_session_ended(session);
  session.status_label = "Stream Completed";
  push_stream_event(session, "sys", "close", "Server closed SSE stream");
}

asio::awaitable<void> run_sse_session(std::string url, ApiRequest resolved, Engine& client,
                                      std::shared_ptr<StreamSession> session) {
  auto transfer = build_sse_transfer(resolved, url);
  if (!transfer) {
    end_stream_session(*session, "Error: " + transfer.error(), "sys", "error",
                       "SSE connection failed: " + transfer.error());
    co_return;
  }
  auto opened = co_await async_open_stream(client, std::move(*transfer), asio::use_awaitable);
  if (!opened) {
    // Only an abort emits the cancellation, and the stop that aborts has already ended the session
    // and logged its close, so nothing more is written.
    if (opened.error().kind == TransferError::Kind::Cancelled) co_return;  // stopped
    std::string message = failure_message(opened.error());
    end_stream_session(*session, "Error: " + message, "sys", "error", "SSE connection failed: " + message);
    co_return;
  }
  std::shared_ptr<ResponseStream> stream = std::move(*opened);
  {
    std::string status = stream_status_text(stream->head().status);
    std::lock_guard lock(session->mutex);
    // A stop may have come between the open and this lock; then no open frame is logged.
    if (!session->connected) co_return;
    session->status_label = "Streaming (" + status + ")";
    push_stream_event(*session, "sys", "open", "Connected to " + url + " (" + status + ")");
  }
  SseParser parser;
  std::optional<std::string> read_error;
  for (;;) {
    auto chunk = co_await stream->async_next(asio::use_awaitable);
    if (!chunk && chunk.error().kind == TransferError::Kind::Cancelled) co_return;  // stopped
    if (!chunk) {
      read_error = failure_message(chunk.error());
      break;
    }
    // An empty chunk value means the body ended normally.
    if (!*chunk) break;
    // Items are recorded before the bounds are checked, so events completed within this chunk are
    // logged even when the chunk then overflows.
    for (SseItem& item : parser.feed(**chunk)) record_item(*session, std::move(item));
    // Holding an endless line or event would grow without bound.
    if (parser.overflow() == SseParser::Overflow::Line) {
      end_stream_session(*session, "Error: SSE line larger than 16 MiB", "sys", "error",
                         "SSE stream stopped: a line larger than 16 MiB");
      co_return;
    }
    // Once a bound is crossed feed discards every later chunk, so the loop ends here instead of
    // reading on.
    if (parser.overflow() == SseParser::Overflow::Event) {
      end_stream_session(*session, "Error: SSE event larger than 16 MiB", "sys", "error",
                         "SSE stream stopped: an event larger than 16 MiB");
      co_return;
    }
  }
  finish_stream(*session, parser, read_error);
}

}  // namespace

std::expected<void, std::string> start_sse_session(const RegistryAccess& registry,
                                                   const asio::any_io_executor& executor,
                                                   const std::string& session_id, const ApiRequest& request,
                                                   Engine& client, const Environment* env) {
  // The old session is stopped before the URL is resolved, so even a failed start leaves nothing
  // running under the id.
  stop_stream_session(registry, session_id);
  ResolvedRequest resolved = resolve_request(request, env);
  if (!resolved.url) return std::unexpected(resolved.url.error());

  // Each session gets its own strand, where its task and the task's abort both run.
  auto strand = asio::make_strand(executor);
  auto session = make_stream_session("sse", "Connecting SSE...");
  auto task = std::make_shared<SessionTask>(strand);
  // Spawned before it is registered; register_stream_session then stops any start that raced in
  // and puts this session in the slot.
  spawn_stream_task(session, task, run_sse_session(resolved.url->href(), std::move(resolved.request), client, session));
  register_stream_session(registry, session_id, session, task);
  return {};
}

}  // namespace sorvel
