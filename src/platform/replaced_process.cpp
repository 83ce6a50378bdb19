#include "platform/replaced_process.hpp"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace sorvel {

void wait_for_replaced_process(std::chrono::milliseconds limit) {
  const char* text = std::getenv(kReplacedProcessVariable);
  if (!text) return;
  pid_t replaced = 0;
  const char* end = text + std::strlen(text);
  if (std::from_chars(text, end, replaced).ptr != end || replaced <= 1) return;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Its end makes this process an orphan, adopted by another.
  while (::getppid() == replaced && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace sorvel
