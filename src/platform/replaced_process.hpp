// An app restarted by its update starts while the process it replaces is
// still ending (the page's save, a data write in progress). The old process
// names itself to the new one in an environment variable, and the new one
// waits for that end before it takes the data folder.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace sorvel {

// Set for the restarted process to the decimal id of the one it replaces.
inline constexpr const char* kReplacedProcessVariable = "SORVEL_REPLACES_PID";

// Waits, at most `limit`, while the process that the variable names is still
// this one's parent: the relaunch starts the new process as a child of the
// old one, so the id cannot be an unrelated process that took it over.
// Returns at once without the variable, or when it names another process.
void wait_for_replaced_process(std::chrono::milliseconds limit);

}  // namespace sorvel
