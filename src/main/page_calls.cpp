#include "main/page_calls.hpp"

#include <webkit2/webkit2.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace sorvel {
namespace {

// The page's names for the Edit commands it may do itself.
const char* page_edit_name(const char* command) {
  if (std::strcmp(command, WEBKIT_EDITING_COMMAND_SELECT_ALL) == 0) return "selectAll";
  if (std::strcmp(command, WEBKIT_EDITING_COMMAND_UNDO) == 0) return "undo";
  if (std::strcmp(command, WEBKIT_EDITING_COMMAND_REDO) == 0) return "redo";
  return nullptr;
}

// `done` runs once, from whichever comes first: the page's answer or the limit.
struct PendingSave {
  std::function<void()> done;
  bool answered = false;

  void answer() {
    if (answered) return;
    answered = true;
    std::function<void()> run = std::move(done);
    run();
  }
};

using PendingRef = std::shared_ptr<PendingSave>;

void on_page_saved(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingRef> pending(static_cast<PendingRef*>(data));
  GError* error = nullptr;
  // The value says nothing more: an answer, or a failure, ends the wait.
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error))
    g_object_unref(value);
  if (error) g_error_free(error);
  (*pending)->answer();
}

gboolean on_save_limit(gpointer data) {
  (*static_cast<PendingRef*>(data))->answer();
  return G_SOURCE_REMOVE;
}

void release_pending(gpointer data) { delete static_cast<PendingRef*>(data); }

// The wait for the page to have handled the keys given to the view: it goes on while the page
// answers, each answer giving it `limit` more.
struct KeysWait {
  WebKitWebView* view = nullptr;
  std::chrono::milliseconds limit{};
  std::function<void(bool)> done;
  guint timer = 0;
  bool ended = false;

  void end(bool handled) {
    if (ended) return;
    ended = true;
    if (timer) g_source_remove(timer);
    timer = 0;
    std::function<void(bool)> run = std::move(done);
    run(handled);
  }
};

using KeysWaitRef = std::shared_ptr<KeysWait>;

void ask_keys_handled(const KeysWaitRef& wait, bool first);

gboolean on_keys_limit(gpointer data) {
  const KeysWaitRef& wait = *static_cast<KeysWaitRef*>(data);
  wait->timer = 0;  // this source ends here
  wait->end(false);
  return G_SOURCE_REMOVE;
}

void release_keys_wait(gpointer data) { delete static_cast<KeysWaitRef*>(data); }

void on_keys_answer(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<KeysWaitRef> wait(static_cast<KeysWaitRef*>(data));
  GError* error = nullptr;
  bool busy = false;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
    busy = jsc_value_is_string(value);  // "busy": still working through keys
    g_object_unref(value);
  }
  if (error) g_error_free(error);
  if ((*wait)->ended) return;
  if (busy)
    ask_keys_handled(*wait, false);
  else
    (*wait)->end(true);
}

void ask_keys_handled(const KeysWaitRef& wait, bool first) {
  if (wait->timer) g_source_remove(wait->timer);
  wait->timer = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(wait->limit.count()), on_keys_limit,
                                   new KeysWaitRef(wait), release_keys_wait);
  const char* ask = first ? "return typeof ShellCalls === 'object' ? await ShellCalls.keysHandled(true) : true;"
                          : "return typeof ShellCalls === 'object' ? await ShellCalls.keysHandled(false) : true;";
  webkit_web_view_call_async_javascript_function(wait->view, ask, -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_keys_answer, new KeysWaitRef(wait));
}

// A key the page takes as "every key given to the view before this one has been handled":
// WebKit hands the page one key after another, each once it is done with the one before.
void send_keys_handled_marker(WebKitWebView* view, GdkWindow* window) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(window));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = GDK_KEY_Execute;  // "Execute" in the page, a key keyboards lack
  if (GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window)))
    if (GdkDevice* keyboard = gdk_seat_get_keyboard(seat)) gdk_event_set_device(event, keyboard);
  gtk_widget_event(GTK_WIDGET(view), event);
  gdk_event_free(event);
}

}  // namespace

void run_page_edit_command(WebKitWebView* view, const char* command) {
  const char* name = page_edit_name(command);
  if (!name) {
    webkit_web_view_execute_editing_command(view, command);
    return;
  }
  const std::string script = std::string("typeof ShellCalls === 'object' ? ShellCalls.editCommand('") + name +
                             "') : document.execCommand('" + name + "');";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void after_page_keys_then(WebKitWebView* view, std::chrono::milliseconds limit, std::function<void(bool)> done) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
  if (!window) {  // a view never shown has had no keys
    done(true);
    return;
  }
  auto wait = std::make_shared<KeysWait>();
  wait->view = view;
  wait->limit = limit;
  wait->done = std::move(done);
  // The question goes first, so the page is waiting when the marker comes, however few keys
  // are ahead of it: both reach the page in the order they are sent.
  ask_keys_handled(wait, true);
  send_keys_handled_marker(view, window);
}

void save_page_then(WebKitWebView* view, std::chrono::milliseconds limit, std::function<void()> done) {
  auto pending = std::make_shared<PendingSave>();
  pending->done = std::move(done);
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()), on_save_limit, new PendingRef(pending),
                     release_pending);
  static constexpr char kSave[] =
      "return typeof ShellCalls === 'object' ? await ShellCalls.saveBeforeExit() : false;";
  webkit_web_view_call_async_javascript_function(view, kSave, -1, nullptr, nullptr, nullptr, nullptr, on_page_saved,
                                                 new PendingRef(pending));
}

}  // namespace sorvel
