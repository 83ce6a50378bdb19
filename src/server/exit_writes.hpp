// How an exit ends with the records it could not write: after the last try,
// the user is asked where someone can be (the window: keep Sorvel open, or
// quit and lose them), else standard error names each record and why, and
// the process ends with a status that is not 0.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "server/app_state.hpp"

namespace sorvel {

enum class ExitAsk {
  may_ask,  // through PlatformServices::confirm_quit_unwritten, where the app has it
  no_one,   // a signal, or no window: standard error is told
};

// Makes the exit's last try at the records not written, within `lock_limit`
// for the data lock. The status to exit with, the data lock then held (or
// not had within the limit); none when the user chose to keep Sorvel open,
// the lock then let go.
std::optional<int> finish_writes_for_exit(AppState& state, std::chrono::milliseconds lock_limit,
                                          ExitAsk ask = ExitAsk::may_ask);

// One line a record, each "  <what> "<name>": <reason>\n".
std::string unwritten_lines(const UnwrittenSummary& summary);

}  // namespace sorvel
