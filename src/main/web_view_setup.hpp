// WebKit set up for the one local page the window shows: an ephemeral web
// context without proxy, and settings that leave out what the page never uses
// (GPU compositing, WebGL, media, page cache), so the web processes stay small,
// and a right-click menu of editing commands only.
#pragma once

#include <expected>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace sorvel {

// Creates the context and the view with an empty document in it, so that
// WebKit starts its network and web processes from here, before the page's
// address is known. Main thread, after GTK is initialised. The error names
// what could not be created.
std::expected<WebKitWebView*, std::string> create_page_web_view();

}  // namespace sorvel
