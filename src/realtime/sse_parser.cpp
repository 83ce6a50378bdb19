/*
 * Turns a streamed event-stream body into items: feed appends raw bytes to buffer_, cuts out each
 * complete line, decodes it as lossy UTF-8 and hands it to line, which gathers data lines into
 * data_ until a blank line emits an event, while lines with no known field pass through as bare
 * "chunk" items. Bounds on line length and event size are checked as lines are cut; once one is
 * crossed, overflow reports it and feed takes nothing more. finish flushes the pending event at
 * the end of the body. extract_ai_stream_text reads the text of one AI streaming JSON chunk by
 * trying its known paths in order.
 */
#include "realtime/sse_parser.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "model/text.hpp"

namespace sorvel {

using Json = nlohmann::json;

std::optional<std::string> extract_ai_stream_text(std::string_view text) {
  if (text == "[DONE]") return std::nullopt;
  // The non-throwing parse: malformed JSON gives a discarded value instead of an exception, so any
  // data string can be passed here.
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
  // Paths are tried in order and the first string wins; e.g. {"delta":{"text":"a"},"response":"b"}
  // has no choices, so it gives "a".
  if (const Json* choice = first_object(value, "choices"))
    if (auto s = string_at(object_at(*choice, "delta"), "content")) return s;
  if (auto s = string_at(object_at(value, "delta"), "text")) return s;
  if (const Json* candidate = first_object(value, "candidates"))
    if (const Json* content = object_at(*candidate, "content"))
      if (auto s = string_at(first_object(*content, "parts"), "text")) return s;
  // A top-level "response" string is the last resort; if it is absent or not a string, the result
  // is none.
  return string_at(&value, "response");
}

namespace {

// Where the value of a data line starts: after "data:" and one space.
std::size_t data_value_offset(std::string_view line) { return line.size() > 5 && line[5] == ' ' ? 6 : 5; }

// The longest a line that starts with `start` may be: a data line's field
// name is not counted against the data it carries.
std::size_t line_bound(std::string_view start) {
  // E.g. a line starting "data: " may be max_line_bytes + 6 long, so one data line can carry the
  // full max_event_data_bytes of value.
  if (!start.starts_with("data:")) return SseParser::max_line_bytes;
  return SseParser::max_line_bytes + data_value_offset(start);
}

}  // namespace

std::vector<SseItem> SseParser::feed(std::string_view bytes) {
  std::vector<SseItem> out;
  // After an overflow nothing more is appended, so the buffer stops growing.
  if (overflow() != Overflow::None) return out;
  // A CR ended the previous piece; a leading LF here completes that CRLF and must not be read as
  // an empty line, which would end an event early.
  if (skip_lf_ && !bytes.empty()) {
    skip_lf_ = false;
    if (bytes.front() == '\n') bytes.remove_prefix(1);
  }
  buffer_.append(bytes);
  std::size_t start = 0;
  for (;;) {
    // The search resumes at scanned_, so bytes searched in an earlier feed are not searched again;
    // after a line is consumed, start is past scanned_ and wins.
    std::size_t end = buffer_.find_first_of("\r\n", std::max(start, scanned_));
    if (end == std::string::npos) break;
    // The bound is checked before the line is parsed, so an oversized line never reaches data_.
    if (end - start > line_bound(std::string_view(buffer_).substr(start, end - start))) {
      line_too_long_ = true;
      break;
    }
    line(utf8_lossy(std::string_view(buffer_).substr(start, end - start)), out);
    start = end + 1;
    // A lone CR ends a line too; only a directly following LF is eaten with it. E.g. "a\r\nb\n"
    // gives lines "a" and "b", not "a", "" and "b".
    if (buffer_[end] == '\r') {
      if (start == buffer_.size()) skip_lf_ = true;  // the LF may come in the next piece
      else if (buffer_[start] == '\n') ++start;
    }
    // Cutting stops as soon as the pending event is past a bound; the later lines stay in the
    // buffer unread.
    if (event_too_big(0)) break;
  }
  buffer_.erase(0, start);
  // What remains is the unfinished tail, which holds no line end, so all of it counts as scanned.
  scanned_ = buffer_.size();
  if (event_too_big(0)) return out;  // what is left is not read
  // An unfinished line already longer than its bound is flagged now, before more bytes pile up
  // behind it.
  if (buffer_.size() > line_bound(buffer_)) line_too_long_ = true;
  return out;
}

// Two bounds: the value bytes, plus those of an unfinished data line, against
// max_event_data_bytes, and data_ with its joining line feeds against max_joined_data_bytes.
bool SseParser::event_too_big(std::size_t unfinished_data) const {
  return pending_data_bytes_ + unfinished_data > max_event_data_bytes || data_.size() > max_joined_data_bytes;
}

SseParser::Overflow SseParser::overflow() const {
  if (line_too_long_) return Overflow::Line;
  // Between feeds the buffer holds the unfinished last line: a data line's
  // value counts with the lines before it.
  const std::size_t unfinished =
      buffer_.starts_with("data:") ? buffer_.size() - std::min(buffer_.size(), data_value_offset(buffer_)) : 0;
  if (event_too_big(unfinished)) return Overflow::Event;
  return Overflow::None;
}

void SseParser::line(std::string_view l, std::vector<SseItem>& out) {
  if (l.empty()) {
    // A blank line with no data line before it dispatches nothing; a name set by an event: line
    // stays for the next event.
    if (!has_data_) return;
    pending_data_bytes_ = 0;
    has_data_ = false;
    // The name resets to "message", the name of an event that has no event: line.
    out.push_back({true, std::exchange(event_name_, "message"), std::exchange(data_, {})});
    return;
  }
  if (l.starts_with(':')) return;
  if (l.starts_with("event:")) {
    event_name_ = std::string(trim_white_space(l.substr(6)));
  } else if (l.starts_with("data:")) {
    std::string_view rest = l.substr(data_value_offset(l));
    // Data lines join with one line feed between them: "data: a" then "data: b" gives "a\nb".
    if (has_data_) data_ += '\n';
    data_ += rest;
    has_data_ = true;
    pending_data_bytes_ += rest.size();
  } else if (l.starts_with("id:") || l.starts_with("retry:")) {
    // Reconnection fields: a session never reconnects.
  } else {
    // A line with no known field is passed on as it stands, outside any event.
    out.push_back({false, "chunk", std::string(l)});
  }
}

std::optional<SseItem> SseParser::finish() {
  buffer_.clear();
  scanned_ = 0;
  skip_lf_ = false;
  pending_data_bytes_ = 0;
  // Unlike a blank line, finish leaves event_name_ as it is; the pending event goes out under the
  // name it was given.
  if (!std::exchange(has_data_, false)) return std::nullopt;
  return SseItem{true, event_name_, std::exchange(data_, {})};
}

}  // namespace sorvel
