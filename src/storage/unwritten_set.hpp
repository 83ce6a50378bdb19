// The records held in memory whose files could not be written, each with the
// reason, until a later write of the record succeeds. Guarded by the data lock
// (it lives in AppData); storage/record_writes.hpp keeps it and writes what it
// names again.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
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
};

// What the page is told: how many records are not written, and why (the
// reason of the last one to join the set).
struct UnwrittenSummary {
  std::size_t count = 0;
  std::string reason;
};

class UnwrittenSet {
 public:
  // Keeps the record, or updates the one of the same file and id.
  void failed(UnwrittenRecord record);
  // The record's file is written (or removed): it leaves the set.
  void written(RecordFile file, const std::optional<Uuid>& id);

  // The record of that file and id, or nullptr when it is written.
  const UnwrittenRecord* find(RecordFile file, const std::optional<Uuid>& id) const;

  bool empty() const { return records_.empty(); }
  std::size_t size() const { return records_.size(); }
  const std::vector<UnwrittenRecord>& records() const { return records_; }
  UnwrittenSummary summary() const;

 private:
  std::vector<UnwrittenRecord> records_;  // oldest failure first
};

}  // namespace sorvel
