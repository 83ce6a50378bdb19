/*
 * One process-wide atomic flag: compare-exchange in try_acquire lets a single caller win, and only
 * a guard still holding the flag clears it on destruction.
 */
#include "updater/install_guard.hpp"

#include <atomic>

namespace sorvel {

namespace {
std::atomic<bool> install_running{false};
}  // namespace

std::optional<InstallGuard> InstallGuard::try_acquire() {
  bool expected = false;
  if (!install_running.compare_exchange_strong(expected, true)) return std::nullopt;
  InstallGuard guard;
  guard.held_ = true;
  return guard;
}

InstallGuard::~InstallGuard() {
  if (held_) install_running.store(false);
}

void reset_install_guard_for_tests() { install_running.store(false); }

}  // namespace sorvel
