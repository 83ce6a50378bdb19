/*
 * Makes one GET through a fresh Engine and follows redirects by hand. Each hop is parsed, checked
 * against one total deadline and sent with the engine following no redirects. The Location of each
 * redirect is resolved against the current address and must pass the caller's redirect_allowed
 * before the loop goes on. Every failure carries the stage it happened in, so callers can pick
 * their own message prefixes.
 */
#include "updater/fetch.hpp"

#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <optional>
#include <strings.h>

#include "http_client/engine.hpp"
#include "http_client/response.hpp"
#include "http_client/transfer_redirect.hpp"
#include "http_client/url.hpp"
#include "updater/records.hpp"

namespace sorvel {

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

std::unexpected<UpdateFetchFailure> failed(UpdateFetchFailure::Stage stage, std::string message) {
  return std::unexpected(UpdateFetchFailure{stage, std::move(message)});
}

}  // namespace

std::string updater_user_agent() { return "Sorvel/" + std::string(kAppVersion); }

std::string update_fetch_failure_text(const UpdateFetchFailure& failure, const UpdateFetchPrefixes& prefixes) {
  switch (failure.stage) {
    // The client stage is reached only when the Engine cannot be built; exchange and body follow
    // the request's outcome.
    case UpdateFetchFailure::Stage::client:
      return std::string(prefixes.client) + failure.message;
    case UpdateFetchFailure::Stage::exchange:
      return std::string(prefixes.exchange) + failure.message;
    case UpdateFetchFailure::Stage::body:
      break;
  }
  return std::string(prefixes.body) + failure.message;
}

std::string status_with_reason(std::uint16_t status) {
  std::string_view reason = status_reason(status);
  // A code with no known reason phrase, such as 599 if status_reason gives nothing, reads "599
  // <unknown status code>".
  return std::to_string(status) + " " + (reason.empty() ? std::string("<unknown status code>") : std::string(reason));
}

asio::awaitable<std::expected<UpdateFetchResult, UpdateFetchFailure>> updater_fetch(UpdateFetch fetch) {
  using Stage = UpdateFetchFailure::Stage;
  std::unique_ptr<Engine> client;
  try {
    EngineOptions options;
    options.user_agent = updater_user_agent();
    options.total_timeout = fetch.timeout;
    // An exception while building the engine becomes a client-stage failure, not an exchange
    // failure.
    client = std::make_unique<Engine>(std::move(options));
  } catch (const std::exception& e) {
    co_return failed(Stage::client, e.what());
  }

  // One deadline spans every hop, and each request gets only the time left, so redirects cannot
  // stretch the whole fetch past fetch.timeout.
  const auto deadline = Clock::now() + fetch.timeout;
  std::string address = fetch.url;
  for (int hop = 0;; ++hop) {
    auto url = Url::parse(address);
    if (!url) co_return failed(Stage::exchange, url.error());
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) co_return failed(Stage::exchange, "operation timed out");

    TransferRequest request;
    request.method = "GET";
    request.url = url->href_without_fragment();
    request.headers = fetch.headers;
    request.timeout = left;
    request.max_redirects = -1;  // every hop comes back here to be checked
    request.max_body_bytes = fetch.max_body_bytes;
    TransferOutcome outcome = co_await async_perform(*client, std::move(request), asio::use_awaitable);
    if (!outcome) {
      // Read errors count as the body stage; every other transfer error counts as the exchange
      // stage.
      Stage stage = outcome.error().kind == TransferError::Kind::Read ? Stage::body : Stage::exchange;
      co_return failed(stage, outcome.error().message);
    }
    const TransferHead& head = outcome->head;
    std::optional<std::string> location;
    for (const auto& [name, value] : head.headers)
      if (name.size() == 8 && strncasecmp(name.c_str(), "location", 8) == 0) location = value;
    // A redirect status with no Location is returned as an ordinary result for the caller to judge
    // by status.
    if (!is_redirect_status(head.status) || !location) co_return UpdateFetchResult{head.status, std::move(outcome->body)};

    // Hop counts from zero, so kMaxRedirects redirects are followed and the next redirect response
    // fails.
    if (hop >= kMaxRedirects) co_return failed(Stage::exchange, "too many redirects (more than 10)");
    auto next = resolve_location(address, *location);
    if (!next) co_return failed(Stage::exchange, "redirect without a usable location");
    // An unset redirect_allowed refuses every redirect.
    if (!fetch.redirect_allowed || !fetch.redirect_allowed(*next))
      co_return failed(Stage::exchange, "redirect to a refused address: " + *next);
    address = std::move(*next);
  }
}

}  // namespace sorvel
