// The rows of a stream session's log and the poll reply built from them.
// Plain values: the RPC reply writers serialise them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorvel {

// One row of a stream session's log.
struct StreamFrame {
  std::uint64_t seq = 0;             // 1, 2, 3 ... within its session
  std::string direction;             // "sys", "in", "out"
  std::string event_type;            // "open", "close", "error", "text", ... or an SSE event name
  std::string timestamp;             // local "HH:MM:SS.mmm"
  unsigned __int128 elapsed_ms = 0;  // from the session start to the frame
  std::uint64_t size_bytes = 0;      // byte length of `data`
  std::string data;
  friend bool operator==(const StreamFrame&, const StreamFrame&) = default;
};

// The stream-poll route's reply. Default-constructed it is the reply for a
// session id that is not registered.
struct StreamPollReply {
  bool exists = false;
  std::string kind;
  bool connected = false;
  std::string status_label = "Idle";
  unsigned __int128 elapsed_ms = 0;  // since the session started
  std::uint64_t total_frames = 0;    // frames the log holds now
  std::string merged_text;
  std::vector<StreamFrame> new_frames;  // seq > after_seq, log order
  friend bool operator==(const StreamPollReply&, const StreamPollReply&) = default;
};

}  // namespace sorvel
