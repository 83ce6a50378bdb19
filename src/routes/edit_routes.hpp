// Handlers of the routes that read and edit the data (snapshot, environments,
// history, workspace, collections, folders, requests).
//
// Every edit takes the data lock once, makes its whole change, writes the
// changed data files while still holding it, and replies after releasing it.
// When a data-file write fails, the in-memory change stays and the reply
// carries, besides its usual keys, "unwritten" (routes/unwritten_reply.hpp)
// and "save_error" with the saver's message; the backend writes it again later.
#pragma once

#include "server/route_handler.hpp"

namespace sorvel {

// State, environments, history, workspace.
RouteFunction handle_bootstrap;
RouteFunction handle_env_save;
RouteFunction handle_env_delete;
RouteFunction handle_env_select;
RouteFunction handle_env_upsert_var;
RouteFunction handle_history_clear;
RouteFunction handle_history_delete;
RouteFunction handle_workspace_save;

// Collections and their requests.
RouteFunction handle_collection_create;
RouteFunction handle_collection_rename;
RouteFunction handle_collection_delete;
RouteFunction handle_collection_duplicate;
RouteFunction handle_collection_save_request;
RouteFunction handle_collection_delete_request;
RouteFunction handle_collection_rename_request;
RouteFunction handle_collection_duplicate_request;

// Folder tree and drag and drop.
RouteFunction handle_collection_create_folder;
RouteFunction handle_collection_rename_folder;
RouteFunction handle_collection_delete_folder;
RouteFunction handle_collection_duplicate_folder;
RouteFunction handle_collection_move_item;

}  // namespace sorvel
