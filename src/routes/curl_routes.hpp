// Handlers of "/rpc/curl/parse" (pasted command to a request for a new tab)
// and "/rpc/curl/export" (request to a command for the clipboard). Neither
// changes or saves anything; the export only copies the active environment.
#pragma once

#include "server/route_handler.hpp"

namespace sorvel {

inline constexpr std::string_view kNotACurlCommandMessage = "Lệnh không bắt đầu bằng `curl`";

// {"ok":true,"request":{...}}, with a "message" when the import changed
// something (a method Sorvel does not send), or {"ok":false,"error":...};
// 400 for a body that is not {"curl": text}.
RouteFunction handle_curl_parse;

// {"curl": text} under the active environment; 400 for a body that is not
// {"request": {...}}.
RouteFunction handle_curl_export;

}  // namespace sorvel
