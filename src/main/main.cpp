// Sorvel desktop entry: starts the backend (data, token, page, client,
// loopback server) on a thread of its own while GTK and WebKit's processes
// start here, then loads the page and hands the main thread to the window.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <expected>
#include <future>
#include <memory>

#include "main/gtk_services.hpp"
#include "main/gtk_shell.hpp"
#include "main/startup_failure_dialog.hpp"
#include "main/startup_trace.hpp"
#include "platform/replaced_process.hpp"
#include "routes/routes.hpp"
#include "server/startup.hpp"

int main() {
  using namespace sorvel;
  // Read while this is the only thread: GTK reads the environment beside the backend's start.
  (void)take_replaced_process();
  trace_startup("main");
  init_locale_for_gtk();
  StartupOptions options;
  options.services.dialogs = std::make_shared<GtkFileDialogs>();
  options.services.clipboard = std::make_shared<GtkClipboardService>();
  options.services.save_page_before_exit = save_page_before_exit;
  options.services.confirm_quit_unwritten = confirm_quit_unwritten;
  options.server.router = startup_trace_enabled() ? traced_find_route : find_route;

  std::future<std::expected<Backend, StartupFailure>> starting =
      std::async(std::launch::async, [options = std::move(options)]() mutable {
        auto backend = start_backend(std::move(options));
        trace_startup("backend-ready");
        return backend;
      });

  const bool have_display = init_gtk();
  std::expected<void, std::string> view = std::unexpected(std::string());
  if (have_display) view = prepare_web_view();
  trace_startup("view-ready");

  // The window is shown only once the server listens, so the page's first
  // request always finds it. Failures are reported once the backend is done
  // (no data file is cut by the exit), the backend's first; none shows a
  // window. What the user must see to (a data folder owned by a running
  // Sorvel, ...) is also said in a dialog: started from a menu, the app has
  // no terminal to say it on.
  auto backend = starting.get();
  if (!backend) {
    std::fprintf(stderr, "%s\n", backend.error().message.c_str());
    std::fflush(stderr);
    if (backend.error().for_the_user && have_display) show_startup_failure_dialog(backend.error().message);
    _exit(1);
  }
  if (!have_display || !view) {
    if (!have_display)
      report_gtk_failure();
    else
      report_web_view_failure(view.error());
    std::fflush(stderr);
    _exit(1);
  }

  std::shared_ptr<AppState> state = backend->state;
  ShellConfig config;
  config.page_url = backend->page_url;
  config.before_exit = [state](ExitAsk ask) {
    store_clipboard_for_exit();
    return finish_writes_for_exit(*state, kExitDataLockLimit, ask);
  };
  run_gtk_shell(config);
}
