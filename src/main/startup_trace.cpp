/*
 * Writes timestamped start-up events to standard error when SORVEL_STARTUP_TRACE is set to a
 * non-empty value, and wraps route lookup so that the first request of each distinct path is
 * traced. The enabled flag is read once and then cached. Route tracing shares one mutex-guarded
 * set of seen paths.
 */
#include "main/startup_trace.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

#include "routes/routes.hpp"

namespace sorvel {

bool startup_trace_enabled() {
  static const bool enabled = [] {
    const char* v = std::getenv("SORVEL_STARTUP_TRACE");
    return v && *v;
  }();
  return enabled;
}

void trace_startup(std::string_view event) {
  if (!startup_trace_enabled()) return;
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  long long us = std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count();
  // One write per line, so lines from several threads never interleave.
  std::string line = "sorvel-startup " + std::string(event) + " " + std::to_string(us / 1'000'000) + "." +
                     std::to_string(1'000'000 + us % 1'000'000).substr(1) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

RouteHandler traced_find_route(std::string_view method, std::string_view path) {
  static std::mutex mutex;
  static std::set<std::string, std::less<>> seen;
  bool first = false;
  {
    std::lock_guard lock(mutex);
    // Only the start matters: a bounded set, later routes are not traced.
    if (seen.size() < 64) first = seen.emplace(path).second;
  }
  if (first) {
    std::string shown(path.substr(0, 200));
    for (char& c : shown)
      if (static_cast<unsigned char>(c) <= ' ') c = '?';
    trace_startup("request " + shown);
  }
  return find_route(method, path);
}

}  // namespace sorvel
