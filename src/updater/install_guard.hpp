// At most one update install per process. The guard is taken when an install
// starts and given back when it ends, except after an in-place install: the
// process is then about to end and no second install may start meanwhile.
#pragma once

#include <optional>

namespace sorvel {

class InstallGuard {
 public:
  // None when another install holds the guard.
  static std::optional<InstallGuard> try_acquire();

  InstallGuard(InstallGuard&& other) noexcept : held_(other.held_) { other.held_ = false; }
  InstallGuard& operator=(InstallGuard&&) = delete;
  ~InstallGuard();

  // Keeps the guard taken until the process ends.
  void keep_until_exit() { held_ = false; }

 private:
  InstallGuard() = default;
  bool held_ = false;
};

// Gives the guard back whatever holds it. Tests only, so that one test
// process can install more than once; the product never calls it.
void reset_install_guard_for_tests();

}  // namespace sorvel