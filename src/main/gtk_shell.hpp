// The native shell on Linux: one GTK window with a menu bar and a WebKit view
// showing the page that the loopback server serves.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "server/exit_writes.hpp"

typedef struct _GtkWindow GtkWindow;

namespace sorvel {

struct ShellConfig {
  std::string page_url;  // "http://127.0.0.1:PORT/"
  // Runs on the main thread once the page has saved, before the process ends
  // (window closed, Quit, Close Window, SIGTERM or SIGINT, which ask no one):
  // stores the clipboard, makes the last try at the records not written. The
  // status to exit with; none when the user chose to keep Sorvel open.
  std::function<std::optional<int>(ExitAsk)> before_exit;
};

// Sets the locale from the environment, numbers apart, as GTK would in init_gtk, which then
// leaves it alone. Call before any other thread starts: setlocale is not safe
// alongside threads that use the locale.
void init_locale_for_gtk();

// Initialises GTK without reading the command line; false when no display
// can be opened.
bool init_gtk();

// Prints "Failed to create native application window: …" for a failed
// init_gtk.
void report_gtk_failure();

// Creates the web view, so that WebKit starts its processes while the backend
// is still starting. Main thread, after init_gtk. The error is the cause.
std::expected<void, std::string> prepare_web_view();

// Prints "Failed to initialize native system WebView: <cause>".
void report_web_view_failure(const std::string& cause);

// Loads the page into the prepared view, builds the window and menu bar
// around it, shows them and runs the GTK main loop. Never returns: the
// process ends through the exit path, with the status before_exit gives.
[[noreturn]] void run_gtk_shell(const ShellConfig& config);

// The shell's window (for modal dialogs); null before run_gtk_shell.
GtkWindow* shell_window();

// For an exit that starts on another thread (the updater's restart): asks the
// page to write what it has not saved yet and waits for it, at most `limit`.
// A window close from then on leaves the exit to the caller; where a close is
// already saving, this waits for that save too (the close's exit then ends
// the process, unless the user keeps Sorvel open). Never call it on the main
// thread.
void save_page_before_exit(std::chrono::milliseconds limit);

// For PlatformServices::confirm_quit_unwritten, on any thread: asks in the
// window whether to quit although `left` is not written; true to quit. A
// "keep open" ends the exit under way: a later one may ask again.
bool confirm_quit_unwritten(const UnwrittenSummary& left);

}  // namespace sorvel
