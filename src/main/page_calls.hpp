// Calls from the shell into the page in the web view: the Edit commands, and
// the save of what the page has not saved yet, which the exit paths wait for,
// after the keys the page has been given.
// Main thread only.
#pragma once

#include <chrono>
#include <functional>

typedef struct _WebKitWebView WebKitWebView;

namespace sorvel {

// Runs an Edit command (a WEBKIT_EDITING_COMMAND_* name) in the page. Select
// all, undo and redo go through the page, whose body editor keeps a long text
// and its history itself; cut, copy and paste are WebKit's own, which that
// editor takes over through their DOM events.
void run_page_edit_command(WebKitWebView* view, const char* command);

// Runs `done(true)` once the page has handled every key given to the view
// before this call. Script calls overtake keys still queued for the page; a
// close request, unlike a shortcut's key, does not wait behind them by itself.
// The wait goes on while the page works through the keys and answers, and
// ends with `done(false)` when it has not answered for `limit` (a page that
// hangs).
void after_page_keys_then(WebKitWebView* view, std::chrono::milliseconds limit, std::function<void(bool)> done);

// Asks the page to write what it has not saved yet, then runs `done` once:
// when the page has its answers, or after `limit` (a page that hangs, or has
// not loaded).
void save_page_then(WebKitWebView* view, std::chrono::milliseconds limit, std::function<void()> done);

}  // namespace sorvel
