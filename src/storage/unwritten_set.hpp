// The records held in memory whose files could not be written, each with the
// reason, until a later write of the record succeeds. Guarded by the data lock
// (it lives in AppData); storage/record_writes.hpp keeps it and writes what it
// names again.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/uuid.hpp"

namespace sorvel {

enum class RecordFile { collection, environment, history, workspace };

struct UnwrittenRecord {
  RecordFile file = RecordFile::workspace;
  std::optional<Uuid> id;  // a collection's or environment's
  // The stem of a file still to be removed, for a record no longer held:
  // until it goes, the next start-up would load the record again.
  std::optional<std::string> removed_stem;
  std::string reason;
  // A collection to be written only once this one is (a move writes its
  // target before its source).
  std::optional<Uuid> after;
  // The collection's or environment's name when it failed, to tell the user
  // what is held (a deleted one is no longer in memory to ask).
  std::string name;
};

// One record not written, as the user is told of it.
struct UnwrittenItem {
  RecordFile file = RecordFile::workspace;
  std::optional<std::string> name;  // a collection's or environment's
  std::string reason;               // the failure's whole text
  std::string cause;                // what the system said, without the file's path
  std::optional<std::string> waits_for;  // the collection that must be written first
};

// What the page is told: how many records are not written, and why (the
// reason of the last one to join the set), and each of them.
struct UnwrittenSummary {
  std::size_t count = 0;
  std::string reason;
  std::vector<UnwrittenItem> items;
};

class UnwrittenSet {
 public:
  // Keeps the record, or updates the one of the same file and id. An update
  // that names no wait keeps the one the record had while that collection is
  // still not written: only a write of the record ends its wait.
  void failed(UnwrittenRecord record);
  // The record's file is written (or removed): it leaves the set.
  void written(RecordFile file, const std::optional<Uuid>& id);

  // The record of that file and id, or nullptr when it is written.
  const UnwrittenRecord* find(RecordFile file, const std::optional<Uuid>& id) const;

  // The record collection `id` must wait for before its file is written, or
  // nullptr when it may be written now: the one its wait names, while that
  // one is held and not written (a deleted one took the moved items with it).
  const UnwrittenRecord* waited_by(const Uuid& id) const;
  // Ends the wait of collection `id`: it may be written before the one it
  // waited for.
  void stop_waiting(const Uuid& id);

  bool empty() const { return records_.empty(); }
  std::size_t size() const { return records_.size(); }
  const std::vector<UnwrittenRecord>& records() const { return records_; }
  UnwrittenSummary summary() const;

 private:
  std::vector<UnwrittenRecord> records_;  // oldest failure first
};

// "collection", "environment", "history" or "workspace" (the open tabs).
std::string_view record_kind_name(RecordFile file);

// What the system said of a failure ("No space left on device (os error
// 28)"), without the path or the words before it; the whole text when it
// has no such ending.
std::string failure_cause(const std::string& reason);

}  // namespace sorvel
