// The variable that names the process an update's restart replaces: read
// once, then gone from the environment, so that the restarted app's children
// (the web view's processes, xdg-open) never see it.
#include "platform/replaced_process.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/forked_child.hpp"

namespace sorvel {
namespace {

TEST(ReplacedProcess, TheVariableIsTakenOutOfTheEnvironmentOnceRead) {
  struct Case {
    const char* value;
    const char* expected;
  } cases[] = {
      {"4242", "4242"},  // not this process's parent: no wait
      {"1", "none"},
      {"12ab", "none"},
      {"", "none"},
  };
  for (const Case& c : cases) {
    const std::string got = test::in_forked_child([&] {
      ::setenv(kReplacedProcessVariable, c.value, 1);
      wait_for_replaced_process(replaced_process_patience);
      const char* left = std::getenv(kReplacedProcessVariable);
      const std::optional<pid_t> again = take_replaced_process();
      return (left ? "still set to " + std::string(left) : std::string("gone")) + ", " +
             (again ? std::to_string(*again) : "none");
    });
    EXPECT_EQ(got, std::string("gone, ") + c.expected) << c.value;
  }
}

}  // namespace
}  // namespace sorvel
