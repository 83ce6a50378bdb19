#include "server/memory_return.hpp"

#include <malloc.h>

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace sorvel {

namespace {

// Allocator settings given to glibc by hand win over ours.
bool glibc_tuned_by_hand() {
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  return tunables && std::strstr(tunables, "glibc.malloc.");
}

// The latest call; an older timer that fires finds a newer one pending.
std::atomic<std::uint64_t> g_last_call{0};

}  // namespace

void tune_allocator_for_sends() {
  if (glibc_tuned_by_hand()) return;
  // The largest threshold glibc takes; bigger blocks are mapped on their own
  // and unmapped when freed.
  ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  // Heaps are cut back by return_memory_when_idle, not after each free.
  ::mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
  // One heap for every thread: malloc_trim gives back the free top of the
  // main heap only, and a thread's own heap would keep its top for good.
  ::mallopt(M_ARENA_MAX, 1);
}

std::uint64_t memory_returns_requested() { return g_last_call.load(); }

void return_memory_when_idle(const boost::asio::any_io_executor& blocking) {
  static const bool by_hand = glibc_tuned_by_hand();
  if (by_hand) return;
  const std::uint64_t call = ++g_last_call;
  auto timer = std::make_shared<boost::asio::steady_timer>(blocking, std::chrono::seconds(1));
  timer->async_wait([timer, call](const boost::system::error_code& error) {
    if (!error && g_last_call.load() == call) ::malloc_trim(0);
  });
}

}  // namespace sorvel
