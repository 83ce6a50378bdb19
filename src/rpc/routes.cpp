/*
 * Maps an HTTP method and path to the coroutine that answers it, using one fixed table of routes.
 * find_route turns the method text into a RouteMethod, then scans the table in order and returns
 * the first handler whose method and path both match exactly, or null. route_table exposes the
 * same rows read-only. Every row whose handler is reply_not_built_yet answers 500 through the same
 * function.
 */
#include "rpc/routes.hpp"

#include <array>

#include "rpc/send_routes.hpp"

namespace sorvel {

// Answers 500 with a message that ends with the requested path, so "/rpc/bootstrap" gives "Not
// implemented yet: /rpc/bootstrap"; the state and body are not read.
boost::asio::awaitable<void> reply_not_built_yet(const std::shared_ptr<AppState>&, const RequestHead& head,
                                                 RpcStream& stream) {
  co_await write_error_reply(stream, 500, "Not implemented yet: " + head.path);
}

namespace {

using enum RouteMethod;

// Adding a handler: replace reply_not_built_yet on its row.
constexpr std::array<Route, 42> routes{{
    {get, "/rpc/bootstrap", reply_not_built_yet},
    {get, "/rpc/update/check", reply_not_built_yet},
    {get, "/rpc/clipboard/read", reply_not_built_yet},
    {post, "/rpc/send", handle_send},
    {post, "/rpc/cancel", handle_cancel},
    {post, "/rpc/preview", handle_preview},
    {post, "/rpc/compare-envs", handle_compare_envs},
    {post, "/rpc/env/save", reply_not_built_yet},
    {post, "/rpc/env/delete", reply_not_built_yet},
    {post, "/rpc/env/select", reply_not_built_yet},
    {post, "/rpc/env/upsert-var", reply_not_built_yet},
    {post, "/rpc/history/clear", reply_not_built_yet},
    {post, "/rpc/history/delete", reply_not_built_yet},
    {post, "/rpc/workspace/save", reply_not_built_yet},
    {post, "/rpc/collection/create", reply_not_built_yet},
    {post, "/rpc/collection/rename", reply_not_built_yet},
    {post, "/rpc/collection/delete", reply_not_built_yet},
    {post, "/rpc/collection/duplicate", reply_not_built_yet},
    {post, "/rpc/collection/save-request", reply_not_built_yet},
    {post, "/rpc/collection/delete-request", reply_not_built_yet},
    {post, "/rpc/collection/rename-request", reply_not_built_yet},
    {post, "/rpc/collection/duplicate-request", reply_not_built_yet},
    {post, "/rpc/collection/create-folder", reply_not_built_yet},
    {post, "/rpc/collection/rename-folder", reply_not_built_yet},
    {post, "/rpc/collection/delete-folder", reply_not_built_yet},
    {post, "/rpc/collection/duplicate-folder", reply_not_built_yet},
    {post, "/rpc/collection/move-item", reply_not_built_yet},
    {post, "/rpc/pick-file", reply_not_built_yet},
    {post, "/rpc/clipboard/write", reply_not_built_yet},
    {post, "/rpc/codegen", reply_not_built_yet},
    {post, "/rpc/curl/parse", reply_not_built_yet},
    {post, "/rpc/curl/export", reply_not_built_yet},
    {post, "/rpc/import/openapi", reply_not_built_yet},
    {post, "/rpc/import/collection", reply_not_built_yet},
    {post, "/rpc/import/env", reply_not_built_yet},
    {post, "/rpc/export/collection", reply_not_built_yet},
    {post, "/rpc/export/env", reply_not_built_yet},
    {post, "/rpc/stream/start", reply_not_built_yet},
    {post, "/rpc/stream/poll", reply_not_built_yet},
    {post, "/rpc/stream/send", reply_not_built_yet},
    {post, "/rpc/stream/stop", reply_not_built_yet},
    {post, "/rpc/update/install", reply_not_built_yet},
}};

}  // namespace

// The span points at the namespace-scope table, which has static storage, so it stays valid for
// the whole run.
std::span<const Route> route_table() { return routes; }

RouteHandler find_route(std::string_view method, std::string_view path) {
  // Left uninitialised on purpose: each branch that falls through to the scan assigns it, and the
  // only other branch returns first.
  RouteMethod wanted;
  if (method == "GET") {
    wanted = get;
  } else if (method == "POST") {
    wanted = post;
  } else {
    // The comparison is exact and case-sensitive, so "get", "PUT" or "HEAD" all end here with no
    // handler.
    return nullptr;
  }
  // A linear scan where the first match wins. The method must match too, so find_route("POST",
  // "/rpc/bootstrap") returns null because that path is only listed for GET, while
  // find_route("POST", "/rpc/send") returns handle_send.
  for (const Route& route : routes)
    if (route.method == wanted && route.path == path) return route.handler;
  return nullptr;
}

}  // namespace sorvel
