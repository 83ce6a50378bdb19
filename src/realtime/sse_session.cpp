#include "realtime/sse_session.hpp"

#include <algorithm>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <nlohmann/json.hpp>

#include "http_client/execute.hpp"
#include "http_client/form_urlencoded.hpp"
#include "http_client/headers.hpp"
#include "http_client/request_build.hpp"
#include "http_client/response.hpp"
#include "model/text.hpp"

namespace sorvel {

namespace asio = boost::asio;
using Json = nlohmann::json;

std::optional<std::string> extract_ai_stream_text(std::string_view text) {
  if (text == "[DONE]") return std::nullopt;
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  auto object_at = [](const Json& v, const char* key) -> const Json* {
    auto it = v.find(key);
    return it != v.end() && it->is_object() ? &*it : nullptr;
  };
  auto first_object = [](const Json& v, const char* key) -> const Json* {
    auto it = v.find(key);
    if (it == v.end() || !it->is_array() || it->empty() || !(*it)[0].is_object()) return nullptr;
    return &(*it)[0];
  };
  auto string_at = [](const Json* v, const char* key) -> std::optional<std::string> {
    if (!v) return std::nullopt;
    auto it = v->find(key);
    if (it == v->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  if (const Json* choice = first_object(value, "choices"))
    if (auto s = string_at(object_at(*choice, "delta"), "content")) return s;
  if (auto s = string_at(object_at(value, "delta"), "text")) return s;
  if (const Json* candidate = first_object(value, "candidates"))
    if (const Json* content = object_at(*candidate, "content"))
      if (auto s = string_at(first_object(*content, "parts"), "text")) return s;
  return string_at(&value, "response");
}

std::vector<SseItem> SseParser::feed(std::string_view bytes) {
  std::vector<SseItem> out;
  if (overflow() != Overflow::None) return out;
  if (skip_lf_ && !bytes.empty()) {
    skip_lf_ = false;
    if (bytes.front() == '\n') bytes.remove_prefix(1);
  }
  buffer_.append(bytes);
  std::size_t start = 0;
  for (;;) {
    std::size_t end = buffer_.find_first_of("\r\n", std::max(start, scanned_));
    if (end == std::string::npos) break;
    if (end - start > max_line_bytes) {
      line_too_long_ = true;
      break;
    }
    line(utf8_lossy(std::string_view(buffer_).substr(start, end - start)), out);
    start = end + 1;
    if (buffer_[end] == '\r') {
      if (start == buffer_.size()) skip_lf_ = true;  // the LF may come in the next piece
      else if (buffer_[start] == '\n') ++start;
    }
    if (pending_data_bytes_ > max_pending_bytes) break;
  }
  buffer_.erase(0, start);
  scanned_ = buffer_.size();
  if (buffer_.size() > max_line_bytes) line_too_long_ = true;
  return out;
}

SseParser::Overflow SseParser::overflow() const {
  if (line_too_long_) return Overflow::Line;
  if (buffer_.size() + pending_data_bytes_ > max_pending_bytes) return Overflow::Event;
  return Overflow::None;
}

void SseParser::line(std::string_view l, std::vector<SseItem>& out) {
  if (l.empty()) {
    if (data_lines_.empty()) return;
    pending_data_bytes_ = 0;
    std::string joined;
    for (std::size_t i = 0; i < data_lines_.size(); ++i) {
      if (i) joined += '\n';
      joined += data_lines_[i];
    }
    data_lines_.clear();
    out.push_back({true, std::exchange(event_name_, "message"), std::move(joined)});
    return;
  }
  if (l.starts_with(':')) return;
  if (l.starts_with("event:")) {
    event_name_ = std::string(trim_white_space(l.substr(6)));
  } else if (l.starts_with("data:")) {
    std::string_view rest = l.substr(5);
    if (rest.starts_with(' ')) rest.remove_prefix(1);
    data_lines_.emplace_back(rest);
    pending_data_bytes_ += rest.size() + 1;
  } else if (l.starts_with("id:") || l.starts_with("retry:")) {
    // Reconnection fields: a session never reconnects.
  } else {
    out.push_back({false, "chunk", std::string(l)});
  }
}

std::optional<SseItem> SseParser::finish() {
  buffer_.clear();
  scanned_ = 0;
  skip_lf_ = false;
  pending_data_bytes_ = 0;
  if (data_lines_.empty()) return std::nullopt;
  std::string joined;
  for (std::size_t i = 0; i < data_lines_.size(); ++i) {
    if (i) joined += '\n';
    joined += data_lines_[i];
  }
  data_lines_.clear();
  return SseItem{true, event_name_, std::move(joined)};
}

namespace {

// What goes on the wire, or the client's refusal of a header.
std::expected<TransferRequest, std::string> build_sse_transfer(const ApiRequest& resolved, const std::string& url) {
  OutgoingRequest out{resolved.body.body_type == BodyType::None ? "GET" : "POST", url, {}, std::nullopt, {}};
  out.append("accept", "text/event-stream");
  out.append("cache-control", "no-cache");
  const bool content_type_given = apply_headers_and_auth(out, resolved);
  std::optional<std::string> body;
  switch (resolved.body.body_type) {
    case BodyType::None:
      break;
    case BodyType::Json:
      if (!content_type_given) out.append("content-type", "application/json");
      body = resolved.body.raw;
      break;
    case BodyType::RawText:
      if (!content_type_given) out.append("content-type", "text/plain; charset=utf-8");
      body = resolved.body.raw;
      break;
    case BodyType::FormUrlEncoded: {
      FormPairs pairs;
      for (const auto& row : resolved.body.url_encoded) pairs.emplace_back(row.key, row.value);
      body = form_urlencoded_serialize(pairs);
      if (!out.has("content-type")) out.append("content-type", "application/x-www-form-urlencoded");
      break;
    }
    case BodyType::Multipart:
      body = std::string();  // a POST with an empty body
      break;
  }
  if (out.error) return std::unexpected("HTTP error: " + *out.error);
  // The client frames the body itself.
  std::erase_if(out.headers, [](const auto& h) { return h.first == "content-length" || h.first == "transfer-encoding"; });
  TransferRequest t;
  t.method = out.method;
  t.url = out.url;
  t.headers = std::move(out.headers);
  t.body = std::move(body);
  t.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kSseTimeout);
  t.credential_headers = std::move(out.credential_headers);
  return t;
}

void record_item(StreamSession& session, SseItem item) {
  std::lock_guard lock(session.mutex);
  if (!session.connected) return;  // stopped: the task is being aborted
  if (auto text = extract_ai_stream_text(item.data)) append_merged_text(session, *text);
  push_stream_event_in(session, std::move(item.name), std::move(item.data));
}

// The body ended, or reading it failed: a failure is said in a frame of its
// own before the usual end, so that a cut stream does not pass for a whole one.
void finish_stream(StreamSession& session, SseParser& parser, const std::optional<std::string>& read_error) {
  std::lock_guard lock(session.mutex);
  if (!session.connected) return;
  if (auto pending = parser.finish()) push_stream_event_in(session, std::move(pending->name), std::move(pending->data));
  if (read_error) push_stream_event(session, "sys", "error", "SSE read error: " + *read_error);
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
    if (opened.error().kind == TransferError::Kind::Cancelled) co_return;  // stopped
    std::string message = failure_message(opened.error());
    end_stream_session(*session, "Error: " + message, "sys", "error", "SSE connection failed: " + message);
    co_return;
  }
  std::shared_ptr<ResponseStream> stream = std::move(*opened);
  {
    std::string status = stream_status_text(stream->head().status);
    std::lock_guard lock(session->mutex);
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
    if (!*chunk) break;
    for (SseItem& item : parser.feed(**chunk)) record_item(*session, std::move(item));
    // Holding an endless line or event would grow without bound.
    if (parser.overflow() == SseParser::Overflow::Line) {
      end_stream_session(*session, "Error: SSE line larger than 1 MiB", "sys", "error",
                         "SSE stream stopped: a line larger than 1 MiB");
      co_return;
    }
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
  stop_stream_session(registry, session_id);
  auto url = build_request_url(request, env);
  if (!url) return std::unexpected(url.error());
  ApiRequest resolved = resolve_request(request, env);

  auto strand = asio::make_strand(executor);
  auto session = make_stream_session("sse", "Connecting SSE...");
  auto task = std::make_shared<SessionTask>(strand);
  spawn_stream_task(session, task, run_sse_session(url->href(), std::move(resolved), client, session));
  register_stream_session(registry, session_id, session, task);
  return {};
}

}  // namespace sorvel
