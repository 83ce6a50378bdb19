// Worker threads and a locked registry, as the server has them, for driving
// stream sessions from tests and benchmarks.
#pragma once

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

class SessionRuntime {
 public:
  explicit SessionRuntime(int threads) : work_(io_.get_executor()) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~SessionRuntime() { shut_down(); }

  // Stops every session, lets their tasks end (the context runs out of
  // work) and joins the threads. False when a task was still running after
  // ten seconds: it is cut off instead of hanging the caller.
  bool shut_down() {
    if (threads_.empty()) return true;
    std::vector<std::string> ids;
    registry()([&](StreamSessionRegistry& r) {
      for (const auto& [id, s] : r.sessions) ids.push_back(id);
    });
    for (const auto& id : ids) stop_stream_session(registry(), id);
    work_.reset();
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!io_.stopped() && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const bool ended = io_.stopped();
    io_.stop();
    for (auto& t : threads_) t.join();
    threads_.clear();
    return ended;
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

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  StreamSessionRegistry registry_;
};

}  // namespace sorvel::test
