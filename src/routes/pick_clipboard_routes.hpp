// Handlers of the file-pick and clipboard routes. None of them touches the
// data: the pick asks the dialog service for any file's path, the clipboard
// routes read and write the clipboard service's text.
#pragma once

#include "server/route_handler.hpp"

namespace sorvel {

// {"path": the chosen path, or null when the dialog was cancelled}.
RouteFunction handle_pick_file;
// {"text": the clipboard's text, "" when it holds none}.
RouteFunction handle_clipboard_read;
// {"ok":true}, whatever the body: a body that does not read changes nothing.
RouteFunction handle_clipboard_write;

}  // namespace sorvel
