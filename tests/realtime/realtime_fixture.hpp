// A runtime with worker threads and a locked registry, as the server has
// them, for driving sessions from tests; and a bounded wait for their state.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "realtime/stream_session.hpp"

namespace sorvel::test {

class RealtimeRuntime {
 public:
  RealtimeRuntime() : work_(io_.get_executor()) {
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~RealtimeRuntime() {
    // Stop every session first so that their tasks end before the context.
    std::vector<std::string> ids;
    registry()([&](StreamSessionRegistry& r) {
      for (const auto& [id, s] : r.sessions) ids.push_back(id);
    });
    for (const auto& id : ids) stop_stream_session(registry(), id);
    // Let the aborted tasks finish (the context runs out of work); a task
    // that never ends fails the test here instead of hanging it.
    work_.reset();
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!io_.stopped() && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(io_.stopped()) << "a session task did not end after its stop";
    io_.stop();
    for (auto& t : threads_) t.join();
  }

  boost::asio::any_io_executor executor() { return io_.get_executor(); }

  RegistryAccess registry() {
    return [this](const std::function<void(StreamSessionRegistry&)>& f) {
      std::lock_guard lock(mutex_);
      f(registry_);
    };
  }

  StreamPollReply poll(const std::string& id, std::uint64_t after = 0) {
    return poll_stream_session(registry(), id, after);
  }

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

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  StreamSessionRegistry registry_;
};

// "direction/event_type/data" of each frame, for compact comparisons.
inline std::vector<std::string> frame_lines(const StreamPollReply& reply) {
  std::vector<std::string> out;
  for (const auto& f : reply.new_frames) out.push_back(f.direction + "/" + f.event_type + "/" + f.data);
  return out;
}

}  // namespace sorvel::test
