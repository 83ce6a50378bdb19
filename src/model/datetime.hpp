// A local date-time with its UTC offset, to the nanosecond.
#pragma once

#include <cstdint>
#include <compare>

namespace sorvel {

struct LocalDateTime {
  std::int64_t unix_seconds = 0;      // seconds since 1970-01-01T00:00:00Z
  std::uint32_t nanos = 0;            // 0..999'999'999
  std::int32_t utc_offset_seconds = 0;  // local offset in force at that instant

  // Same instant and same offset.
  friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// The current time in the local time zone (localtime_r / tm_gmtoff).
LocalDateTime local_now();

// The same instant expressed with the local zone's offset at that instant.
LocalDateTime to_local(std::int64_t unix_seconds, std::uint32_t nanos);

}  // namespace sorvel
