// The running sends, by the call id the page gave them, so that a cancel can
// abort one. Guarded by the in-flight lock of AppState.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>

namespace sorvel {

// Aborts one send task; holding it does not keep the task alive.
using SendAbortHandle = std::function<void()>;

using InFlightSends = std::unordered_map<std::string, SendAbortHandle>;

}  // namespace sorvel
