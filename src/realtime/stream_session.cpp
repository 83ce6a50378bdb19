#include "realtime/stream_session.hpp"

#include <boost/asio/post.hpp>

#include <ctime>
#include <limits>

namespace sorvel {

namespace asio = boost::asio;

std::shared_ptr<WsOutbox> make_ws_outbox(const asio::any_io_executor& executor) {
  // The channel's buffer grows as needed; the limit only stops it never.
  return std::make_shared<WsOutbox>(executor, std::numeric_limits<std::size_t>::max());
}

void SessionTask::abort() {
  asio::post(strand_, [self = shared_from_this()] {
    self->signal_.emit(asio::cancellation_type::terminal);
    if (auto f = std::move(self->on_abort_)) f();
  });
}

std::string local_time_text() {
  auto now = std::chrono::system_clock::now();
  std::time_t secs = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  if (ms < 0) ms += 1000;
  std::tm tm{};
  localtime_r(&secs, &tm);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return text;
}

namespace {

unsigned __int128 millis_since(StreamSession::Clock::time_point started) {
  auto now = StreamSession::Clock::now();
  if (now < started) return 0;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count();
  return static_cast<unsigned __int128>(ms);
}

void push_frame(StreamSession& session, std::string direction, std::string event_type, std::string data) {
  StreamFrame frame;
  frame.seq = session.next_seq++;
  frame.direction = std::move(direction);
  frame.event_type = std::move(event_type);
  frame.timestamp = local_time_text();
  frame.elapsed_ms = millis_since(session.started);
  frame.size_bytes = data.size();
  frame.data = std::move(data);
  if (session.frames.size() >= kStreamLogLimit)
    session.frames.erase(session.frames.begin(), session.frames.begin() + kStreamLogTrim);
  session.frames.push_back(std::move(frame));
}

std::shared_ptr<StreamSession> find_session(const RegistryAccess& registry, std::string_view session_id) {
  std::shared_ptr<StreamSession> found;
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

void stop_stream_session_locked(StreamSessionRegistry& registry, std::string_view session_id) {
  auto it = registry.sessions.find(session_id);
  if (it == registry.sessions.end()) return;
  StreamSession& session = *it->second;
  std::lock_guard lock(session.mutex);
  if (auto task = std::move(session.task)) task->abort();
  session.task.reset();
  if (auto sender = std::move(session.sender)) sender->close();
  session.sender.reset();
  if (session.connected) {
    session.connected = false;
    session.status_label = kStreamStatusDisconnected;
    push_stream_event(session, "sys", "close", std::string(kStopFrameText));
  }
}

void stop_stream_session(const RegistryAccess& registry, std::string_view session_id) {
  registry([&](StreamSessionRegistry& r) { stop_stream_session_locked(r, session_id); });
}

std::expected<void, std::string> send_stream_message(const RegistryAccess& registry, std::string_view session_id,
                                                     std::string message) {
  auto session = find_session(registry, session_id);
  if (!session) return std::unexpected(std::string(kWsNotActiveMessage));
  std::lock_guard lock(session->mutex);
  if (!session->sender) return std::unexpected(std::string(kWsDisconnectedMessage));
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
  std::lock_guard lock(session->mutex);
  reply.exists = true;
  reply.kind = session->kind;
  reply.connected = session->connected;
  reply.status_label = session->status_label;
  reply.elapsed_ms = millis_since(session->started);
  reply.total_frames = session->frames.size();
  reply.merged_text = session->merged_text;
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

void register_stream_session(const RegistryAccess& registry, const std::string& session_id,
                             const std::shared_ptr<StreamSession>& session, std::shared_ptr<SessionTask> task) {
  {
    std::lock_guard lock(session->mutex);
    session->task = std::move(task);
  }
  std::shared_ptr<StreamSession> replaced;  // released after the registry lock
  registry([&](StreamSessionRegistry& r) {
    auto& slot = r.sessions[session_id];
    replaced = std::move(slot);
    slot = session;
  });
}

void end_stream_session(StreamSession& session, std::string status_label, std::string_view direction,
                        std::string_view event_type, std::string data) {
  std::lock_guard lock(session.mutex);
  if (!session.connected) return;  // a stop got there first and logged the end
  session.connected = false;
  session.status_label = std::move(status_label);
  push_stream_event(session, direction, event_type, std::move(data));
  if (session.sender) session.sender->close();
}

}  // namespace sorvel
