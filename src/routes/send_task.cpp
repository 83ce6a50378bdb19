#include "routes/send_task.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "env/extractors.hpp"
#include "env/resolve_request.hpp"
#include "env/substitute.hpp"
#include "http_client/execute.hpp"
#include "routes/send_state.hpp"

namespace sorvel {

namespace asio = boost::asio;

void SendCancel::request() {
  asio::post(strand_, [self = shared_from_this()] {
    if (self->done_ || self->requested_) return;
    self->requested_ = true;
    self->signal_.emit(asio::cancellation_type::terminal);
  });
}

void SendCancel::finish() {
  done_ = true;
  signal_.slot().clear();
}

std::optional<ApiRequest> find_refresh_request(AppState& state, const ApiRequest& request) {
  if (!request.on_401_refresh_request_id || *request.on_401_refresh_request_id == request.id) return std::nullopt;
  const Uuid& wanted = *request.on_401_refresh_request_id;
  return state.with_data([&](AppData& data) -> std::optional<ApiRequest> {
    for (const Collection& collection : data.collections)
      for (const ApiRequest& candidate : collection.requests)
        if (candidate.id == wanted) return candidate;
    return std::nullopt;
  });
}

namespace {

using ExchangeResult = std::expected<ApiResponse, std::string>;

// One run of the engine on the shared client. A large body's JSON check is
// left to the reply, which runs it while the body is written.
asio::awaitable<ExchangeResult> exchange(AppState& state, std::shared_ptr<const ApiRequest> request,
                                         std::optional<Environment> env) {
  if (!state.client) co_return std::unexpected(std::string("HTTP client is not available"));
  const ResolvedRequest resolved = resolve_request_for_send(std::move(request), env ? &*env : nullptr);
  co_return co_await execute_request(*state.client, resolved, state.blocking, JsonCheck::later);
}

void keep_first(std::optional<std::string>& first, const std::optional<std::string>& error) {
  if (error && !first) first = error;
}

// What one send has gathered so far.
struct SendProgress {
  std::optional<std::string> refreshed_via;
  std::vector<VarPreview> previews;
  std::optional<std::string> save_error;

  // Writes what `extractors` find in `response` into the active environment.
  void apply_extractors(AppState& state, const std::vector<ResponseExtractor>& extractors,
                        const ApiResponse& response) {
    std::vector<ExtractedVar> found = run_extractors(extractors, response);
    if (found.empty()) return;
    AppliedVars applied = apply_extracted_vars(state, found);
    keep_first(save_error, applied.save_error);
    previews.insert(previews.end(), std::make_move_iterator(applied.previews.begin()),
                    std::make_move_iterator(applied.previews.end()));
  }

  // A refresh that counted: its variables, its history entry, its name.
  void record_refresh(AppState& state, const ApiRequest& refresh, const ApiResponse& response) {
    apply_extractors(state, refresh.extractors, response);
    keep_first(save_error, append_history_entry(state, refresh, response).save_error);
    refreshed_via = std::string(to_string(refresh.method)) + " " + refresh.name;
  }
};

}  // namespace

asio::awaitable<SendResult> run_send_task(std::shared_ptr<const ApiRequest> request, std::shared_ptr<AppState> state,
                                          std::shared_ptr<SendCancel> cancel) {
  AppState& app = *state;
  auto stopped = [&] { return cancel && cancel->requested(); };
  SendProgress progress;
  // What the task ends with when a cancel stops it; writes that failed before stay reported.
  auto cancelled = [&] { return SendFailure{std::string(kCancelledMessage), progress.save_error, true}; };
  if (stopped()) co_return std::unexpected(cancelled());

  std::shared_ptr<const ApiRequest> refresh;
  if (std::optional<ApiRequest> found = find_refresh_request(app, *request))
    refresh = std::make_shared<const ApiRequest>(std::move(*found));

  // A placeholder the active environment leaves empty: refresh first.
  if (refresh) {
    std::optional<Environment> env = active_environment(app);
    if (request_has_unresolved_vars(*request, env ? &*env : nullptr)) {
      ExchangeResult answer = co_await exchange(app, refresh, std::move(env));
      if (stopped()) co_return std::unexpected(cancelled());
      if (answer) progress.record_refresh(app, *refresh, *answer);
    }
  }

  // The environment again: the refresh may have filled it.
  ExchangeResult response = co_await exchange(app, request, active_environment(app));
  if (stopped()) co_return std::unexpected(cancelled());
  if (!response) co_return std::unexpected(SendFailure{response.error(), progress.save_error});

  if (response->status == 401 && !progress.refreshed_via && refresh) {
    ExchangeResult answer = co_await exchange(app, refresh, active_environment(app));
    if (stopped()) co_return std::unexpected(cancelled());
    if (answer && answer->status >= 200 && answer->status <= 399) {
      progress.record_refresh(app, *refresh, *answer);
      ExchangeResult repeat = co_await exchange(app, request, active_environment(app));
      if (stopped()) co_return std::unexpected(cancelled());
      if (!repeat) co_return std::unexpected(SendFailure{repeat.error(), progress.save_error});
      response = std::move(repeat);
    }
  }

  progress.apply_extractors(app, request->extractors, *response);
  co_return SendOutcome{std::move(*response), std::move(progress.refreshed_via), std::move(progress.previews),
                        std::move(progress.save_error)};
}

namespace {

// The task proper: marks the cancel switch done as soon as the result is
// there, so that a late cancel cannot turn a finished send into a cancelled one.
asio::awaitable<SendResult> guarded_send_task(std::shared_ptr<const ApiRequest> request, std::shared_ptr<AppState> state,
                                              std::shared_ptr<SendCancel> cancel) {
  try {
    SendResult result = co_await run_send_task(std::move(request), std::move(state), cancel);
    cancel->mark_done();
    co_return result;
  } catch (...) {
    cancel->mark_done();
    throw;
  }
}

// Runs on the cancel switch's strand: the slot is connected, emitted into and
// cleared there only.
asio::awaitable<SendResult> supervise_send(std::shared_ptr<const ApiRequest> request, std::shared_ptr<AppState> state,
                                           std::shared_ptr<SendCancel> cancel) {
  auto [error, result] = co_await asio::co_spawn(
      cancel->strand(), guarded_send_task(std::move(request), std::move(state), cancel),
      asio::bind_cancellation_slot(cancel->slot(), asio::as_tuple(asio::use_awaitable)));
  cancel->finish();
  if (error) co_return std::unexpected(SendFailure{std::string(kCancelledMessage), std::nullopt, true});
  // A cancel that came in time stops the task at its next step boundary, so
  // the result is then already the task's cancelled failure; this only keeps
  // it so should a step ever await without looking.
  if (cancel->requested() && (result || !result.error().cancelled)) {
    std::optional<std::string> save_error = result ? result->save_error : result.error().save_error;
    co_return std::unexpected(SendFailure{std::string(kCancelledMessage), std::move(save_error), true});
  }
  co_return std::move(result);
}

}  // namespace

asio::awaitable<SendResult> spawn_send_task(std::shared_ptr<const ApiRequest> request, std::shared_ptr<AppState> state,
                                            std::shared_ptr<SendCancel> cancel) {
  auto strand = cancel->strand();
  co_return co_await asio::co_spawn(strand, supervise_send(std::move(request), std::move(state), std::move(cancel)),
                                    asio::use_awaitable);
}

}  // namespace sorvel
