// An app restarted by its update starts while the process it replaces is
// still ending (the page's save, a data write in progress). The old process
// names itself to the new one in an environment variable, and the new one
// waits for that end before it takes the data folder. The limits of that
// end are here, so that the exit paths and the wait agree.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string_view>

namespace sorvel {

// Set for the restarted process to the decimal id of the one it replaces.
inline constexpr const char* kReplacedProcessVariable = "SORVEL_REPLACES_PID";

// The longest exit after an update's install, step by step (the relaunch
// sleeps longer before it starts than the exit waits before it begins):
// the page's save, or the wait for its answer to the save request;
inline constexpr std::chrono::seconds kExitPageSaveLimit{5};
// then, when a window close was under way, that close's own exit (its keys,
// its save, its data lock), which the restart leaves to it for this long;
inline constexpr std::chrono::seconds kCloseUnderRestartLimit{25};
// then the data lock, so that no file is cut mid-write;
inline constexpr std::chrono::seconds kExitDataLockLimit{5};
// then the exit itself, on a loaded machine.
inline constexpr std::chrono::seconds kExitItselfAllowance{5};

// How long the restarted process waits for the one it replaces to end.
inline constexpr std::chrono::milliseconds replaced_process_patience =
    kExitPageSaveLimit + kCloseUnderRestartLimit + kExitDataLockLimit + kExitItselfAllowance;

// How long it waits in silence before it says on standard error that it waits.
inline constexpr std::chrono::milliseconds replaced_process_notice_after{1500};

// What it then says, before " (process <id>) to end, at most <n> s.".
inline constexpr std::string_view kWaitingForReplacedMessage = "Sorvel is waiting for the Sorvel it replaces";

// The process the variable names (a decimal id above 1). The first call
// reads it and takes it out of the environment, so that no child (the web
// view's processes, xdg-open) inherits it; later calls give the same answer.
// Call it first before other threads start: unsetenv is not safe beside
// another thread reading the environment.
std::optional<pid_t> take_replaced_process();

// Waits, at most `limit`, while the process that the variable names is still
// this one's parent: the relaunch starts the new process as a child of the
// old one, so the id cannot be an unrelated process that took it over.
// Returns at once without the variable, or when it names another process.
void wait_for_replaced_process(std::chrono::milliseconds limit);

}  // namespace sorvel
