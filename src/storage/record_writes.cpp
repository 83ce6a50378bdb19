#include "storage/record_writes.hpp"

#include <utility>
#include <vector>

namespace sorvel {

namespace {

WriteResult noted(UnwrittenSet& unwritten, RecordFile file, const std::optional<Uuid>& id, WriteResult result,
                  std::optional<std::string> removed_stem = std::nullopt, std::string name = {}) {
  if (result) {
    unwritten.written(file, id);
  } else {
    unwritten.failed(
        UnwrittenRecord{file, id, std::move(removed_stem), result.error(), std::nullopt, std::move(name)});
  }
  return result;
}

// A collection that waits for another is not written, by any path, until that
// one is: the items a move took from it are on disk only in its own file.
// Kept as not written, with the reason of the one it waits for.
std::optional<WriteResult> still_waiting(UnwrittenSet& unwritten, const Collection& collection,
                                         std::optional<std::string> removed_stem = std::nullopt) {
  const UnwrittenRecord* waited = unwritten.waited_by(collection.id);
  if (!waited) return std::nullopt;
  std::string reason = waited->reason;
  const Uuid first = *waited->id;
  unwritten.failed(
      UnwrittenRecord{RecordFile::collection, collection.id, std::move(removed_stem), reason, first, collection.name});
  return WriteResult(std::unexpected(std::move(reason)));
}

template <class Record>
std::string stem_of(const Record& record) {
  return record.file_stem ? *record.file_stem : make_file_id(record.name, record.id);
}

// A stand-in for a record already gone from memory: enough to name its file.
template <class Record>
Record gone_record(const Uuid& id, const std::string& stem) {
  Record record;
  record.id = id;
  record.file_stem = stem;
  return record;
}

}  // namespace

WriteResult store_collection(const DataPaths& paths, UnwrittenSet& unwritten, Collection& collection) {
  if (auto waiting = still_waiting(unwritten, collection)) return *waiting;
  return noted(unwritten, RecordFile::collection, collection.id, save_collection(paths.collections_at(), collection),
               std::nullopt, collection.name);
}

WriteResult store_environment(const DataPaths& paths, UnwrittenSet& unwritten, Environment& environment) {
  return noted(unwritten, RecordFile::environment, environment.id,
               save_environment(paths.environments_at(), environment), std::nullopt, environment.name);
}

WriteResult remove_collection_file(const DataPaths& paths, UnwrittenSet& unwritten, const Collection& collection) {
  // Its file may hold items moved out of it that are on disk nowhere else yet.
  if (auto waiting = still_waiting(unwritten, collection, stem_of(collection))) return *waiting;
  return noted(unwritten, RecordFile::collection, collection.id,
               delete_collection_file(paths.collections_at(), collection), stem_of(collection), collection.name);
}

WriteResult remove_environment_file(const DataPaths& paths, UnwrittenSet& unwritten, const Environment& environment) {
  return noted(unwritten, RecordFile::environment, environment.id,
               delete_environment_file(paths.environments_at(), environment), stem_of(environment),
               environment.name);
}

WriteResult store_history(const DataPaths& paths, AppData& data) {
  return noted(data.unwritten, RecordFile::history, std::nullopt, save_history(paths.history_at(), data.history));
}

WriteResult store_history_texts(const DataPaths& paths, AppData& data, FolderFlush folder, ReplacedFile* replaced) {
  return noted(data.unwritten, RecordFile::history, std::nullopt,
               save_history_texts(paths.history_at(), data.history_texts, folder, replaced));
}

WriteResult store_workspace(const DataPaths& paths, UnwrittenSet& unwritten, const WorkspacePrefs& prefs) {
  return noted(unwritten, RecordFile::workspace, std::nullopt, save_workspace(paths, prefs));
}

void wait_for_collection(UnwrittenSet& unwritten, const Collection& collection, const Uuid& first) {
  // Said with the first one's reason: that is what keeps both.
  const UnwrittenRecord* waited = unwritten.find(RecordFile::collection, first);
  unwritten.failed(UnwrittenRecord{RecordFile::collection, collection.id, std::nullopt,
                                   waited ? waited->reason : std::string(), first, collection.name});
}

namespace {

// Collections that wait for one another in a ring (items moved both ways
// between two files that could not be written) would never be written: one
// of each ring stops waiting. A write then leaves an item on disk twice or,
// between two writes that follow at once, in the other file alone.
void end_waiting_rings(UnwrittenSet& unwritten) {
  for (const UnwrittenRecord& record : unwritten.records()) {
    if (record.file != RecordFile::collection || !record.id) continue;
    const UnwrittenRecord* next = unwritten.waited_by(*record.id);
    for (std::size_t steps = 0; next && next->id != record.id && steps < unwritten.size(); ++steps)
      next = unwritten.waited_by(*next->id);
    if (next && next->id == record.id) unwritten.stop_waiting(*record.id);
  }
}

// One pass over the set; whether it wrote any record.
bool write_unwritten_once(const DataPaths& paths, AppData& data) {
  end_waiting_rings(data.unwritten);
  const std::size_t before = data.unwritten.size();
  // A copy: each write below changes the set.
  const std::vector<UnwrittenRecord> records = data.unwritten.records();
  for (const UnwrittenRecord& record : records) {
    if (record.file == RecordFile::collection && data.unwritten.waited_by(*record.id)) continue;
    switch (record.file) {
      case RecordFile::collection:
        if (Collection* held = find_by_id(data.collections, *record.id)) {
          store_collection(paths, data.unwritten, *held);
        } else if (record.removed_stem) {
          remove_collection_file(paths, data.unwritten, gone_record<Collection>(*record.id, *record.removed_stem));
        } else {
          data.unwritten.written(record.file, record.id);  // never written, now gone
        }
        break;
      case RecordFile::environment:
        if (Environment* held = find_by_id(data.environments, *record.id)) {
          store_environment(paths, data.unwritten, *held);
        } else if (record.removed_stem) {
          remove_environment_file(paths, data.unwritten, gone_record<Environment>(*record.id, *record.removed_stem));
        } else {
          data.unwritten.written(record.file, record.id);
        }
        break;
      case RecordFile::history:
        // From the texts a send keeps: each entry is written once, not at every try.
        data.history_texts.sync(data.history);
        store_history_texts(paths, data);
        break;
      case RecordFile::workspace:
        store_workspace(paths, data.unwritten, data.prefs);
        break;
    }
  }
  return data.unwritten.size() < before;
}

}  // namespace

void write_unwritten(const DataPaths& paths, AppData& data) {
  // Again while a pass writes something: a record that waited for one written
  // later in the pass is written in the next.
  while (!data.unwritten.empty() && write_unwritten_once(paths, data)) {
  }
}

}  // namespace sorvel
