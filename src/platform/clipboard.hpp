// The plain-text clipboard as the backend sees it. The GTK service lives with
// the desktop shell; the in-memory one here serves the test backend.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace sorvel {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // nullopt when the clipboard cannot be reached or holds no plain text.
  virtual std::optional<std::string> read_text() = 0;
  // Replaces the content with one plain text; false when that failed.
  virtual bool write_text(std::string_view text) = 0;
};

class MemoryClipboard final : public Clipboard {
 public:
  std::optional<std::string> read_text() override;
  bool write_text(std::string_view text) override;
  // Leaves the clipboard without plain text (as when it holds only an image).
  void clear();

 private:
  std::mutex mutex_;
  std::optional<std::string> text_;
};

}  // namespace sorvel
