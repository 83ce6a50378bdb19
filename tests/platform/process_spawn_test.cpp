// The detached spawner: the child runs in a session of its own with only the
// standard streams inherited.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/process_spawn.hpp"
#include "support/scratch_dir.hpp"

namespace sorvel {
namespace {

namespace fs = std::filesystem;

TEST(PosixSpawner, ChildHasItsOwnSessionAndNoInheritedDescriptors) {
  test::ScratchDir dir;
  // An open descriptor without close-on-exec, as a leaked listener would be.
  int leak = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leak, 3);
  const fs::path out = dir.path() / "out.txt";
  const std::string script =
      "ls /proc/$$/fd > \"$1.tmp\"; "
      "set -- \"$1\" $(cut -d' ' -f6 /proc/$$/stat); echo \"sid=$2 pid=$$\" >> \"$1.tmp\"; mv \"$1.tmp\" \"$1\"";
  PosixSpawner spawner;
  ASSERT_TRUE(spawner.spawn_detached({"/bin/sh", "-c", script, "probe", out.string()}));
  for (int i = 0; i < 500 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::close(leak);
  std::ifstream in(out);
  std::string text(std::istreambuf_iterator<char>(in), {});
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find("\n" + std::to_string(leak) + "\n"), std::string::npos) << text;
  auto sid = text.substr(text.find("sid=") + 4);
  auto pid = text.substr(text.find("pid=") + 4);
  EXPECT_EQ(std::stoi(sid), std::stoi(pid)) << text;
}

TEST(PosixSpawner, RefusesRelativeOrMissingPrograms) {
  PosixSpawner spawner;
  EXPECT_FALSE(spawner.spawn_detached({}));
  EXPECT_FALSE(spawner.spawn_detached({"sh", "-c", "true"}));
  EXPECT_FALSE(spawner.spawn_detached({"/nonexistent/program"}));
}

}  // namespace
}  // namespace sorvel
