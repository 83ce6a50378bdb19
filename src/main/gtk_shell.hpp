// The native shell on Linux: one GTK window with a menu bar and a WebKit view
// showing the page that the loopback server serves.
#pragma once

#include <functional>
#include <string>

typedef struct _GtkWindow GtkWindow;

namespace sorvel {

struct ShellConfig {
  std::string page_url;  // "http://127.0.0.1:PORT/"
  // Runs on the main thread right before the process ends with code 0
  // (window closed, Quit, Close Window): stores the clipboard, waits briefly
  // for a data-file write in progress.
  std::function<void()> before_exit;
};

// Initialises GTK without reading the command line. On failure prints
// "Failed to create native application window: …" and returns false.
bool init_gtk_or_report();

// Builds the window, menu bar and web view and runs the GTK main loop.
// Never returns: the process ends with exit code 0 through the exit path,
// or with a failure status when the web view cannot be created.
[[noreturn]] void run_gtk_shell(const ShellConfig& config);

// The shell's window (for modal dialogs); null before run_gtk_shell.
GtkWindow* shell_window();

}  // namespace sorvel
