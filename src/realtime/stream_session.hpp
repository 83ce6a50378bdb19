// Stream sessions (WebSocket and SSE), their bounded frame logs and the
// registry that keys them by the page's session id.
//
// Locks: the registry lock (held by whoever owns the registry; reached here
// through RegistryAccess) and one mutex per session. Only a stop holds both,
// registry first. Nothing is held across a co_await.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "realtime/stream_records.hpp"

namespace sorvel {

inline constexpr std::string_view kStreamStatusIdle = "Idle";
inline constexpr std::string_view kStreamStatusDisconnected = "Disconnected";
inline constexpr std::string_view kStopFrameText = "Disconnected by client";
inline constexpr std::string_view kWsNotActiveMessage = "WebSocket session not active.";
inline constexpr std::string_view kWsDisconnectedMessage = "WebSocket is disconnected.";
inline constexpr std::string_view kWsSendFailedMessage = "Failed to send WebSocket message.";

// The log holds at most this many frames; a push that finds it full drops
// the oldest kStreamLogTrim first, so trimming happens once per 200 pushes.
inline constexpr std::size_t kStreamLogLimit = 1000;
inline constexpr std::size_t kStreamLogTrim = 200;

// Messages the user queued for a WebSocket session's task. Unbounded; closed
// by a stop (sending end dropped) or by the task when it ends.
using WsOutbox = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::string)>;
std::shared_ptr<WsOutbox> make_ws_outbox(const boost::asio::any_io_executor& executor);

// The running task of a session: it runs on `strand`; abort() cancels what
// it awaits and runs `on_abort` (which closes its socket), both on the strand.
class SessionTask : public std::enable_shared_from_this<SessionTask> {
 public:
  explicit SessionTask(boost::asio::any_io_executor strand) : strand_(std::move(strand)) {}
  const boost::asio::any_io_executor& strand() const { return strand_; }
  // The slot to bind to the spawned task. Call before spawning.
  boost::asio::cancellation_slot slot() { return signal_.slot(); }
  // On the strand only (from inside the task).
  void set_on_abort(std::function<void()> f) { on_abort_ = std::move(f); }
  void abort();

 private:
  boost::asio::any_io_executor strand_;
  boost::asio::cancellation_signal signal_;
  std::function<void()> on_abort_;
};

// The completion handler for spawning a session task: it keeps the task
// handle (whose cancellation signal the spawned coroutine is bound to) alive
// until the coroutine has completed, even after a stop has dropped it.
inline auto keep_until_done(std::shared_ptr<SessionTask> task) {
  return [task = std::move(task)](const std::exception_ptr&) {};
}

struct StreamSession {
  using Clock = std::chrono::steady_clock;

  std::mutex mutex;  // guards every field below
  std::string kind;  // "ws" or "sse"
  std::string status_label;
  std::vector<StreamFrame> frames;  // oldest first, at most kStreamLogLimit
  std::string merged_text;          // AI stream text (SSE), only ever appended
  Clock::time_point started = Clock::now();
  std::uint64_t next_seq = 1;
  std::shared_ptr<WsOutbox> sender;  // WebSocket only; absent after a stop
  std::shared_ptr<SessionTask> task;
  bool connected = true;  // false from the first end on, for good
};

struct StreamSessionRegistry {
  // Never pruned: an ended session answers polls until its id is reused.
  std::map<std::string, std::shared_ptr<StreamSession>, std::less<>> sessions;
};

// Runs a plain callable with the registry locked (in the server:
// AppState::with_stream_sessions).
using RegistryAccess = std::function<void(const std::function<void(StreamSessionRegistry&)>&)>;

// Appends a frame; the caller holds session.mutex.
void push_stream_event(StreamSession& session, std::string_view direction, std::string_view event_type,
                       std::string data);
// Direction "in" with an event type owned by the caller (SSE event names).
void push_stream_event_in(StreamSession& session, std::string event_type, std::string data);

// "HH:MM:SS.mmm" of the local wall clock.
std::string local_time_text();

void stop_stream_session(const RegistryAccess& registry, std::string_view session_id);
// The stop, for a caller that already holds the registry lock.
void stop_stream_session_locked(StreamSessionRegistry& registry, std::string_view session_id);

std::expected<void, std::string> send_stream_message(const RegistryAccess& registry, std::string_view session_id,
                                                     std::string message);

StreamPollReply poll_stream_session(const RegistryAccess& registry, std::string_view session_id,
                                    std::uint64_t after_seq);

// A new connected session of `kind` with its connecting status.
std::shared_ptr<StreamSession> make_stream_session(std::string kind, std::string status_label);

// The last steps of a start: stores the task handle (spawned already) and
// registers the session under its id, replacing any old entry.
void register_stream_session(const RegistryAccess& registry, const std::string& session_id,
                             const std::shared_ptr<StreamSession>& session, std::shared_ptr<SessionTask> task);

// Marks the session ended by its own task: connected false, the status, one
// frame, and the outbox (if any) closed so that later sends fail at once.
// Does nothing once the session has ended (a stop came first).
void end_stream_session(StreamSession& session, std::string status_label, std::string_view direction,
                        std::string_view event_type, std::string data);

}  // namespace sorvel
