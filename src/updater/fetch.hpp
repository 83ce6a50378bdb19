// One GET of the updater on a client of its own (not the shared one), with a
// bounded body and redirects followed here so that each hop is checked.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "http_client/transfer.hpp"

namespace sorvel {

struct UpdateFetch {
  std::string url;
  HeaderList headers;
  std::chrono::milliseconds timeout{0};  // the whole exchange, every hop and the body
  std::uint64_t max_body_bytes = 0;
  // Whether a redirect may go to this (absolute) address.
  std::function<bool(std::string_view)> redirect_allowed;
};

struct UpdateFetchFailure {
  enum class Stage {
    client,    // the client could not be built
    exchange,  // the address, name lookup, connection, TLS, time-out or a refused redirect
    body,      // reading the body, a body over the bound included
  };
  Stage stage;
  std::string message;
};

// The message of a failure: the prefix for its stage, then the client's text.
struct UpdateFetchPrefixes {
  std::string_view client, exchange, body;
};
std::string update_fetch_failure_text(const UpdateFetchFailure& failure, const UpdateFetchPrefixes& prefixes);

struct UpdateFetchResult {
  std::uint16_t status = 0;
  std::string body;
};

// "Sorvel/<version>", the user agent of the updater's requests.
std::string updater_user_agent();

boost::asio::awaitable<std::expected<UpdateFetchResult, UpdateFetchFailure>> updater_fetch(UpdateFetch fetch);

// "<code> <reason>", the reason being "<unknown status code>" for a code without one.
std::string status_with_reason(std::uint16_t status);

}  // namespace sorvel
