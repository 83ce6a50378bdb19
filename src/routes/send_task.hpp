// One send from the page as a task of its own: the request, its refresh
// request (sent first when a placeholder resolves to nothing, or after a 401
// answer), and the extractors written into the active environment.
//
//   auto cancel = std::make_shared<SendCancel>(asio::make_strand(ex));
//   register [cancel] { cancel->request(); } under the call id, then:
//   SendResult end = co_await spawn_send_task(shared_request, state, cancel);
//   // a failure with `cancelled` set: stopped by the cancel (or ended abnormally)
//
// The cancel switch exists before the task starts, so a cancel that arrives
// at any moment after registration reaches the send: before its first step
// it stops it there; during an exchange it removes the transfer at once (its
// connection is closed, never reused).
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http_client/response.hpp"
#include "model/records.hpp"
#include "server/app_state.hpp"
#include "routes/reply_records.hpp"

namespace sorvel {

// What a send ended with, besides its response.
struct SendOutcome {
  ApiResponse response;                      // the final response (a 401 that stood included)
  std::optional<std::string> refreshed_via;  // "POST Login": method and name of the refresh that ran
  std::vector<VarPreview> extracted_vars;    // the refresh's first, then the request's own
  std::optional<std::string> save_error;     // first failed data-file write of the task
};

struct SendFailure {
  std::string message;                    // shown to the user as "error"
  std::optional<std::string> save_error;  // a refresh's failed write before the failure
  bool cancelled = false;                 // stopped by a cancel, or ended abnormally
};

using SendResult = std::expected<SendOutcome, SendFailure>;

// The cancel switch of one send, tied to the strand its task runs on.
class SendCancel : public std::enable_shared_from_this<SendCancel> {
 public:
  explicit SendCancel(boost::asio::any_io_executor strand) : strand_(std::move(strand)) {}
  SendCancel(const SendCancel&) = delete;
  SendCancel& operator=(const SendCancel&) = delete;

  const boost::asio::any_io_executor& strand() const { return strand_; }

  // From any thread, at any time: marks the send cancelled and emits a
  // terminal cancellation on the strand. Does nothing once the task is done.
  void request();

  // The rest runs on the strand only.
  bool requested() const { return requested_; }
  boost::asio::cancellation_slot slot() { return signal_.slot(); }
  // The task has produced its result: later requests change nothing.
  void mark_done() { done_ = true; }
  // The task has ended: no signal is emitted any more and the slot is freed.
  void finish();

 private:
  boost::asio::any_io_executor strand_;
  boost::asio::cancellation_signal signal_;
  bool requested_ = false;
  bool done_ = false;
};

// The refresh request named by `request`, found by id in every collection in
// order; none when unset, naming the request itself, or naming nothing.
std::optional<ApiRequest> find_refresh_request(AppState& state, const ApiRequest& request);

// The send itself. `cancel` (optional) is checked between its steps; the
// task must then run on cancel->strand().
// The request is shared with the exchanges, which hand its body text to the
// wire without a copy, and with the caller, which records it afterwards.
boost::asio::awaitable<SendResult> run_send_task(std::shared_ptr<const ApiRequest> request, std::shared_ptr<AppState> state,
                                                 std::shared_ptr<SendCancel> cancel = nullptr);

// Runs run_send_task as a task of its own on cancel->strand() and waits for
// it. A send that was cancelled, or ended abnormally, ends with a failure
// whose `cancelled` is set.
boost::asio::awaitable<SendResult> spawn_send_task(std::shared_ptr<const ApiRequest> request, std::shared_ptr<AppState> state,
                                                   std::shared_ptr<SendCancel> cancel);

}  // namespace sorvel
