// Handlers of "/rpc/curl/parse" (pasted command to a request for a new tab)
// and "/rpc/curl/export" (request to a command for the clipboard). Neither
// changes or saves anything; the export only copies the active environment.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>

#include "server/app_state.hpp"
#include "server/http_head.hpp"
#include "server/reply.hpp"

namespace sorvel {

inline constexpr std::string_view kNotACurlCommandMessage = "Lệnh không bắt đầu bằng `curl`";

// {"ok":true,"request":{...}} or {"ok":false,"error":...}; 400 for a body
// that is not {"curl": text}.
boost::asio::awaitable<void> handle_curl_parse(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                               RpcStream& stream);

// {"curl": text} under the active environment; 400 for a body that is not
// {"request": {...}}.
boost::asio::awaitable<void> handle_curl_export(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                RpcStream& stream);

}  // namespace sorvel
