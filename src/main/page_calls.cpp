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
