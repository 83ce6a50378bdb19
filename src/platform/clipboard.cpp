/*
 * Keeps the clipboard text in memory behind one mutex, so each call reads, replaces or clears it
 * whole across threads.
 */
#include "platform/clipboard.hpp"

namespace sorvel {

std::optional<std::string> MemoryClipboard::read_text() {
  std::lock_guard lock(mutex_);
  return text_;
}

bool MemoryClipboard::write_text(std::string_view text) {
  std::lock_guard lock(mutex_);
  text_ = std::string(text);
  return true;
}

void MemoryClipboard::clear() {
  std::lock_guard lock(mutex_);
  text_.reset();
}

}  // namespace sorvel
