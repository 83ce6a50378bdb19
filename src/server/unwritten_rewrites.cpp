/*
 * Keeps retrying the writes of records left unwritten. A steady_timer rearms itself every
 * kUnwrittenRetryInterval and, under the data lock, calls write_unwritten when any records remain.
 * Each handler holds the timer and only a weak reference to the state.
 */
#include "server/unwritten_rewrites.hpp"

#include <boost/asio/steady_timer.hpp>

#include "storage/record_writes.hpp"

namespace sorvel {

namespace {

// The timer keeps itself alive through its own handler; the context's end
// drops both.
void wait_then_write(std::shared_ptr<boost::asio::steady_timer> timer, std::weak_ptr<AppState> weak) {
  timer->expires_after(kUnwrittenRetryInterval);
  timer->async_wait([timer, weak](const boost::system::error_code& error) {
    if (error) return;
    std::shared_ptr<AppState> state = weak.lock();
    // A destroyed state ends the loop: nothing rearms, so the last copy of the timer goes with
    // this handler.
    if (!state) return;
    state->with_data([&](AppData& data) {
      if (!data.unwritten.empty()) write_unwritten(state->paths, data);
    });
    wait_then_write(timer, weak);
  });
}

}  // namespace

void keep_writing_unwritten(const std::shared_ptr<AppState>& state, const boost::asio::any_io_executor& executor) {
  wait_then_write(std::make_shared<boost::asio::steady_timer>(executor), state);
}

}  // namespace sorvel
