// The event-stream format's line and event parser and the reading of AI
// streaming chunks, on their own so that what reads them (sessions, the fuzz
// target) need not pull in the HTTP client.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "realtime/stream_session.hpp"

namespace sorvel {

// The text of one AI streaming chunk: choices[0].delta.content,
// delta.text, candidates[0].content.parts[0].text or response, the first
// that is a string. None for "[DONE]", for what is not a JSON object, and
// when no path holds a string.
std::optional<std::string> extract_ai_stream_text(std::string_view text);

// What the parser found in the body.
struct SseItem {
  bool is_event = false;  // an event (name + joined data) or a bare line ("chunk")
  std::string name;       // event name; "chunk" for a bare line
  std::string data;
};

// Cuts decoded body text into lines and events. Lines end at LF, CRLF or a
// lone CR, as the event-stream format defines them. The parser state lives
// between feeds; only the unfinished last line is kept.
class SseParser {
 public:
  // The most data one event may carry: the bytes of its data lines' values,
  // without their field names and the line feeds that join them. A peer
  // that goes past it ends the session.
  static constexpr std::size_t max_event_data_bytes = 16u << 20;
  // The most an event's joined data (line feeds included) may hold: empty
  // data lines add no data but a line feed each. An event this big still
  // fits the frame log (kStreamLogByteLimit).
  static constexpr std::size_t max_joined_data_bytes = kStreamLogByteLimit;
  // The longest line (without its end), not counting a data line's field
  // name: an event's one data line may carry all its data. A longer one
  // ends the session.
  static constexpr std::size_t max_line_bytes = max_event_data_bytes;

  enum class Overflow { None, Line, Event };

  // Takes raw body bytes in pieces cut anywhere (even inside a UTF-8
  // sequence or a CRLF); each complete line is decoded as lossy UTF-8.
  // Once over a bound it takes nothing more.
  std::vector<SseItem> feed(std::string_view bytes);
  // At the end of the body: the pending event, if it has data (the unfinished
  // line is dropped).
  std::optional<SseItem> finish();
  // Which bound the stream went past, if any.
  Overflow overflow() const;

 private:
  void line(std::string_view line, std::vector<SseItem>& out);
  // The pending event's data, with `unfinished_data` bytes more, past a bound.
  bool event_too_big(std::size_t unfinished_data) const;
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no line end
  bool skip_lf_ = false;     // the last line ended with a CR that may be half of a CRLF
  bool line_too_long_ = false;
  std::size_t pending_data_bytes_ = 0;  // the values in data_, without the line feeds
  std::string event_name_ = "message";
  bool has_data_ = false;  // a data line came since the last event, even an empty one
  std::string data_;       // the pending event's data lines joined with "\n"
};

}  // namespace sorvel
