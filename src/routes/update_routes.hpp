// Handlers of the two update routes: the update check and the install. Neither
// touches the shared data, except that an in-place install swaps the
// installed tree, and later ends the process, while holding the data lock.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "server/route_handler.hpp"
#include "updater/install.hpp"

namespace sorvel {

// {"ok":true,"info":{...}} or {"ok":false,"error":...}.
RouteFunction handle_update_check;
// The install reply, {"ok":false,"error":...}, or 400 {"ok":false,"error":"Invalid JSON"}.
RouteFunction handle_update_install;

// What ends the process after an in-place install: the page's save of what it
// has not saved yet, then the data lock (each at most a few seconds), so that
// nothing typed is lost and no data file is cut mid-write, then exit 0.
std::function<void()> exit_after_install(std::shared_ptr<AppState> state);

// The installer environment of every later install (its run_locked is always
// the state's data lock; without an exit hook it gets exit_after_install's).
// Tests only: a fake spawner and exit hook, a tree or a key of their own; the
// product never calls it.
void set_installer_env_for_tests(std::optional<InstallerEnv> env);

}  // namespace sorvel
