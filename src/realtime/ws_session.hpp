// WebSocket sessions: the URL the user typed turned into a ws/wss URL, the
// handshake headers, and the task that relays frames both ways (Boost.Beast,
// no per-message compression; TLS trusts the embedded public roots only).
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http_client/url.hpp"
#include "model/records.hpp"
#include "realtime/stream_session.hpp"

namespace sorvel {

inline constexpr std::string_view kWsUrlEmptyMessage = "WebSocket URL is empty.";

struct WsClientOptions {
  // PEM trusted besides the embedded roots. Tests only; the product never sets it.
  std::string extra_ca_pem;
};

// The scheme rules for the trimmed, substituted URL text: ws:// and wss://
// stay; http:// and https:// become ws:// and wss://; ":port..." becomes
// ws://localhost:port...; localhost, 127. and 0.0.0.0 (ASCII case ignored)
// get ws://, everything else wss://.
std::string ws_url_text_with_scheme(std::string_view trimmed);

// The URL to connect to: substituted, trimmed, given a scheme, parsed, with
// the enabled parameters and a query API key appended. Fails with
// kWsUrlEmptyMessage or "Invalid WebSocket URL: <reason>".
std::expected<Url, std::string> build_ws_url(const ApiRequest& request, const Environment* env);

// The headers set on the handshake request, in order (a later one replaces
// an earlier one of the same name): the valid header rows of the resolved
// request, then its authentication.
std::vector<std::pair<std::string, std::string>> ws_handshake_headers(const ApiRequest& resolved);

// Stops any session under `session_id`, builds the URL, and registers and
// spawns a new "ws" session on `executor` (the task gets a strand of its own).
std::expected<void, std::string> start_ws_session(const RegistryAccess& registry,
                                                  const boost::asio::any_io_executor& executor,
                                                  const std::string& session_id, const ApiRequest& request,
                                                  const Environment* env, const WsClientOptions& options = {});

}  // namespace sorvel
