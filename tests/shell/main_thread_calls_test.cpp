// Work handed to the main loop: it runs there even when asked for before the
// loop runs, and once the loop is closed for good (the app's exit) a call
// answers false at once instead of waiting or running elsewhere. Reopened (an
// exit the user called off), calls run again, but never one the close answered.
#include "main/main_thread_calls.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

namespace sorvel {
namespace {

// Calls run_on_main_thread on a thread of its own. Its answer is set before
// the main loop is woken, so a loop that wakes finds it.
class Caller {
 public:
  explicit Caller(std::function<void()> work)
      : thread_([this, work = std::move(work)] {
          answer_.set_value(run_on_main_thread(work));
          g_main_context_wakeup(nullptr);
        }) {}
  ~Caller() { thread_.join(); }

  std::future<bool>& answer() { return future_; }

 private:
  std::promise<bool> answer_;
  std::future<bool> future_ = answer_.get_future();
  std::thread thread_;
};

// The main thread dispatches what is pending on the default context until
// `done` is ready, as gtk_main would.
bool run_loop_until(std::future<bool>& done) {
  while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) g_main_context_iteration(nullptr, TRUE);
  return done.get();
}

// Waits (without dispatching) until a source is pending on the default context.
void wait_for_queued_work() {
  while (!g_main_context_pending(nullptr)) std::this_thread::yield();
}

TEST(MainThreadCalls, RunOnTheLoopBeforeItRunsAndAnswerFalseOnceClosed) {
  const std::thread::id main_id = std::this_thread::get_id();

  // Asked for while nothing runs the loop: the call waits for the loop and the
  // work runs on the loop's thread, not the caller's.
  std::thread::id ran_on;
  Caller early([&] { ran_on = std::this_thread::get_id(); });
  wait_for_queued_work();
  EXPECT_TRUE(run_loop_until(early.answer()));
  EXPECT_EQ(ran_on, main_id);

  // Queued when the exit closes the calls: answered false, never run.
  std::atomic<bool> late_ran = false;
  Caller queued([&] { late_ran = true; });
  wait_for_queued_work();
  close_main_thread_calls();
  EXPECT_FALSE(queued.answer().get());
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_FALSE(late_ran);

  // Asked for after the close: false at once, with nothing running the loop.
  Caller after([&] { late_ran = true; });
  EXPECT_FALSE(after.answer().get());
  EXPECT_FALSE(late_ran);
}

TEST(MainThreadCalls, RunAgainOnceReopenedButNeverWhatTheCloseAnswered) {
  std::atomic<bool> answered_ran = false;
  Caller answered([&] { answered_ran = true; });
  wait_for_queued_work();
  close_main_thread_calls();
  EXPECT_FALSE(answered.answer().get());

  reopen_main_thread_calls();
  // The loop now meets the call the close answered first, then this one.
  std::atomic<bool> fresh_ran = false;
  Caller fresh([&] { fresh_ran = true; });
  EXPECT_TRUE(run_loop_until(fresh.answer()));
  EXPECT_TRUE(fresh_ran);
  EXPECT_FALSE(answered_ran);
}

}  // namespace
}  // namespace sorvel
