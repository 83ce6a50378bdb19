// The routes that put requests on the wire: send (with its refresh request
// and extractors), cancel, preview and the environment compare.
//
//   "/rpc/send"         ok:        {"ok":true,"response","history","environments","active_env_id",
//                                   "extracted_vars","refreshed_via"}
//                       failed:    {"ok":false,"error","history"}
//                       cancelled: {"ok":false,"cancelled":true,"error":"Request cancelled"}
//                       "unwritten" and "save_error" are added last when a data file could not be written.
//   "/rpc/cancel"       {"ok":true} always
//   "/rpc/preview"      {"resolved_url","unresolved_vars"}
//   "/rpc/compare-envs" {"ok":true,"left":side,"right":side}, a side being
//                       {"ok":true,"name","response"} or {"ok":false,"name","error"}
// An unreadable body is answered 400 {"error":"Invalid JSON"} (cancel: {"ok":true}).
#pragma once

#include "server/route_handler.hpp"

namespace sorvel {

RouteFunction handle_send;
RouteFunction handle_cancel;
RouteFunction handle_preview;
RouteFunction handle_compare_envs;

}  // namespace sorvel
