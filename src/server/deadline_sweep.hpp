// Time limits of the loopback server's connections, checked by one timer that
// ticks while any limit is set. Setting or clearing a limit takes a lock and
// no asio operation: a timer of each connection's own was set and cancelled
// twice per call, and each cancel woke another worker to run the cancelled
// wait.
//
//   auto sweep = std::make_shared<DeadlineSweep>(executor, std::chrono::milliseconds(100));
//   sweep->set(conn.get(), now + limit, [weak] { /* close it on its strand */ });
//   sweep->clear(conn.get());
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace sorvel {

class DeadlineSweep : public std::enable_shared_from_this<DeadlineSweep> {
 public:
  using Clock = std::chrono::steady_clock;

  // A limit passes at most `tick` before its expiry runs.
  DeadlineSweep(const boost::asio::any_io_executor& executor, std::chrono::milliseconds tick);

  // Sets the limit of `key`, replacing the one it had. `on_expiry` runs on
  // the timer's executor once `at` has passed, unless cleared or set again
  // before; it must not call back into this object.
  void set(const void* key, Clock::time_point at, std::function<void()> on_expiry);
  void clear(const void* key);

 private:
  struct Limit {
    Clock::time_point at;
    std::function<void()> on_expiry;
  };
  void start_ticking();  // under mutex_
  void on_tick();

  const std::chrono::milliseconds tick_;
  std::mutex mutex_;
  boost::asio::steady_timer timer_;  // started and restarted under mutex_
  bool ticking_ = false;
  std::unordered_map<const void*, Limit> limits_;
};

}  // namespace sorvel
