// Handlers of the file-pick and clipboard routes. None of them touches the
// data: the pick asks the dialog service for any file's path, the clipboard
// routes read and write the clipboard service's text.
#pragma once

#include "server/route_handler.hpp"

namespace sorvel {

// {"path": the chosen path, or null when the dialog was cancelled}.
boost::asio::awaitable<void> handle_pick_file(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                              RpcStream& stream);
// {"text": the clipboard's text, "" when it holds none}.
boost::asio::awaitable<void> handle_clipboard_read(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                   RpcStream& stream);
// {"ok":true}, whatever the body: a body that does not read changes nothing.
boost::asio::awaitable<void> handle_clipboard_write(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                    RpcStream& stream);

}  // namespace sorvel
