// Starting helper programs that outlive their starter: the updater's relaunch
// command and the program that opens a downloaded package for the user.
#pragma once

#include <string>
#include <vector>

namespace sorvel {

class ProcessSpawner {
 public:
  virtual ~ProcessSpawner() = default;
  // Starts argv[0] (an absolute path) with `argv` and does not wait for it.
  // False when it could not be started.
  virtual bool spawn_detached(const std::vector<std::string>& argv) = 0;
};

// posix_spawn in a session of its own, keeping the standard streams and
// closing every other inherited descriptor (the listening socket of this
// process must not live on in the child). The child is reaped by a small
// thread so that it leaves no zombie.
class PosixSpawner final : public ProcessSpawner {
 public:
  bool spawn_detached(const std::vector<std::string>& argv) override;
};

}  // namespace sorvel
