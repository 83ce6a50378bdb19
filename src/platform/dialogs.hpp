// Native file dialogs as the backend sees them: a description of one dialog in,
// the chosen path (or none when the user cancelled) out. The GTK service lives
// with the desktop shell; the scripted one here serves the test backend.
#pragma once

#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sorvel {

struct FileFilter {
  std::string name;                     // shown to the user
  std::vector<std::string> extensions;  // without the dot

  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

struct FileDialogRequest {
  enum class Kind { open_file, save_file };
  Kind kind = Kind::open_file;
  std::optional<std::string> suggested_name;  // save dialogs only
  std::vector<FileFilter> filters;
  std::optional<std::string> title;  // save dialogs: what is being saved

  friend bool operator==(const FileDialogRequest&, const FileDialogRequest&) = default;
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // Blocks until the user closes the dialog; call it on the blocking pool, never
  // on a runtime worker. nullopt when cancelled or when no dialog could be shown.
  virtual std::optional<std::filesystem::path> show(const FileDialogRequest& request) = 0;
};

// Answers dialogs from a queue filled in advance; an empty queue cancels.
// Every request shown is kept so that tests can check what was asked.
class ScriptedFileDialogs final : public FileDialogs {
 public:
  std::optional<std::filesystem::path> show(const FileDialogRequest& request) override;

  void push_answer(std::optional<std::filesystem::path> answer);
  std::vector<FileDialogRequest> shown() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::optional<std::filesystem::path>> answers_;
  std::vector<FileDialogRequest> shown_;
};

}  // namespace sorvel
