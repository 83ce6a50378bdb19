#include "main/gtk_shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <string_view>
#include <thread>

#include "main/main_thread_calls.hpp"
#include "main/page_calls.hpp"
#include "main/quit_unwritten_dialog.hpp"
#include "main/startup_trace.hpp"
#include "main/web_view_setup.hpp"
#include "platform/replaced_process.hpp"

namespace sorvel {
namespace {

struct Shell {
  ShellConfig config;
  std::string origin;  // "http://127.0.0.1:PORT"
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool exiting = false;     // an exit is under way (the page's save, its last try, the question)
  bool signalled = false;   // SIGTERM or SIGINT came: no one is asked any more
  bool asking = false;      // the question of an exit is on screen
  std::thread::id main_thread;
};

// How long an exit waits for the page to save what it has not saved yet.
constexpr std::chrono::seconds kPageSaveLimit{5};

Shell* g_shell = nullptr;
WebKitWebView* g_prepared_view = nullptr;

[[noreturn]] void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

// No one to ask (a signal): standard error names what is not written, and
// the status says so.
[[noreturn]] void exit_unasked() {
  g_shell->signalled = true;
  close_main_thread_calls();
  std::optional<int> status = 0;
  if (g_shell->config.before_exit) status = g_shell->config.before_exit(ExitAsk::no_one);
  end_process(status.value_or(1));
}

// Ends the process with the status of the exit's last try, or returns when
// the user keeps Sorvel open: that exit is over and a later one starts anew.
void exit_process() {
  if (g_shell->signalled) exit_unasked();
  // Dialogs and clipboard calls asked for from now on would wait for a loop
  // that no longer runs.
  close_main_thread_calls();
  std::optional<int> status = 0;
  if (g_shell->config.before_exit) status = g_shell->config.before_exit(ExitAsk::may_ask);
  if (status) end_process(*status);
  g_shell->exiting = false;
  reopen_main_thread_calls();
}

// Window close, Quit and Close Window: the page first handles the keys it was
// given before (a close request does not travel behind them as a shortcut's key
// does), then writes what was typed since its last save, then the process
// exits. A page that leaves either wait unanswered for the limit loses it.
void exit_after_page_save() {
  if (g_shell->exiting) return;
  g_shell->exiting = true;
  close_main_thread_calls();
  after_page_keys_then(g_shell->view, kPageSaveLimit, [](bool handled) {
    if (handled)
      save_page_then(g_shell->view, kPageSaveLimit, exit_process);
    else
      exit_process();
  });
}

// The page may only navigate within its own origin; anything else (a dropped
// file, a link) would replace the interface.
bool is_own_page(const char* uri) {
  if (!uri) return false;
  std::string_view u(uri);
  const std::string& o = g_shell->origin;
  return u.size() >= o.size() && u.compare(0, o.size(), o) == 0 &&
         (u.size() == o.size() || u[o.size()] == '/' || u[o.size()] == '?' || u[o.size()] == '#');
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (!is_own_page(webkit_uri_request_get_uri(request))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    static bool traced = false;
    if (!traced && startup_trace_enabled()) {
      traced = true;
      trace_startup("page-requested");
    }
  }
  return FALSE;  // default handling
}

gboolean on_map_traced(GtkWidget*, GdkEvent*, gpointer) {
  trace_startup("window-mapped");
  return FALSE;
}

void on_load_changed_traced(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // The empty document loaded first is not the page.
  if (event == WEBKIT_LOAD_FINISHED && is_own_page(webkit_web_view_get_uri(view))) trace_startup("page-loaded");
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  webkit_web_view_load_uri(view, g_shell->config.page_url.c_str());
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer) {
  exit_after_page_save();
  return TRUE;
}

// SIGTERM and SIGINT, on the main loop: the page saves first as for Quit, but
// no one is asked about what is still not written, not even by a question
// already on screen.
gboolean on_quit_signal(gpointer) {
  g_shell->signalled = true;
  if (g_shell->asking) exit_unasked();
  if (!g_shell->exiting) exit_after_page_save();
  return G_SOURCE_CONTINUE;
}

bool ask_in_window(const UnwrittenSummary& left) {
  if (!g_shell || !g_shell->window) return true;
  if (g_shell->signalled) exit_unasked();
  g_shell->asking = true;
  const bool quit = ask_quit_unwritten(GTK_WINDOW(g_shell->window), left);
  g_shell->asking = false;
  if (!quit) g_shell->exiting = false;
  return quit;
}

// Keys go to the page first, so its own shortcuts win. WebKit takes every key
// for the page and sends a key the page leaves alone through the window again;
// that second pass goes to the window's accelerators and mnemonics, then the
// menu bar's own handler (F10), and stops: GTK's window handler would hand it
// to the web view once more, and so to the page, without end.
gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
  GtkWindow* window = GTK_WINDOW(widget);
  if (gtk_window_propagate_key_event(window, event)) return TRUE;
  return gtk_window_activate_key(window, event);
}

// Connected after the menu bar is in the window, so it runs after the menu
// bar's handler and before GTK's own.
gboolean on_key_press_unhandled(GtkWidget*, GdkEventKey*, gpointer) { return TRUE; }

// A release goes to the page once, and nowhere else.
gboolean on_key_release(GtkWidget* widget, GdkEventKey* event, gpointer) {
  gtk_window_propagate_key_event(GTK_WINDOW(widget), event);
  return TRUE;
}

GtkWidget* add_item(GtkWidget* menu, GtkAccelGroup* accel, const char* label, guint key, GdkModifierType mods,
                    GCallback callback, gpointer data) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
  if (key) gtk_widget_add_accelerator(item, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
  g_signal_connect(item, "activate", callback, data);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

void add_separator(GtkWidget* menu) { gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new()); }

GtkWidget* add_submenu(GtkWidget* bar, const char* title) {
  GtkWidget* top = gtk_menu_item_new_with_label(title);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  return menu;
}

void on_about(GtkMenuItem*, gpointer) {
  // No metadata of our own: the dialog shows what GTK knows by itself.
  GtkWidget* dialog = gtk_about_dialog_new();
  gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(g_shell->window));
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

void on_quit(GtkMenuItem*, gpointer) { exit_after_page_save(); }
void on_edit(GtkMenuItem*, gpointer command) {
  run_page_edit_command(g_shell->view, static_cast<const char*>(command));
}
void on_minimize(GtkMenuItem*, gpointer) { gtk_window_iconify(GTK_WINDOW(g_shell->window)); }
void on_maximize(GtkMenuItem*, gpointer) {
  GtkWindow* w = GTK_WINDOW(g_shell->window);
  if (gtk_window_is_maximized(w))
    gtk_window_unmaximize(w);
  else
    gtk_window_maximize(w);
}
void on_close_window(GtkMenuItem*, gpointer) { exit_after_page_save(); }

GtkWidget* build_menu_bar(GtkAccelGroup* accel) {
  const auto ctrl = GDK_CONTROL_MASK;
  const auto ctrl_shift = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  GtkWidget* bar = gtk_menu_bar_new();

  GtkWidget* app = add_submenu(bar, "Sorvel");
  add_item(app, accel, "_About", 0, ctrl, G_CALLBACK(on_about), nullptr);
  add_separator(app);
  add_item(app, accel, "_Quit", GDK_KEY_q, ctrl, G_CALLBACK(on_quit), nullptr);

  GtkWidget* edit = add_submenu(bar, "Edit");
  add_item(edit, accel, "_Undo", GDK_KEY_z, ctrl, G_CALLBACK(on_edit), (gpointer)WEBKIT_EDITING_COMMAND_UNDO);
  add_item(edit, accel, "_Redo", GDK_KEY_z, ctrl_shift, G_CALLBACK(on_edit), (gpointer)WEBKIT_EDITING_COMMAND_REDO);
  add_separator(edit);
  add_item(edit, accel, "Cu_t", GDK_KEY_x, ctrl, G_CALLBACK(on_edit), (gpointer)WEBKIT_EDITING_COMMAND_CUT);
  add_item(edit, accel, "_Copy", GDK_KEY_c, ctrl, G_CALLBACK(on_edit), (gpointer)WEBKIT_EDITING_COMMAND_COPY);
  add_item(edit, accel, "_Paste", GDK_KEY_v, ctrl, G_CALLBACK(on_edit), (gpointer)WEBKIT_EDITING_COMMAND_PASTE);
  add_item(edit, accel, "Select _All", GDK_KEY_a, ctrl, G_CALLBACK(on_edit),
           (gpointer)WEBKIT_EDITING_COMMAND_SELECT_ALL);

  GtkWidget* win = add_submenu(bar, "Window");
  add_item(win, accel, "Mi_nimize", GDK_KEY_m, ctrl, G_CALLBACK(on_minimize), nullptr);
  add_item(win, accel, "_Maximize", 0, ctrl, G_CALLBACK(on_maximize), nullptr);
  add_separator(win);
  add_item(win, accel, "_Close Window", GDK_KEY_w, ctrl, G_CALLBACK(on_close_window), nullptr);
  return bar;
}


}  // namespace

GtkWindow* shell_window() { return g_shell ? GTK_WINDOW(g_shell->window) : nullptr; }

bool confirm_quit_unwritten(const UnwrittenSummary& left) {
  if (!g_shell) return true;
  if (std::this_thread::get_id() == g_shell->main_thread) return ask_in_window(left);
  // From another thread: an update's restart. Where the window cannot ask
  // (its own exit is under way and will ask, or the loop is gone) the answer
  // is quit, with standard error told: an installed update kept running
  // unasked would leave this version serving beside the new one's start.
  bool quit = true;
  if (!run_on_main_thread([&] { quit = ask_in_window(left); })) return true;
  return quit;
}

void save_page_before_exit(std::chrono::milliseconds limit) {
  // True when a window close is already saving: its own exit ends the process.
  auto answer = std::make_shared<std::promise<bool>>();
  std::future<bool> answered = answer->get_future();
  // Not run_on_main_thread, which waits for the loop without a limit: a main
  // loop that does not turn must not hold the exit longer either.
  auto* work = new std::function<void()>([answer, limit] {
    if (!g_shell || !g_shell->view) {
      answer->set_value(false);
    } else if (g_shell->exiting) {
      answer->set_value(true);
    } else {
      // A close from now on leaves the exit to this one, which comes only
      // once this save is done.
      g_shell->exiting = true;
      save_page_then(g_shell->view, limit, [answer] { answer->set_value(false); });
    }
  });
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      work, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  if (answered.wait_for(limit) == std::future_status::ready && answered.get()) {
    // A close began before this call: its exit ends the process once the page
    // has handled its keys and saved, which may take longer than one save
    // while keys are queued. Until then this exit must not cut it; the bound
    // is part of what the restarted process waits for this one.
    std::this_thread::sleep_for(kCloseUnderRestartLimit);
  }
}

void init_locale_for_gtk() {
  std::setlocale(LC_ALL, "");
  // Data files, documents and replies spell numbers with a dot: printf and
  // strtod must not follow a comma-decimal desktop locale.
  std::setlocale(LC_NUMERIC, "C");
  gtk_disable_setlocale();
}

namespace {

constexpr std::string_view kGlOffNotice = "Disabled hardware acceleration because GTK failed to initialize GL";

// WebKit reports GTK's GL being off as a warning; the view paints on the CPU
// by choice, so that one says nothing. Every other message goes on as before.
void drop_gl_off_notice(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (message && std::string_view(message).starts_with(kGlOffNotice)) return;
  g_log_default_handler(domain, level, message, nullptr);
}

}  // namespace

bool init_gtk() {
  // Nothing in the window draws with GL (the web view paints on the CPU): without
  // this, opening the display loads the GL driver only to probe its visuals. A
  // GDK_GL the user set is kept.
  if (g_setenv("GDK_GL", "disable", FALSE) && std::string_view(g_getenv("GDK_GL")) == "disable")
    g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, drop_gl_off_notice, nullptr);
  return gtk_init_check(nullptr, nullptr);
}

void report_gtk_failure() {
  const char* display = g_getenv("DISPLAY");
  const char* wayland = g_getenv("WAYLAND_DISPLAY");
  std::fprintf(stderr, "Failed to create native application window: %s\n",
               (display && *display) || (wayland && *wayland) ? "cannot open the display"
                                                              : "no display available (DISPLAY is not set)");
}

std::expected<void, std::string> prepare_web_view() {
  auto view = create_page_web_view();
  if (!view) return std::unexpected(view.error());
  g_prepared_view = *view;
  return {};
}

void report_web_view_failure(const std::string& cause) {
  std::fprintf(stderr, "Failed to initialize native system WebView: %s\n", cause.c_str());
}

void run_gtk_shell(const ShellConfig& config) {
  g_shell = new Shell();
  g_shell->config = config;
  g_shell->main_thread = std::this_thread::get_id();
  {
    const std::string& url = config.page_url;
    std::size_t scheme_end = url.find("://");
    std::size_t path = url.find('/', scheme_end == std::string::npos ? 0 : scheme_end + 3);
    g_shell->origin = path == std::string::npos ? url : url.substr(0, path);
  }

  if (!g_prepared_view) {
    if (auto prepared = prepare_web_view(); !prepared) {
      report_web_view_failure(prepared.error());
      std::fflush(stderr);
      _exit(1);
    }
  }
  g_shell->view = g_prepared_view;
  GtkWidget* view_widget = GTK_WIDGET(g_shell->view);
  g_signal_connect(view_widget, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view_widget, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view_widget, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  if (startup_trace_enabled())
    g_signal_connect(view_widget, "load-changed", G_CALLBACK(on_load_changed_traced), nullptr);
  // The page first: the web process fetches it while the window is built.
  webkit_web_view_load_uri(g_shell->view, config.page_url.c_str());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window) {
    std::fprintf(stderr, "Failed to create native application window: gtk_window_new failed\n");
    _exit(1);
  }
  g_shell->window = window;
  gtk_window_set_title(GTK_WINDOW(window), "Sorvel");
  gtk_window_set_default_size(GTK_WINDOW(window), 1320, 820);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), nullptr);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), nullptr);
  if (startup_trace_enabled()) g_signal_connect(window, "map-event", G_CALLBACK(on_map_traced), nullptr);

  GtkAccelGroup* accel = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(window), accel);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_box_pack_start(GTK_BOX(box), build_menu_bar(accel), FALSE, FALSE, 0);
  gtk_widget_set_size_request(view_widget, 900, 560);
  gtk_box_pack_start(GTK_BOX(box), view_widget, TRUE, TRUE, 0);

  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press_unhandled), nullptr);
  g_signal_connect(window, "key-release-event", G_CALLBACK(on_key_release), nullptr);

  g_unix_signal_add(SIGTERM, on_quit_signal, nullptr);
  g_unix_signal_add(SIGINT, on_quit_signal, nullptr);

  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view_widget);
  for (;;) {
    gtk_main();
    exit_process();
  }
}

}  // namespace sorvel
