// The routes that put requests on the wire: send (with its refresh request
// and extractors), cancel, preview and the environment compare.
//
//   "/rpc/send"         ok:        {"ok":true,"response","history","environments","active_env_id",
//                                   "extracted_vars","refreshed_via"}
//                       failed:    {"ok":false,"error","history"}
//                       cancelled: {"ok":false,"cancelled":true,"error":"Request cancelled"}
//                       "save_error" is added last when a data file could not be written.
//   "/rpc/cancel"       {"ok":true} always
//   "/rpc/preview"      {"resolved_url","unresolved_vars"}
//   "/rpc/compare-envs" {"ok":true,"left":side,"right":side}, a side being
//                       {"ok":true,"name","response"} or {"ok":false,"name","error"}
// An unreadable body is answered 400 {"error":"Invalid JSON"} (cancel: {"ok":true}).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string_view>

#include "server/app_state.hpp"
#include "server/http_head.hpp"
#include "server/reply.hpp"

namespace sorvel {

boost::asio::awaitable<void> handle_send(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                         RpcStream& stream);
boost::asio::awaitable<void> handle_cancel(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                           RpcStream& stream);
boost::asio::awaitable<void> handle_preview(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                            RpcStream& stream);
boost::asio::awaitable<void> handle_compare_envs(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                 RpcStream& stream);

}  // namespace sorvel
