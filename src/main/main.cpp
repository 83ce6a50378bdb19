// Sorvel desktop entry: starts the backend (data, token, page, client,
// loopback server), then hands the main thread to the GTK window.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "main/gtk_services.hpp"
#include "main/gtk_shell.hpp"
#include "rpc/startup.hpp"

int main() {
  using namespace sorvel;
  StartupOptions options;
  options.services.dialogs = std::make_shared<GtkFileDialogs>();
  options.services.clipboard = std::make_shared<GtkClipboardService>();

  auto backend = start_backend(std::move(options));
  if (!backend) {
    std::fprintf(stderr, "%s\n", backend.error().c_str());
    return 1;
  }
  if (!init_gtk_or_report()) _exit(1);

  std::shared_ptr<AppState> state = backend->state;
  ShellConfig config;
  config.page_url = backend->page_url;
  config.before_exit = [state] {
    store_clipboard_for_exit();
    state->hold_data_lock_for_exit(std::chrono::seconds(5));
  };
  run_gtk_shell(config);
}
