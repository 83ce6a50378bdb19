#include "model/history_texts.hpp"

#include "model/blank_rows.hpp"
#include "model/history_entry.hpp"
#include "model/json_write.hpp"

namespace sorvel {

HistoryTexts::Entry HistoryTexts::write_entry(const HistoryEntry& entry) {
  Entry out{entry.id, entry.timestamp, history_text_bytes(entry.request), {}, {}};
  // The entry as the file's array holds it: written as the only element of
  // an array, then taken out of "[\n  " ... "\n]".
  std::vector<HistoryEntry> stored;
  stored.push_back(HistoryEntry{entry.id, entry.timestamp, request_without_blank_rows(entry.request), entry.status,
                                entry.duration_ms, entry.size_bytes, entry.cut_body_bytes});
  const std::string array = history_to_pretty_json(stored);
  out.pretty = array.substr(4, array.size() - 6);
  CompactJsonWriter w(out.compact);
  write_history_entry(entry, w);
  return out;
}

void HistoryTexts::sync(const std::vector<HistoryEntry>& entries) {
  bool same = entries.size() == entries_.size();
  for (std::size_t i = 0; same && i < entries.size(); ++i)
    same = entries[i].id == entries_[i].id && entries[i].timestamp == entries_[i].timestamp &&
           history_text_bytes(entries[i].request) == entries_[i].text_bytes;
  if (same) return;

  std::vector<Entry> next;
  next.reserve(entries.size());
  std::size_t from = 0;  // known texts before this place belong to entries gone or passed
  for (const HistoryEntry& entry : entries) {
    std::size_t at = from;
    while (at < entries_.size() && !(entries_[at].id == entry.id && entries_[at].timestamp == entry.timestamp)) ++at;
    if (at < entries_.size()) {
      // Its texts cut since it was written: written again.
      const bool cut = entries_[at].text_bytes != history_text_bytes(entry.request);
      next.push_back(cut ? write_entry(entry) : std::move(entries_[at]));
      from = at + 1;
    } else {
      next.push_back(write_entry(entry));
    }
  }
  entries_ = std::move(next);
  join();
}

void HistoryTexts::join() {
  std::size_t pretty_size = 4;
  std::size_t compact_size = 2;
  for (const Entry& e : entries_) {
    pretty_size += e.pretty.size() + 4;
    compact_size += e.compact.size() + 1;
  }
  // As the pretty writer lays out an array: "[]" when empty, else each
  // element on a line of its own indented by two spaces.
  std::string file;
  file.reserve(pretty_size);
  file += '[';
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    file += i ? ",\n  " : "\n  ";
    file += entries_[i].pretty;
  }
  file += entries_.empty() ? "]\n" : "\n]\n";
  file_text_ = std::move(file);

  std::string compact;
  compact.reserve(compact_size);
  compact += '[';
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (i) compact += ',';
    compact += entries_[i].compact;
  }
  compact += ']';
  compact_ = std::make_shared<const std::string>(std::move(compact));
}

}  // namespace sorvel
