// File dialogs and the clipboard on GTK. Both are called from worker or
// blocking-pool threads; each call runs on the GTK main loop
// (main_thread_calls.hpp) and waits for the answer. Asked for before the loop
// runs, a call waits for it; once the window is gone (the exit), it fails at
// once: no dialog (none), no clipboard text, no write.
#pragma once

#include <mutex>

#include "platform/clipboard.hpp"
#include "platform/dialogs.hpp"

namespace sorvel {

class GtkFileDialogs final : public FileDialogs {
 public:
  // Modal to the shell's window; one dialog at a time, later requests wait.
  std::optional<std::filesystem::path> show(const FileDialogRequest& request) override;

 private:
  std::mutex serial_;
};

class GtkClipboardService final : public Clipboard {
 public:
  std::optional<std::string> read_text() override;
  bool write_text(std::string_view text) override;
};

// Hands the clipboard's content to the clipboard manager so that it outlives
// the process. Main thread only.
void store_clipboard_for_exit();

}  // namespace sorvel
