#include "server/deadline_sweep.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <map>
#include <string>

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using Clock = DeadlineSweep::Clock;

// Limits run once passed, never before; cleared or replaced ones do not run;
// and the sweep leaves the loop alone once nothing is set (run() returns).
TEST(DeadlineSweep, RunsPassedLimitsOnlyAndStopsWhenNoneIsLeft) {
  boost::asio::io_context io;
  auto sweep = std::make_shared<DeadlineSweep>(io.get_executor(), 20ms);
  std::map<std::string, Clock::time_point> ran;
  auto note = [&ran](std::string name) { return [&ran, name] { ran[name] = Clock::now(); }; };
  int keys[4];
  const Clock::time_point start = Clock::now();
  sweep->set(&keys[0], start + 30ms, note("passes"));
  sweep->set(&keys[1], start + 30ms, note("cleared"));
  sweep->set(&keys[2], start + 30ms, note("replaced"));
  sweep->set(&keys[2], start + 150ms, note("set again, later"));
  sweep->clear(&keys[1]);
  io.run();

  ASSERT_EQ(ran.size(), 2u);
  EXPECT_GE(ran["passes"] - start, 30ms);
  EXPECT_GE(ran["set again, later"] - start, 150ms);

  // Set after the sweep stopped: it ticks again.
  const Clock::time_point again = Clock::now();
  sweep->set(&keys[3], again + 10ms, note("after a stop"));
  io.restart();
  io.run();
  ASSERT_TRUE(ran.contains("after a stop"));
  EXPECT_GE(ran["after a stop"] - again, 10ms);
}

}  // namespace
}  // namespace sorvel
