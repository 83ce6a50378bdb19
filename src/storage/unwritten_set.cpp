#include "storage/unwritten_set.hpp"

#include <algorithm>
#include <utility>

namespace sorvel {

namespace {

auto same_record(RecordFile file, std::optional<Uuid> id) {
  return [file, id](const UnwrittenRecord& r) { return r.file == file && r.id == id; };
}

}  // namespace

const UnwrittenRecord* UnwrittenSet::find(RecordFile file, const std::optional<Uuid>& id) const {
  auto found = std::find_if(records_.begin(), records_.end(), same_record(file, id));
  return found == records_.end() ? nullptr : &*found;
}

void UnwrittenSet::failed(UnwrittenRecord record) {
  // In place when it failed before, so that a retry that fails again does not
  // change which reason is shown.
  auto same = std::find_if(records_.begin(), records_.end(), same_record(record.file, record.id));
  if (same != records_.end()) {
    *same = std::move(record);
  } else {
    records_.push_back(std::move(record));
  }
}

void UnwrittenSet::written(RecordFile file, const std::optional<Uuid>& id) {
  std::erase_if(records_, same_record(file, id));
}

UnwrittenSummary UnwrittenSet::summary() const {
  if (records_.empty()) return {};
  return {records_.size(), records_.back().reason};
}

}  // namespace sorvel
