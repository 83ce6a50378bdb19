// The JSON texts of the history list, each entry written once. Every send
// rewrites history.json and answers with the whole list; with a hundred
// entries, writing them all twice per send cost more than the rest of it.
// Once in the list, an entry changes only when its counted texts are cut
// (newer entries took the history's share, history_entry.hpp), so its JSON
// texts stay right while those keep their length, and only new or cut
// entries are written.
//
//   texts.sync(data.history);                  // after any change, before any use
//   write_file(..., texts.file_text());        // == history_to_pretty_json(stored forms) + "\n"
//   reply.value_json_text(*texts.compact());   // == write_history(data.history) compactly
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/records.hpp"

namespace sorvel {

class HistoryTexts {
 public:
  // Makes the texts those of `entries`, in their order: an entry already
  // known (same id and timestamp, found after the one known before it) keeps
  // its texts unless the length of its counted texts changed, any other is
  // written. Cheap when nothing changed.
  void sync(const std::vector<HistoryEntry>& entries);

  // The history file's text: the pretty array of the entries in their stored
  // form (no blank rows), and a final line feed.
  const std::string& file_text() const { return file_text_; }
  // The compact array of the entries as they are in memory, shared so that a
  // reply can go on using it after the data lock is released.
  std::shared_ptr<const std::string> compact() const { return compact_; }

 private:
  struct Entry {
    Uuid id;
    LocalDateTime timestamp;
    std::uint64_t text_bytes;  // history_text_bytes of its request
    std::string pretty;   // one element of the file's array, indented as there
    std::string compact;
  };
  static Entry write_entry(const HistoryEntry& entry);
  void join();

  std::vector<Entry> entries_;
  std::string file_text_ = "[]\n";
  std::shared_ptr<const std::string> compact_ = std::make_shared<const std::string>("[]");
};

}  // namespace sorvel
