/*
 * Converts wall-clock instants into LocalDateTime values carrying the local zone's UTC offset,
 * taken from localtime_r.
 */
#include "model/datetime.hpp"

#include <ctime>

namespace sorvel {

LocalDateTime to_local(std::int64_t unix_seconds, std::uint32_t nanos) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  LocalDateTime out{unix_seconds, nanos, 0};
  // If localtime_r fails, the offset stays 0 and the result reads as UTC.
  if (localtime_r(&t, &tm)) out.utc_offset_seconds = static_cast<std::int32_t>(tm.tm_gmtoff);
  return out;
}

LocalDateTime local_now() {
  std::timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return to_local(ts.tv_sec, static_cast<std::uint32_t>(ts.tv_nsec));
}

}  // namespace sorvel
