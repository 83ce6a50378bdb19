#include "main/web_view_setup.hpp"

#include <webkit2/webkit2.h>

#include <vector>

#include "main/page_calls.hpp"

namespace sorvel {
namespace {

WebKitSettings* page_settings() {
  WebKitSettings* s = webkit_settings_new();
  // The page is plain DOM and SVG: painting on the CPU avoids a GL context in
  // the web process (its buffers and the GPU driver's mappings), and works the
  // same on a desktop and on a display without a GPU.
  webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_webgl(s, FALSE);
  webkit_settings_set_enable_webaudio(s, FALSE);
  webkit_settings_set_enable_media(s, FALSE);
  webkit_settings_set_enable_mediasource(s, FALSE);
  webkit_settings_set_enable_media_stream(s, FALSE);
  webkit_settings_set_enable_encrypted_media(s, FALSE);
  webkit_settings_set_enable_webrtc(s, FALSE);
  // One page that never navigates away: nothing to keep for back and forward.
  webkit_settings_set_enable_page_cache(s, FALSE);
  webkit_settings_set_enable_developer_extras(s, FALSE);
  return s;
}

// What the page's right-click menu keeps: editing. Back, Forward, Stop and
// Reload would replace the page and lose its state (a stream it ran would go
// on unseen), and it has no links or images to open.
bool is_editing_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
      return true;
    default:
      return false;
  }
}

void on_select_all(GSimpleAction*, GVariant*, gpointer view) {
  run_page_edit_command(WEBKIT_WEB_VIEW(view), WEBKIT_EDITING_COMMAND_SELECT_ALL);
}

// Select All goes through the page as the Edit menu's does, so the body
// editor selects its whole text, not the part it shows.
WebKitContextMenuItem* page_select_all_item(WebKitWebView* view) {
  GSimpleAction* action = g_simple_action_new("page-select-all", nullptr);
  g_signal_connect(action, "activate", G_CALLBACK(on_select_all), view);
  WebKitContextMenuItem* item = webkit_context_menu_item_new_from_gaction(G_ACTION(action), "Select _All", nullptr);
  g_object_unref(action);
  return item;
}

WebKitContextMenuItem* keep(WebKitContextMenuItem* item) { return WEBKIT_CONTEXT_MENU_ITEM(g_object_ref_sink(item)); }

gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  std::vector<WebKitContextMenuItem*> kept;
  bool separator_due = false;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (webkit_context_menu_item_is_separator(item)) {
      separator_due = !kept.empty();
      continue;
    }
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    if (!is_editing_action(action)) continue;
    // Each kept item holds one reference of ours until it is back in the menu.
    if (separator_due) kept.push_back(keep(webkit_context_menu_item_new_separator()));
    separator_due = false;
    kept.push_back(keep(action == WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL ? page_select_all_item(view) : item));
  }
  webkit_context_menu_remove_all(menu);
  for (WebKitContextMenuItem* item : kept) {
    webkit_context_menu_append(menu, item);
    g_object_unref(item);
  }
  // Nothing left (an empty spot of the page): no menu at all.
  return kept.empty() ? TRUE : FALSE;
}

}  // namespace

std::expected<WebKitWebView*, std::string> create_page_web_view() {
  // Ephemeral: no cache or storage on disk (the page keeps its state in the
  // backend's data folder). The page's loopback traffic never goes through a
  // proxy.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  if (!data) return std::unexpected("could not create the web data manager");
  webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
  // The data manager, the context and the view live as long as the process.
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  if (!context) return std::unexpected("could not create the web context");
  // One document from memory: no resource cache worth keeping.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  WebKitSettings* settings = page_settings();
  // Settings given at construction, so the view never starts with the defaults.
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  g_object_unref(settings);
  if (!view) return std::unexpected("could not create the web view");
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  // An empty document starts the web process now, not when the backend
  // knows its port; the page then loads into that same process.
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "", "about:blank");
  return WEBKIT_WEB_VIEW(view);
}

}  // namespace sorvel
