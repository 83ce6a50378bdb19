/*
 * Answers file dialogs from a queue of scripted answers and logs every request shown; all three
 * methods share one mutex, and show takes answers oldest first.
 */
#include "platform/dialogs.hpp"

namespace sorvel {

std::optional<std::filesystem::path> ScriptedFileDialogs::show(const FileDialogRequest& request) {
  std::lock_guard lock(mutex_);
  shown_.push_back(request);
  // With nothing queued it returns nullopt, but the request is still logged.
  if (answers_.empty()) return std::nullopt;
  std::optional<std::filesystem::path> answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

void ScriptedFileDialogs::push_answer(std::optional<std::filesystem::path> answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(answer));
}

std::vector<FileDialogRequest> ScriptedFileDialogs::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

}  // namespace sorvel
