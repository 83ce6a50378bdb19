/*
 * Implements the file dialogs and the clipboard with GTK 3 calls, each run through
 * run_on_main_thread so that the GTK work happens on the main loop while the calling thread waits
 * for the captured result. show serialises dialogs with a mutex and builds a native chooser whose
 * filters match extensions in any case. read_text and write_text use the CLIPBOARD selection, and
 * store_clipboard_for_exit calls GTK directly.
 */
#include "main/gtk_services.hpp"

#include <gtk/gtk.h>

#include <string>

#include "main/gtk_shell.hpp"
#include "main/main_thread_calls.hpp"

namespace sorvel {
namespace {

// Case-insensitive glob for one extension: "json" -> "*.[jJ][sS][oO][nN]".
std::string any_case_pattern(const std::string& ext) {
  std::string pattern = "*.";
  for (char c : ext) {
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += g_ascii_tolower(c);
      pattern += g_ascii_toupper(c);
      pattern += ']';
    } else {
      // Non-letters go in unchanged: "mp3" gives "*.[mM][pP]3".
      pattern += c;
    }
  }
  return pattern;
}

std::optional<std::filesystem::path> show_on_main_thread(const FileDialogRequest& request) {
  const bool save = request.kind == FileDialogRequest::Kind::save_file;
  // The dialog's parent is shell_window(), which is null when no shell exists.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      request.title ? request.title->c_str() : nullptr, shell_window(),
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (request.suggested_name) gtk_file_chooser_set_current_name(chooser, request.suggested_name->c_str());
  }
  for (const FileFilter& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& ext : f.extensions) gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes ownership
  }
  std::optional<std::filesystem::path> chosen;
  // The run blocks until the user answers; any response other than accept, cancel included, gives
  // none.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(chooser)) {
      chosen = std::filesystem::path(name);
      g_free(name);
    }
  }
  // Released on every path; the filters go with it, as the chooser took ownership of them.
  g_object_unref(dialog);
  return chosen;
}

}  // namespace

// Once the window is gone no dialog can be shown: the answer is none, as for a
// failed dialog.
std::optional<std::filesystem::path> GtkFileDialogs::show(const FileDialogRequest& request) {
  // Held across the whole main-thread wait, so a second caller blocks until the first dialog is
  // answered.
  std::lock_guard serial(serial_);
  std::optional<std::filesystem::path> chosen;
  // False means the call never ran, so chosen was never set and the answer is none.
  if (!run_on_main_thread([&] { chosen = show_on_main_thread(request); })) return std::nullopt;
  return chosen;
}

std::optional<std::string> GtkClipboardService::read_text() {
  std::optional<std::string> out;
  // The result of run_on_main_thread is not needed here: if the call never runs, out stays empty,
  // the same answer as a clipboard without text.
  run_on_main_thread([&] {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return;
    // A null return means no text; a returned string is copied and then freed with g_free.
    if (gchar* text = gtk_clipboard_wait_for_text(clipboard)) {
      out = std::string(text);
      g_free(text);
    }
  });
  return out;
}

bool GtkClipboardService::write_text(std::string_view text) {
  std::string copy(text);
  bool written = false;
  run_on_main_thread([&] {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return;
    // The length is passed explicitly, so the copy's bytes are taken as they are, without relying
    // on a terminating NUL.
    gtk_clipboard_set_text(clipboard, copy.data(), static_cast<gint>(copy.size()));
    written = true;
  });
  // False when the call never ran on the main loop or no clipboard was found.
  return written;
}

void store_clipboard_for_exit() {
  if (GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)) gtk_clipboard_store(clipboard);
}

}  // namespace sorvel
