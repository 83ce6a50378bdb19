/*
 * Keeps the frame logs of stream sessions and the registry that WebSocket and SSE tasks write to
 * and polls read from. Each session's fields are guarded by its own mutex; registry-wide steps
 * (stop, register, prune) run inside the RegistryAccess callback and take each session's mutex
 * within it. A session is created connected, its task spawned and then registered; it ends once,
 * by its own task through end_stream_session or by a stop, and the order of ending stamped then
 * decides which ended sessions pruning drops first. Pruned and replaced sessions are handed back
 * so they are released only after the registry lock.
 */
#include "realtime/stream_session.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <limits>

#include "http_client/response.hpp"

namespace sorvel {

namespace asio = boost::asio;

std::shared_ptr<WsOutbox> make_ws_outbox(const asio::any_io_executor& executor) {
  // The channel's buffer grows as needed; the limit only stops it never.
  return std::make_shared<WsOutbox>(executor, std::numeric_limits<std::size_t>::max());
}

void SessionTask::abort() {
  // The cancellation is emitted on the strand the task runs on, and the shared_from_this capture
  // keeps the task alive until the posted work runs.
  asio::post(strand_, [self = shared_from_this()] {
    self->signal_.emit(asio::cancellation_type::terminal);
    // on_abort_ is moved out, so it runs at most once even if abort is called again.
    if (auto f = std::move(self->on_abort_)) f();
  });
}

std::string local_time_text() {
  auto now = std::chrono::system_clock::now();
  std::time_t secs = std::chrono::system_clock::to_time_t(now);
  // The milliseconds come from the same time point as the seconds; a time before the epoch gives a
  // negative remainder, folded back into 0..999.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  if (ms < 0) ms += 1000;
  std::tm tm{};
  // localtime_r fills the caller's tm, so no static buffer is shared between callers.
  localtime_r(&secs, &tm);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return text;
}

std::string stream_status_text(std::uint16_t code) {
  std::string_view reason = status_reason(code);
  return std::to_string(code) + " " + std::string(reason.empty() ? "<unknown status code>" : reason);
}

// The record's fixed size is counted as well as its texts, so a frame with empty data still uses
// up part of the byte limit.
std::size_t stream_frame_cost(const StreamFrame& frame) {
  return sizeof(StreamFrame) + frame.direction.size() + frame.event_type.size() + frame.timestamp.size() +
         frame.data.size();
}

namespace {

// Shared by all sessions, so ended_at orders endings across the whole registry; the first end gets
// 1, since 0 means still connected.
std::atomic<std::uint64_t> sessions_ended{0};

unsigned __int128 millis_since(StreamSession::Clock::time_point started) {
  auto now = StreamSession::Clock::now();
  // A start later than now reads as 0 instead of a negative count cast to unsigned.
  if (now < started) return 0;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count();
  return static_cast<unsigned __int128>(ms);
}

void push_frame(StreamSession& session, std::string direction, std::string event_type, std::string data) {
  StreamFrame frame;
  // seq grows by one with every push and never restarts, so a poll's after_seq still finds the
  // right frames after old ones are dropped.
  frame.seq = session.next_seq++;
  frame.direction = std::move(direction);
  frame.event_type = std::move(event_type);
  frame.timestamp = local_time_text();
  frame.elapsed_ms = millis_since(session.started);
  frame.size_bytes = data.size();
  frame.data = std::move(data);
  auto& frames = session.frames;
  auto drop_oldest = [&](std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) session.log_bytes -= stream_frame_cost(frames[i]);
    frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(n));
  };
  // E.g. a push that finds 1000 frames drops the first 200 and their bytes, then appends, leaving
  // 801.
  if (frames.size() >= kStreamLogLimit) drop_oldest(kStreamLogTrim);
  session.log_bytes += stream_frame_cost(frame);
  frames.push_back(std::move(frame));
  // Checked after the append, so the new frame's bytes count.
  if (session.log_bytes > kStreamLogByteLimit) {
    // Oldest first, until the log fits again; the new frame always stays.
    std::size_t n = 0, bytes = session.log_bytes;
    while (n + 1 < frames.size() && bytes > kStreamLogByteLimit) bytes -= stream_frame_cost(frames[n++]);
    // The count is found first on a copy of the total; drop_oldest then subtracts the same costs
    // from log_bytes and erases those frames in one step.
    drop_oldest(n);
  }
}

// What an ended session holds, as counted against kEndedSessionsBytes.
std::size_t held_bytes(const StreamSession& session) { return session.log_bytes + session.merged_text.size(); }

std::shared_ptr<StreamSession> find_session(const RegistryAccess& registry, std::string_view session_id) {
  std::shared_ptr<StreamSession> found;
  // Only the shared pointer is taken under the registry lock; callers lock the session afterwards,
  // so the two locks are not held together here.
  registry([&](StreamSessionRegistry& r) {
    auto it = r.sessions.find(session_id);
    if (it != r.sessions.end()) found = it->second;
  });
  return found;
}

}  // namespace

void push_stream_event(StreamSession& session, std::string_view direction, std::string_view event_type,
                       std::string data) {
  push_frame(session, std::string(direction), std::string(event_type), std::move(data));
}

void push_stream_event_in(StreamSession& session, std::string event_type, std::string data) {
  push_frame(session, "in", std::move(event_type), std::move(data));
}

void mark_stream_session_ended(StreamSession& session) {
  // A second end keeps the first ended_at.
  if (!session.connected) return;
  session.connected = false;
  session.ended_at = ++sessions_ended;
}

void append_merged_text(StreamSession& session, std::string_view text) {
  if (session.merged_text_full) return;
  // The room left below kMergedTextLimit; 0 once it is reached.
  std::size_t room = kMergedTextLimit - std::min(session.merged_text.size(), kMergedTextLimit);
  if (text.size() <= room) {
    session.merged_text += text;
    return;
  }
  // Cut before a continuation byte, so no character is split.
  while (room > 0 && (static_cast<unsigned char>(text[room]) & 0xC0) == 0x80) --room;
  session.merged_text += text.substr(0, room);
  // The flag makes every later append return at once, so the system frame is pushed once per
  // session.
  session.merged_text_full = true;
  push_stream_event(session, "sys", "error", std::string(kMergedTextFullText));
}

namespace {

// The caller holds the registry lock.
void stop_registered_session(StreamSession& session) {
  std::lock_guard lock(session.mutex);
  // Task handle and outbox are moved out, so a later stop finds nothing to abort or close.
  if (auto task = std::move(session.task)) task->abort();
  session.task.reset();
  if (auto sender = std::move(session.sender)) sender->close();
  session.sender.reset();
  // Only a still-connected session gets the close frame; one its task already ended keeps that
  // end.
  if (session.connected) {
    mark_stream_session_ended(session);
    session.status_label = kStreamStatusDisconnected;
    push_stream_event(session, "sys", "close", std::string(kStopFrameText));
  }
}

}  // namespace

void stop_stream_session_locked(StreamSessionRegistry& registry, std::string_view session_id) {
  auto it = registry.sessions.find(session_id);
  if (it != registry.sessions.end()) stop_registered_session(*it->second);
}

std::vector<std::shared_ptr<StreamSession>> prune_ended_stream_sessions(StreamSessionRegistry& registry) {
  struct Ended {
    std::uint64_t at;
    std::size_t bytes;
    std::map<std::string, std::shared_ptr<StreamSession>, std::less<>>::iterator entry;
  };
  std::vector<Ended> ended;
  std::size_t total = 0;
  for (auto it = registry.sessions.begin(); it != registry.sessions.end(); ++it) {
    // Each session's mutex is held only while its state is read.
    std::lock_guard lock(it->second->mutex);
    if (it->second->connected) continue;
    ended.push_back({it->second->ended_at, held_bytes(*it->second), it});
    total += ended.back().bytes;
  }
  std::vector<std::shared_ptr<StreamSession>> dropped;
  // Within both bounds nothing is sorted or dropped.
  if (ended.size() <= kEndedSessionsKept && total <= kEndedSessionsBytes) return dropped;
  std::sort(ended.begin(), ended.end(), [](const Ended& a, const Ended& b) { return a.at < b.at; });
  std::size_t count = ended.size();
  for (const Ended& e : ended) {
    // Drops until both the count and the byte total fit; e.g. 66 ended sessions within the byte
    // bound lose the two that ended first.
    if (count <= kEndedSessionsKept && total <= kEndedSessionsBytes) break;
    // The pointer is moved out before the entry is erased, so the caller releases the session
    // after the lock; erasing a map entry leaves the other saved iterators valid.
    dropped.push_back(std::move(e.entry->second));
    registry.sessions.erase(e.entry);
    --count;
    total -= e.bytes;
  }
  return dropped;
}

void stop_stream_session(const RegistryAccess& registry, std::string_view session_id) {
  std::vector<std::shared_ptr<StreamSession>> dropped;  // freed after the registry lock
  registry([&](StreamSessionRegistry& r) {
    stop_stream_session_locked(r, session_id);
    dropped = prune_ended_stream_sessions(r);
  });
}

void stop_all_stream_sessions(const RegistryAccess& registry) {
  std::vector<std::shared_ptr<StreamSession>> dropped;  // freed after the registry lock
  registry([&](StreamSessionRegistry& r) {
    for (auto& entry : r.sessions) stop_registered_session(*entry.second);
    dropped = prune_ended_stream_sessions(r);
  });
}

std::expected<void, std::string> send_stream_message(const RegistryAccess& registry, std::string_view session_id,
                                                     std::string message) {
  auto session = find_session(registry, session_id);
  if (!session) return std::unexpected(std::string(kWsNotActiveMessage));
  std::lock_guard lock(session->mutex);
  // An SSE session never gets an outbox, and a stop removes a WebSocket one.
  if (!session->sender) return std::unexpected(std::string(kWsDisconnectedMessage));
  // try_send does not wait and fails on a closed channel; only a queued message is logged as an
  // "out" frame.
  if (!session->sender->try_send(boost::system::error_code{}, message))
    return std::unexpected(std::string(kWsSendFailedMessage));
  push_stream_event(*session, "out", "message", std::move(message));
  return {};
}

StreamPollReply poll_stream_session(const RegistryAccess& registry, std::string_view session_id,
                                    std::uint64_t after_seq) {
  StreamPollReply reply;
  auto session = find_session(registry, session_id);
  if (!session) return reply;
  // Read under the session lock, so the reply is one consistent snapshot.
  std::lock_guard lock(session->mutex);
  reply.exists = true;
  reply.kind = session->kind;
  reply.connected = session->connected;
  reply.status_label = session->status_label;
  reply.elapsed_ms = millis_since(session->started);
  reply.total_frames = session->frames.size();
  reply.merged_text = session->merged_text;
  // Frames are in seq order, so after_seq 0 returns the whole log and the last seq seen returns
  // only newer frames.
  for (const StreamFrame& frame : session->frames)
    if (frame.seq > after_seq) reply.new_frames.push_back(frame);
  return reply;
}

std::shared_ptr<StreamSession> make_stream_session(std::string kind, std::string status_label) {
  auto session = std::make_shared<StreamSession>();
  session->kind = std::move(kind);
  session->status_label = std::move(status_label);
  session->started = StreamSession::Clock::now();
  return session;
}

void spawn_stream_task(const std::shared_ptr<StreamSession>& session, const std::shared_ptr<SessionTask>& task,
                       asio::awaitable<void> body) {
  asio::co_spawn(task->strand(), std::move(body),
                 asio::bind_cancellation_slot(task->slot(), [task, session](const std::exception_ptr& error) {
                   if (!error) return;
                   std::string what = "unknown error";
                   // Rethrown only to read its message; an exception not derived from
                   // std::exception keeps "unknown error".
                   try {
                     std::rethrow_exception(error);
                   } catch (const std::exception& e) {
                     what = e.what();
                   } catch (...) {
                   }
                   // A stop that got there first keeps its own end.
                   end_stream_session(*session, "Closed with Error", "sys", "error", "Session error: " + what);
                 }));
}

void register_stream_session(const RegistryAccess& registry, const std::string& session_id,
                             const std::shared_ptr<StreamSession>& session, std::shared_ptr<SessionTask> task) {
  {
    std::lock_guard lock(session->mutex);
    // Stored before registration, so a stop that finds this session in the registry can abort its
    // task.
    session->task = std::move(task);
  }
  std::shared_ptr<StreamSession> replaced;  // these are released after the registry lock
  std::vector<std::shared_ptr<StreamSession>> dropped;
  registry([&](StreamSessionRegistry& r) {
    // A start that raced this one may have registered meanwhile: stop it here.
    stop_stream_session_locked(r, session_id);
    // operator[] creates the slot for a new id; for a used id the old session, stopped just above,
    // is moved out and released after the lock.
    auto& slot = r.sessions[session_id];
    replaced = std::move(slot);
    slot = session;
    dropped = prune_ended_stream_sessions(r);
  });
}

void end_stream_session(StreamSession& session, std::string status_label, std::string_view direction,
                        std::string_view event_type, std::string data) {
  std::lock_guard lock(session.mutex);
  if (!session.connected) return;  // a stop got there first and logged the end
  mark_stream_session_ended(session);
  session.status_label = std::move(status_label);
  push_stream_event(session, direction, event_type, std::move(data));
  if (session.sender) session.sender->close();
}

}  // namespace sorvel
