/*
 * Keeps one time limit per key in a map under a mutex and drives them all with one timer: set
 * stores or replaces a limit and starts the timer when it is idle, each tick takes out the limits
 * that have passed and rearms while any remain, and the expiries run once the lock is let go.
 */
#include "server/deadline_sweep.hpp"

#include <vector>

namespace sorvel {

DeadlineSweep::DeadlineSweep(const boost::asio::any_io_executor& executor, std::chrono::milliseconds tick)
    : tick_(tick), timer_(executor) {}

void DeadlineSweep::set(const void* key, Clock::time_point at, std::function<void()> on_expiry) {
  std::lock_guard lock(mutex_);
  limits_.insert_or_assign(key, Limit{at, std::move(on_expiry)});
  if (!ticking_) start_ticking();
}

void DeadlineSweep::clear(const void* key) {
  std::lock_guard lock(mutex_);
  limits_.erase(key);
}

void DeadlineSweep::start_ticking() {
  ticking_ = true;
  timer_.expires_after(tick_);
  // The timer keeps the sweep alive while it ticks; it stops once nothing is set.
  timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
    if (ec) {
      std::lock_guard lock(self->mutex_);
      self->ticking_ = false;
      return;
    }
    self->on_tick();
  });
}

void DeadlineSweep::on_tick() {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    for (auto it = limits_.begin(); it != limits_.end();) {
      if (it->second.at <= now) {
        due.push_back(std::move(it->second.on_expiry));
        it = limits_.erase(it);
      } else {
        ++it;
      }
    }
    // start_ticking sets the flag again when limits remain; with none left the timer stops until
    // the next set.
    ticking_ = false;
    if (!limits_.empty()) start_ticking();
  }
  // Run outside the lock, so a slow expiry holds up no set or clear.
  for (auto& expire : due) expire();
}

}  // namespace sorvel
