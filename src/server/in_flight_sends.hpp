// The running sends, by the call id the page gave them, so that a cancel can
// abort one. Guarded by the in-flight lock of AppState.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace sorvel {

// Aborts one send task; holding it does not keep the task alive. `send_id`
// tells apart two sends started under the same call id.
struct SendAbortHandle {
  std::uint64_t send_id = 0;
  std::function<void()> abort;  // safe from any thread, any number of times
};

// A number no other send of this run carries.
inline std::uint64_t next_send_id() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

class InFlightSends {
 public:
  // Stores `handle` under `call_id`. A handle already there is dropped, not
  // called: its send runs on, no longer reachable by a cancel.
  void put(const std::string& call_id, SendAbortHandle handle) { entries_[call_id] = std::move(handle); }

  // Removes and returns the handle under `call_id`.
  std::optional<SendAbortHandle> take(const std::string& call_id) {
    auto it = entries_.find(call_id);
    if (it == entries_.end()) return std::nullopt;
    SendAbortHandle handle = std::move(it->second);
    entries_.erase(it);
    return handle;
  }

  // Removes the entry under `call_id` only while it is still the handle of
  // `send_id`: a later send under the same id stays cancellable.
  bool remove_own(const std::string& call_id, std::uint64_t send_id) {
    auto it = entries_.find(call_id);
    if (it == entries_.end() || it->second.send_id != send_id) return false;
    entries_.erase(it);
    return true;
  }

  bool contains(const std::string& call_id) const { return entries_.contains(call_id); }
  std::size_t size() const { return entries_.size(); }

 private:
  std::unordered_map<std::string, SendAbortHandle> entries_;
};

}  // namespace sorvel
