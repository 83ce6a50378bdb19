/*
 * Keeps one record per file kind and id for every write that failed, in the order each first
 * failed; `failed` adds or replaces a record in place and `written` erases it. A collection's
 * `after` names another collection record, and `waited_by` turns it into a live wait only while
 * that record is still in the set and has no file to remove. `summary` turns the set into what the
 * page is told, splitting each reason into its system cause and naming the collection a record
 * waits for.
 */
#include "storage/unwritten_set.hpp"

#include <algorithm>
#include <utility>

namespace sorvel {

namespace {

// History and workspace records carry no id, so nullopt compares equal to nullopt and each of
// those kinds has a single key.
auto same_record(RecordFile file, std::optional<Uuid> id) {
  return [file, id](const UnwrittenRecord& r) { return r.file == file && r.id == id; };
}

}  // namespace

const UnwrittenRecord* UnwrittenSet::find(RecordFile file, const std::optional<Uuid>& id) const {
  auto found = std::find_if(records_.begin(), records_.end(), same_record(file, id));
  return found == records_.end() ? nullptr : &*found;
}

const UnwrittenRecord* UnwrittenSet::waited_by(const Uuid& id) const {
  const UnwrittenRecord* self = find(RecordFile::collection, id);
  // No wait when this collection is not in the set or names none.
  if (!self || !self->after) return nullptr;
  const UnwrittenRecord* waited = find(RecordFile::collection, self->after);
  // An awaited record with a removed_stem is a deleted collection, and one no longer in the set is
  // written; either way the wait is over.
  return waited && !waited->removed_stem ? waited : nullptr;
}

void UnwrittenSet::stop_waiting(const Uuid& id) {
  auto same = std::find_if(records_.begin(), records_.end(), same_record(RecordFile::collection, id));
  if (same != records_.end()) same->after.reset();
}

void UnwrittenSet::failed(UnwrittenRecord record) {
  // In place when it failed before, so that a retry that fails again does not
  // change which reason is shown.
  auto same = std::find_if(records_.begin(), records_.end(), same_record(record.file, record.id));
  if (same != records_.end()) {
    // The old wait is kept while the awaited record is in the set at all, even one being removed,
    // so `waited_by` may still drop it later.
    if (!record.after && same->after && find(RecordFile::collection, same->after)) record.after = same->after;
    // A retry for a record no longer held comes with an empty name, so the name recorded at the
    // first failure stays.
    if (record.name.empty()) record.name = std::move(same->name);
    *same = std::move(record);
  } else {
    records_.push_back(std::move(record));
  }
}

void UnwrittenSet::written(RecordFile file, const std::optional<Uuid>& id) {
  std::erase_if(records_, same_record(file, id));
}

UnwrittenSummary UnwrittenSet::summary() const {
  UnwrittenSummary summary;
  if (records_.empty()) return summary;
  summary.count = records_.size();
  // The last element is the newest record to join, because a replacement keeps its old place.
  summary.reason = records_.back().reason;
  for (const UnwrittenRecord& record : records_) {
    UnwrittenItem item;
    item.file = record.file;
    // History and workspace items keep no name.
    if (record.file == RecordFile::collection || record.file == RecordFile::environment) item.name = record.name;
    item.reason = record.reason;
    item.cause = failure_cause(record.reason);
    if (record.file == RecordFile::collection && record.id) {
      if (const UnwrittenRecord* waited = waited_by(*record.id)) item.waits_for = waited->name;
    }
    summary.items.push_back(std::move(item));
  }
  return summary;
}

// Workspace, and any value outside the enum, falls through to the final return.
std::string_view record_kind_name(RecordFile file) {
  switch (file) {
    case RecordFile::collection:
      return "collection";
    case RecordFile::environment:
      return "environment";
    case RecordFile::history:
      return "history";
    case RecordFile::workspace:
      break;
  }
  return "workspace";
}

std::string failure_cause(const std::string& reason) {
  // The texts end in ": <what the system said> (os error N)"; a path before
  // it may hold ": " itself, the system's words do not.
  static constexpr std::string_view kCodeStart = " (os error ";
  // Example: "Could not write /a: b/c.json: No space left on device (os error 28)" ends in ')' and
  // holds " (os error ".
  if (reason.empty() || reason.back() != ')' || reason.rfind(kCodeStart) == std::string::npos) return reason;
  // The last ": " before the code is searched, so the colon inside the path is skipped and "No
  // space left on device (os error 28)" is returned.
  const std::size_t colon = reason.rfind(": ", reason.rfind(kCodeStart));
  return colon == std::string::npos ? reason : reason.substr(colon + 2);
}

}  // namespace sorvel
