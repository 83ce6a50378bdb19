// The timing breakdown from a transfer's own figures.
#include "http_client/timing.hpp"

#include <gtest/gtest.h>

namespace sorvel {
namespace {

using Clock = TransferTimings::Clock;
using std::chrono::microseconds;

TEST(RoundMs, HalvesAwayFromZero) {
  struct Case {
    double in, want;
  } cases[] = {{0.125, 0.13}, {1.004, 1.0}, {2.675, 2.68}, {0.0, 0.0}, {12.345678, 12.35}, {-0.125, -0.13}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(round_ms(c.in), c.want) << c.in;
}

TEST(DeriveResponseTiming, FreshAndReused) {
  Clock::time_point t0{};
  struct Case {
    std::string name;
    TransferTimings t;
    TransferHead head;
    ResponseTiming want;
  } cases[] = {
      {"fresh https",
       {t0, t0 + microseconds(50000), t0 + microseconds(80000), true, 5.0, 10.0, 20.0},
       {200, {}, "", "HTTP/1.1", "10.1.2.3", 443, true, 1234},
       {5.0, 10.0, 20.0, 15.0, 30.0, 80.0, false, "HTTP/1.1", "10.1.2.3:443", true, "X.509 DER (1234 bytes)"}},
      {"reused http",
       {t0, t0 + microseconds(12346), t0 + microseconds(20000), false, 0, 0, 0},
       {200, {}, "", "HTTP/1.0", "::1", 8080, false, std::nullopt},
       {0, 0, 0, 12.35, 7.65, 20.0, true, "HTTP/1.0", "[::1]:8080", false, ""}},
      {"connect longer than the wait",
       {t0, t0 + microseconds(1000), t0 + microseconds(1000), true, 1.0, 2.0, 0},
       {200, {}, "", "HTTP/1.1", "", 0, false, std::nullopt},
       {1.0, 2.0, 0, 0, 0, 1.0, false, "HTTP/1.1", "", false, ""}},
      {"clock backwards",
       {t0 + microseconds(5000), t0, t0, false, 0, 0, 0},
       {200, {}, "", "HTTP/1.1", "127.0.0.1", 80, false, std::nullopt},
       {0, 0, 0, 0, 0, 0, true, "HTTP/1.1", "127.0.0.1:80", false, ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(derive_response_timing(c.t, c.head), c.want) << c.name;
}

}  // namespace
}  // namespace sorvel
