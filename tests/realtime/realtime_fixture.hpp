// The session runtime for tests, which fails a test whose session tasks do
// not end after their stop; and bounded waits for a session's state.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "realtime/stream_session.hpp"
#include "session_runtime.hpp"

namespace sorvel::test {

class RealtimeRuntime : public SessionRuntime {
 public:
  RealtimeRuntime() : SessionRuntime(2) {}
  // A task that never ends after its stop fails the test here.
  ~RealtimeRuntime() { EXPECT_TRUE(shut_down()) << "a session task did not end after its stop"; }

  // Polls until `done` holds (at most ten seconds); the last poll either way.
  StreamPollReply wait_for(const std::string& id, const std::function<bool(const StreamPollReply&)>& done) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      auto reply = poll(id);
      if (done(reply) || std::chrono::steady_clock::now() > limit) return reply;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  StreamPollReply wait_ended(const std::string& id) {
    return wait_for(id, [](const StreamPollReply& r) { return r.exists && !r.connected; });
  }
  // For sessions that move many megabytes: polls that copy no frames, every
  // 50 ms for at most a minute, then one full poll.
  StreamPollReply wait_ended_lightly(const std::string& id) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < limit) {
      auto reply = poll(id, UINT64_MAX);
      if (reply.exists && !reply.connected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return poll(id);
  }
  StreamPollReply wait_frames(const std::string& id, std::size_t n) {
    return wait_for(id, [n](const StreamPollReply& r) { return r.new_frames.size() >= n; });
  }
};

// "direction/event_type/data" of each frame, for compact comparisons.
inline std::vector<std::string> frame_lines(const StreamPollReply& reply) {
  std::vector<std::string> out;
  for (const auto& f : reply.new_frames) out.push_back(f.direction + "/" + f.event_type + "/" + f.data);
  return out;
}

}  // namespace sorvel::test
