// Handlers of the routes that read and edit the data (snapshot, environments,
// history, workspace, collections, folders, requests).
//
// Every edit takes the data lock once, makes its whole change, writes the
// changed data files while still holding it, and replies after releasing it.
// When a data-file write fails, the in-memory change stays and the reply
// carries, besides its usual keys, "save_error" with the saver's message
// ("/rpc/workspace/save" answers {"ok":false,"error":...} instead).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>

#include "server/app_state.hpp"
#include "server/http_head.hpp"
#include "server/reply.hpp"

namespace sorvel {

// State, environments, history, workspace.
boost::asio::awaitable<void> handle_bootstrap(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                              RpcStream& stream);
boost::asio::awaitable<void> handle_env_save(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                             RpcStream& stream);
boost::asio::awaitable<void> handle_env_delete(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                               RpcStream& stream);
boost::asio::awaitable<void> handle_env_select(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                               RpcStream& stream);
boost::asio::awaitable<void> handle_env_upsert_var(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                   RpcStream& stream);
boost::asio::awaitable<void> handle_history_clear(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                  RpcStream& stream);
boost::asio::awaitable<void> handle_history_delete(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                   RpcStream& stream);
boost::asio::awaitable<void> handle_workspace_save(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                   RpcStream& stream);

// Collections and their requests.
boost::asio::awaitable<void> handle_collection_create(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                      RpcStream& stream);
boost::asio::awaitable<void> handle_collection_rename(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                      RpcStream& stream);
boost::asio::awaitable<void> handle_collection_delete(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                      RpcStream& stream);
boost::asio::awaitable<void> handle_collection_duplicate(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                         RpcStream& stream);
boost::asio::awaitable<void> handle_collection_save_request(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                            RpcStream& stream);
boost::asio::awaitable<void> handle_collection_delete_request(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                              RpcStream& stream);
boost::asio::awaitable<void> handle_collection_rename_request(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                              RpcStream& stream);
boost::asio::awaitable<void> handle_collection_duplicate_request(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                                 RpcStream& stream);

// Folder tree and drag and drop.
boost::asio::awaitable<void> handle_collection_create_folder(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                             RpcStream& stream);
boost::asio::awaitable<void> handle_collection_rename_folder(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                             RpcStream& stream);
boost::asio::awaitable<void> handle_collection_delete_folder(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                             RpcStream& stream);
boost::asio::awaitable<void> handle_collection_duplicate_folder(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                                RpcStream& stream);
boost::asio::awaitable<void> handle_collection_move_item(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                         RpcStream& stream);

}  // namespace sorvel
