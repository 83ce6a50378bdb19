#include "main/web_view_setup.hpp"

#include <webkit2/webkit2.h>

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
  // An empty document starts the web process now, not when the backend
  // knows its port; the page then loads into that same process.
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "", "about:blank");
  return WEBKIT_WEB_VIEW(view);
}

}  // namespace sorvel
