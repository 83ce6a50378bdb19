/*
 * Checks that ScriptedFileDialogs hands back queued answers in push order and records each request
 * it shows, and that MemoryClipboard returns the last text written until it is cleared.
 */
#include <gtest/gtest.h>

#include "platform/clipboard.hpp"
#include "platform/dialogs.hpp"

namespace sorvel {
namespace {

TEST(ScriptedFileDialogs, AnswersInOrderThenCancels) {
  ScriptedFileDialogs dialogs;
  dialogs.push_answer(std::filesystem::path("/tmp/a.json"));
  dialogs.push_answer(std::nullopt);
  dialogs.push_answer(std::filesystem::path("/tmp/\xFF.env"));
  const FileDialogRequest open_json{FileDialogRequest::Kind::open_file, std::nullopt, {{"JSON Collection", {"json"}}}, std::nullopt};
  const FileDialogRequest save_env{FileDialogRequest::Kind::save_file, "dev.env", {}, std::nullopt};
  const std::pair<FileDialogRequest, std::optional<std::filesystem::path>> steps[] = {
      {open_json, std::filesystem::path("/tmp/a.json")},
      {save_env, std::nullopt},
      {open_json, std::filesystem::path("/tmp/\xFF.env")},
      {save_env, std::nullopt},  // queue empty: cancelled
  };
  // The third answer has a .env name but goes to an open request for JSON, so answers follow queue
  // order alone, not the request.
  for (const auto& [request, answer] : steps) EXPECT_EQ(dialogs.show(request), answer);
  // The fourth request, answered from an empty queue, is still recorded.
  EXPECT_EQ(dialogs.shown(), (std::vector<FileDialogRequest>{open_json, save_env, open_json, save_env}));
}

TEST(MemoryClipboard, HoldsTheLastTextUntilCleared) {
  MemoryClipboard clipboard;
  EXPECT_EQ(clipboard.read_text(), std::nullopt);
  // Writing "" must read back as empty text, not nullopt, which means nothing is held.
  const std::pair<std::string, std::string> writes[] = {{"hello", "hello"}, {"", ""}, {"a\nb", "a\nb"}};
  for (const auto& [text, read] : writes) {
    EXPECT_TRUE(clipboard.write_text(text));
    EXPECT_EQ(clipboard.read_text(), read);
  }
  // Clearing returns the clipboard to the nullopt state of a fresh one.
  clipboard.clear();
  EXPECT_EQ(clipboard.read_text(), std::nullopt);
}

}  // namespace
}  // namespace sorvel
