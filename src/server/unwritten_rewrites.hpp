// The backend's own new tries of the writes it failed: while the data holds
// records not written to disk (storage/record_writes.hpp), they are written
// again every kUnwrittenRetryInterval until they are. The exit paths make a
// last try (AppState::hold_data_lock_for_exit).
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <memory>

#include "server/app_state.hpp"

namespace sorvel {

inline constexpr std::chrono::milliseconds kUnwrittenRetryInterval{2000};

// Runs on `executor` (the workers) until its context stops or the state is gone.
void keep_writing_unwritten(const std::shared_ptr<AppState>& state, const boost::asio::any_io_executor& executor);

}  // namespace sorvel
