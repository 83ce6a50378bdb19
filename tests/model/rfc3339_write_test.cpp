#include "model/rfc3339_write.hpp"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace sorvel {
namespace {

constexpr std::int64_t k2024_03_05T14_07_09Z = 1709647629;

TEST(FormatRfc3339, FractionDigitsAndOffsets) {
  struct Case {
    std::int64_t secs;
    std::uint32_t nanos;
    std::int32_t offset;
    const char* want;
  } cases[] = {
      {k2024_03_05T14_07_09Z, 0, 0, "2024-03-05T14:07:09Z"},
      {k2024_03_05T14_07_09Z, 250'000'000, 0, "2024-03-05T14:07:09.250Z"},
      {k2024_03_05T14_07_09Z, 120'000'000, 7 * 3600, "2024-03-05T21:07:09.120+07:00"},
      {k2024_03_05T14_07_09Z, 1'500'000, 0, "2024-03-05T14:07:09.001500Z"},
      {k2024_03_05T14_07_09Z, 1, 0, "2024-03-05T14:07:09.000000001Z"},
      {k2024_03_05T14_07_09Z, 999'999'999, 0, "2024-03-05T14:07:09.999999999Z"},
      {k2024_03_05T14_07_09Z, 1'000, 0, "2024-03-05T14:07:09.000001Z"},
      {k2024_03_05T14_07_09Z, 10'000'000, 0, "2024-03-05T14:07:09.010Z"},
      {k2024_03_05T14_07_09Z, 0, -(3 * 3600 + 30 * 60), "2024-03-05T10:37:09-03:30"},
      {k2024_03_05T14_07_09Z, 0, 5 * 3600 + 45 * 60, "2024-03-05T19:52:09+05:45"},
      // Crossing midnight backwards into the previous day and year.
      {0, 0, -3600, "1969-12-31T23:00:00-01:00"},
      {0, 0, 14 * 3600, "1970-01-01T14:00:00+14:00"},
      // Leap day.
      {951782400, 0, 0, "2000-02-29T00:00:00Z"},
      {-62135596800, 0, 0, "0001-01-01T00:00:00Z"},
      {253402300799, 0, 0, "9999-12-31T23:59:59Z"},
      // Offsets off the minute: rounded, and the wall time follows the
      // rounded offset so the text names the same instant.
      {0, 0, 17 * 60 + 30, "1970-01-01T00:18:00+00:18"},
      {0, 0, 17 * 60 + 29, "1970-01-01T00:17:00+00:17"},
      {0, 0, -(17 * 60 + 30), "1969-12-31T23:42:00-00:18"},
      {0, 0, 20, "1970-01-01T00:00:00Z"},
      {0, 0, -20, "1970-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_rfc3339(LocalDateTime{c.secs, c.nanos, c.offset}), c.want) << c.want;
  }
}

class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTz() {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// The local zone decides the offset that to_local records; POSIX zone
// strings keep the test independent of installed zone data (their sign is
// the inverse of the UTC offset).
TEST(FormatRfc3339, LocalZones) {
  struct Case {
    const char* tz;
    std::uint32_t nanos;
    const char* want;
  } cases[] = {
      {"UTC0", 0, "2024-03-05T14:07:09Z"},
      {"ICT-7", 250'000'000, "2024-03-05T21:07:09.250+07:00"},
      {"NST3:30", 1'500'000, "2024-03-05T10:37:09.001500-03:30"},
      {"IST-5:30", 1, "2024-03-05T19:37:09.000000001+05:30"},
      {"LMT-0:17:30", 0, "2024-03-05T14:25:09+00:18"},
  };
  for (const auto& c : cases) {
    ScopedTz tz(c.tz);
    EXPECT_EQ(format_rfc3339(to_local(k2024_03_05T14_07_09Z, c.nanos)), c.want) << c.tz;
  }
}

}  // namespace
}  // namespace sorvel
