/*
 * Reads the replaced process's id once from the environment. At startup it polls every 20 ms until
 * this process's parent is no longer that id or the limit passes. If the wait passes the notice
 * time, it prints one line to standard error.
 */
#include "platform/replaced_process.hpp"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace sorvel {

std::optional<pid_t> take_replaced_process() {
  // The static is set up on the first call only, so the variable is read and removed once and
  // later calls return the same value.
  static const std::optional<pid_t> replaced = []() -> std::optional<pid_t> {
    const char* text = std::getenv(kReplacedProcessVariable);
    if (!text) return std::nullopt;
    pid_t id = 0;
    const char* end = text + std::strlen(text);
    // The whole text must be digits: "1234" gives 1234, "12x" stops early, and "1" is too small.
    const bool valid = std::from_chars(text, end, id).ptr == end && id > 1;
    ::unsetenv(kReplacedProcessVariable);
    if (!valid) return std::nullopt;
    return id;
  }();
  return replaced;
}

void wait_for_replaced_process(std::chrono::milliseconds limit) {
  const std::optional<pid_t> replaced = take_replaced_process();
  if (!replaced) return;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + limit;
  bool said = false;
  // Its end makes this process an orphan, adopted by another.
  while (::getppid() == *replaced && std::chrono::steady_clock::now() < deadline) {
    if (!said && std::chrono::steady_clock::now() - start >= replaced_process_notice_after) {
      // A launch that seems to hang says why.
      std::fprintf(stderr, "%.*s (process %d) to end, at most %lld s.\n",
                   static_cast<int>(kWaitingForReplacedMessage.size()), kWaitingForReplacedMessage.data(),
                   static_cast<int>(*replaced),
                   static_cast<long long>(std::chrono::ceil<std::chrono::seconds>(limit).count()));
      std::fflush(stderr);
      said = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace sorvel
