/*
 * Maps an HTTP method and path to the handler of one RPC route, using a constant table. The table
 * lists four GET routes followed by forty POST routes. route_table exposes the table as a
 * read-only span. find_route turns the method text into a RouteMethod and scans the table for the
 * entry with the same method and path.
 */
#include "routes/routes.hpp"

#include <array>

#include "routes/codegen_route.hpp"
#include "routes/curl_routes.hpp"
#include "routes/edit_routes.hpp"
#include "routes/import_export_routes.hpp"
#include "routes/openapi_route.hpp"
#include "routes/pick_clipboard_routes.hpp"
#include "routes/send_routes.hpp"
#include "routes/stream_routes.hpp"
#include "routes/unwritten_reply.hpp"
#include "routes/update_routes.hpp"

namespace sorvel {

namespace {

using enum RouteMethod;

// The array size must equal the number of entries. More entries fail to compile, while fewer would
// pad the table with value-initialized Routes that have an empty path and no handler. No method
// and path pair appears twice, so entry order only affects how long a lookup takes.
constexpr std::array<Route, 44> routes{{
    {get, "/rpc/bootstrap", handle_bootstrap},
    {get, "/rpc/unwritten", handle_unwritten},
    {get, "/rpc/update/check", handle_update_check},
    {get, "/rpc/clipboard/read", handle_clipboard_read},
    {post, "/rpc/send", handle_send},
    {post, "/rpc/cancel", handle_cancel},
    {post, "/rpc/preview", handle_preview},
    {post, "/rpc/compare-envs", handle_compare_envs},
    {post, "/rpc/env/save", handle_env_save},
    {post, "/rpc/env/delete", handle_env_delete},
    {post, "/rpc/env/select", handle_env_select},
    {post, "/rpc/env/upsert-var", handle_env_upsert_var},
    {post, "/rpc/history/clear", handle_history_clear},
    {post, "/rpc/history/delete", handle_history_delete},
    {post, "/rpc/workspace/save", handle_workspace_save},
    {post, "/rpc/collection/create", handle_collection_create},
    {post, "/rpc/collection/rename", handle_collection_rename},
    {post, "/rpc/collection/delete", handle_collection_delete},
    {post, "/rpc/collection/duplicate", handle_collection_duplicate},
    {post, "/rpc/collection/save-request", handle_collection_save_request},
    {post, "/rpc/collection/delete-request", handle_collection_delete_request},
    {post, "/rpc/collection/rename-request", handle_collection_rename_request},
    {post, "/rpc/collection/duplicate-request", handle_collection_duplicate_request},
    {post, "/rpc/collection/create-folder", handle_collection_create_folder},
    {post, "/rpc/collection/rename-folder", handle_collection_rename_folder},
    {post, "/rpc/collection/delete-folder", handle_collection_delete_folder},
    {post, "/rpc/collection/duplicate-folder", handle_collection_duplicate_folder},
    {post, "/rpc/collection/move-item", handle_collection_move_item},
    {post, "/rpc/pick-file", handle_pick_file},
    {post, "/rpc/clipboard/write", handle_clipboard_write},
    {post, "/rpc/codegen", handle_codegen},
    {post, "/rpc/curl/parse", handle_curl_parse},
    {post, "/rpc/curl/export", handle_curl_export},
    {post, "/rpc/import/openapi", handle_import_openapi},
    {post, "/rpc/import/collection", handle_import_collection},
    {post, "/rpc/import/env", handle_import_env},
    {post, "/rpc/export/collection", handle_export_collection},
    {post, "/rpc/export/env", handle_export_env},
    {post, "/rpc/stream/start", handle_stream_start},
    {post, "/rpc/stream/poll", handle_stream_poll},
    {post, "/rpc/stream/send", handle_stream_send},
    {post, "/rpc/stream/stop", handle_stream_stop},
    {post, "/rpc/stream/stop-all", handle_stream_stop_all},
    {post, "/rpc/update/install", handle_update_install},
}};

}  // namespace

// The table has static storage, so the returned span stays valid for the whole run of the program.
std::span<const Route> route_table() { return routes; }

RouteHandler find_route(std::string_view method, std::string_view path) {
  RouteMethod wanted;
  // Only the exact uppercase texts GET and POST are recognised. Any other method, such as HEAD or
  // a lowercase get, returns nullptr before the path is looked at.
  if (method == "GET") {
    wanted = get;
  } else if (method == "POST") {
    wanted = post;
  } else {
    return nullptr;
  }
  // A linear scan over all 44 entries. Paths are compared byte for byte, so "/rpc/send/" or
  // "/rpc/send?x=1" matches nothing.
  for (const Route& route : routes)
    if (route.method == wanted && route.path == path) return route.handler;
  return nullptr;
}

}  // namespace sorvel
