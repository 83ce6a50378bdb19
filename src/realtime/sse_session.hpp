// Server-sent-event sessions: the request goes through the shared HTTP
// client, the body is cut into lines and events as it arrives, and text that
// AI streaming APIs put in their JSON chunks is gathered into merged_text.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_client/engine.hpp"
#include "model/records.hpp"
#include "realtime/sse_parser.hpp"
#include "realtime/stream_session.hpp"

namespace sorvel {

// A whole exchange may last this long; the client has no idle time-out.
inline constexpr std::chrono::seconds kSseTimeout{3600};

// Stops any session under `session_id`, builds the URL (its failure message
// is returned unchanged) and registers and spawns a new "sse" session on a
// strand of `executor`, reading through `client`.
std::expected<void, std::string> start_sse_session(const RegistryAccess& registry,
                                                   const boost::asio::any_io_executor& executor,
                                                   const std::string& session_id, const ApiRequest& request,
                                                   Engine& client, const Environment* env);

}  // namespace sorvel
