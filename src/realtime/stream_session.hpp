// Stream sessions (WebSocket and SSE), their bounded frame logs and the
// registry that keys them by the page's session id.
//
// Locks: the registry lock (held by whoever owns the registry; reached here
// through RegistryAccess) and one mutex per session. Only a stop holds both,
// registry first. Nothing is held across a co_await.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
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

inline constexpr std::string_view kStreamStatusDisconnected = "Disconnected";
inline constexpr std::string_view kStopFrameText = "Disconnected by client";
inline constexpr std::string_view kWsNotActiveMessage = "WebSocket session not active.";
inline constexpr std::string_view kWsDisconnectedMessage = "WebSocket is disconnected.";
inline constexpr std::string_view kWsSendFailedMessage = "Failed to send WebSocket message.";

// The log holds at most this many frames; a push that finds it full drops
// the oldest kStreamLogTrim first, so trimming happens once per 200 pushes.
inline constexpr std::size_t kStreamLogLimit = 1000;
inline constexpr std::size_t kStreamLogTrim = 200;
// Past this many bytes the oldest frames go too (the newest always stays).
inline constexpr std::size_t kStreamLogByteLimit = 32u << 20;
// One incoming WebSocket message; a larger one ends the session.
inline constexpr std::size_t kStreamMessageLimit = 1u << 20;
// merged_text stops growing here; one system frame says so.
inline constexpr std::size_t kMergedTextLimit = 8u << 20;
inline constexpr std::string_view kMergedTextFullText = "Merged text reached 8 MiB; later text is not added to it.";
// Ended sessions stay readable by polls within both bounds; beyond them the
// oldest ended are dropped. Live sessions are never dropped.
inline constexpr std::size_t kEndedSessionsKept = 64;
inline constexpr std::size_t kEndedSessionsBytes = 16u << 20;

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

struct StreamSession {
  using Clock = std::chrono::steady_clock;

  std::mutex mutex;  // guards every field below
  std::string kind;  // "ws" or "sse"
  std::string status_label;
  std::vector<StreamFrame> frames;  // oldest first, within kStreamLogLimit and kStreamLogByteLimit
  std::size_t log_bytes = 0;        // what `frames` holds, by stream_frame_cost
  std::string merged_text;          // AI stream text (SSE), only appended, up to kMergedTextLimit
  bool merged_text_full = false;    // the limit was reached (and said so in a frame)
  Clock::time_point started = Clock::now();
  std::uint64_t next_seq = 1;
  std::shared_ptr<WsOutbox> sender;  // WebSocket only; absent after a stop
  std::shared_ptr<SessionTask> task;
  bool connected = true;       // false from the first end on, for good
  std::uint64_t ended_at = 0;  // order of ending among all sessions; 0 while connected
};

struct StreamSessionRegistry {
  // Ended sessions stay readable until their id is reused or they fall out
  // of the bounds on ended sessions (pruned at every start and stop).
  std::map<std::string, std::shared_ptr<StreamSession>, std::less<>> sessions;
};

// The bytes a frame is counted for: its texts and its record.
std::size_t stream_frame_cost(const StreamFrame& frame);

// Drops the oldest ended sessions beyond kEndedSessionsKept or
// kEndedSessionsBytes (frames and merged text). The caller holds the
// registry lock; each session is locked in turn. Returns the dropped
// sessions so that the caller frees them after unlocking.
std::vector<std::shared_ptr<StreamSession>> prune_ended_stream_sessions(StreamSessionRegistry& registry);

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

// "200 OK"; a code without a standard phrase gives "299 <unknown status code>".
std::string stream_status_text(std::uint16_t code);

// Appends AI stream text, up to kMergedTextLimit (cut on a character
// boundary); the append that reaches the limit pushes one system frame.
// The caller holds session.mutex.
void append_merged_text(StreamSession& session, std::string_view text);

// Sets connected false for good and stamps the order of ending. The caller
// holds session.mutex.
void mark_stream_session_ended(StreamSession& session);

void stop_stream_session(const RegistryAccess& registry, std::string_view session_id);
// The stop, for a caller that already holds the registry lock.
void stop_stream_session_locked(StreamSessionRegistry& registry, std::string_view session_id);
// Stops every session, as a page does when it starts: those of a page before
// it (reloaded, or its web process gone) would run on unseen.
void stop_all_stream_sessions(const RegistryAccess& registry);

std::expected<void, std::string> send_stream_message(const RegistryAccess& registry, std::string_view session_id,
                                                     std::string message);

StreamPollReply poll_stream_session(const RegistryAccess& registry, std::string_view session_id,
                                    std::uint64_t after_seq);

// A new connected session of `kind` with its connecting status.
std::shared_ptr<StreamSession> make_stream_session(std::string kind, std::string status_label);

// Spawns a session's task on the task's strand. The completion keeps the
// task handle alive until the coroutine has completed, and an exception
// that escapes it ends the session ("Closed with Error").
void spawn_stream_task(const std::shared_ptr<StreamSession>& session, const std::shared_ptr<SessionTask>& task,
                       boost::asio::awaitable<void> body);

// The last steps of a start: stores the task handle (spawned already), then
// under one hold of the registry lock stops whatever session is registered
// under the id now and registers this one in its place, so that concurrent
// starts under one id leave exactly one live session.
void register_stream_session(const RegistryAccess& registry, const std::string& session_id,
                             const std::shared_ptr<StreamSession>& session, std::shared_ptr<SessionTask> task);

// Marks the session ended by its own task: connected false, the status, one
// frame, and the outbox (if any) closed so that later sends fail at once.
// Does nothing once the session has ended (a stop came first).
void end_stream_session(StreamSession& session, std::string status_label, std::string_view direction,
                        std::string_view event_type, std::string data);

}  // namespace sorvel
