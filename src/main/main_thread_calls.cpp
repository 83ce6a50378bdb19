#include "main/main_thread_calls.hpp"

#include <glib.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace sorvel {
namespace {

// A call its caller gave up on at a close is abandoned: a reopening must not
// run work whose caller has moved on.
enum class CallState { queued, running, done, abandoned };

struct Call {
  std::function<void()> work;
  CallState state = CallState::queued;
};

std::mutex g_mutex;
std::condition_variable g_changed;
bool g_closed = false;

gboolean run_queued_call(gpointer data) {
  Call& call = **static_cast<std::shared_ptr<Call>*>(data);
  {
    std::lock_guard lock(g_mutex);
    // A call answered at the close is not run: its caller has moved on.
    if (g_closed || call.state != CallState::queued) return G_SOURCE_REMOVE;
    call.state = CallState::running;
  }
  call.work();
  {
    std::lock_guard lock(g_mutex);
    call.state = CallState::done;
  }
  g_changed.notify_all();
  return G_SOURCE_REMOVE;
}

void release_call(gpointer data) { delete static_cast<std::shared_ptr<Call>*>(data); }

}  // namespace

bool run_on_main_thread(std::function<void()> work) {
  auto call = std::make_shared<Call>(Call{std::move(work)});
  {
    std::lock_guard lock(g_mutex);
    if (g_closed) return false;
  }
  // Not g_main_context_invoke: while no thread runs the loop it would run the
  // work at once on this thread.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_queued_call, new std::shared_ptr<Call>(call), release_call);
  std::unique_lock lock(g_mutex);
  // Work that has started is waited for: only the main thread can end it.
  g_changed.wait(lock, [&] { return call->state == CallState::done || (g_closed && call->state == CallState::queued); });
  if (call->state == CallState::done) return true;
  call->state = CallState::abandoned;
  return false;
}

void close_main_thread_calls() {
  {
    std::lock_guard lock(g_mutex);
    g_closed = true;
  }
  g_changed.notify_all();
}

void reopen_main_thread_calls() {
  std::lock_guard lock(g_mutex);
  g_closed = false;
}

}  // namespace sorvel
