// The yardstick for bench/typing_cost.sh: a bare GTK window with one WebKit view, set up as
// the app's (CPU painting, same size, same features off), showing a page with a plain
// <input> and a <textarea> and nothing else. The window's title follows the page's, which
// tells, once a field holds the expected number of characters, which field it was: the
// benchmark waits for that instead of a fixed time.
//   typing_bare_window KEYS
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string page(int keys) {
  return "<!doctype html><html><head><meta charset=utf-8><title>bare</title><style>"
         "body{margin:24px;font:13px sans-serif}"
         "input,textarea{display:block;margin:12px 0;font:13px monospace;padding:6px 8px}"
         "input{width:700px}textarea{width:900px;height:300px}"
         "</style></head><body>"
         "<input id=field autofocus spellcheck=false autocomplete=off>"
         "<textarea id=area spellcheck=false wrap=off></textarea>"
         "<script>"
         "const keys = " + std::to_string(keys) + ";"
         "for (const id of ['field', 'area']) {"
         "  const el = document.getElementById(id);"
         "  el.addEventListener('input', () => { if (el.value.length === keys) document.title = id + ' ' + keys; });"
         "}"
         "document.getElementById('field').focus();"
         "</script></body></html>";
}

void on_title(GObject* view, GParamSpec*, gpointer window) {
  const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(view));
  gtk_window_set_title(GTK_WINDOW(window), title ? title : "");
}

}  // namespace

int main(int argc, char** argv) {
  const int keys = argc > 1 ? std::atoi(argv[1]) : 40;
  g_setenv("GDK_GL", "disable", FALSE);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSettings* s = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_webgl(s, FALSE);
  webkit_settings_set_enable_webaudio(s, FALSE);
  webkit_settings_set_enable_media(s, FALSE);
  webkit_settings_set_enable_mediasource(s, FALSE);
  webkit_settings_set_enable_media_stream(s, FALSE);
  webkit_settings_set_enable_encrypted_media(s, FALSE);
  webkit_settings_set_enable_webrtc(s, FALSE);
  webkit_settings_set_enable_page_cache(s, FALSE);
  webkit_settings_set_enable_developer_extras(s, FALSE);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", s, nullptr));
  g_object_unref(s);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1320, 820);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), window);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page(keys).c_str(), "about:blank");
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  gtk_main();
  return 0;
}
