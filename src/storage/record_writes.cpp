#include "storage/record_writes.hpp"

#include <utility>
#include <vector>

namespace sorvel {

namespace {

WriteResult noted(UnwrittenSet& unwritten, RecordFile file, const std::optional<Uuid>& id, WriteResult result,
                  std::optional<std::string> removed_stem = std::nullopt) {
  if (result) {
    unwritten.written(file, id);
  } else {
    unwritten.failed(UnwrittenRecord{file, id, std::move(removed_stem), result.error(), std::nullopt});
  }
  return result;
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
  return noted(unwritten, RecordFile::collection, collection.id, save_collection(paths.collections_at(), collection));
}

WriteResult store_environment(const DataPaths& paths, UnwrittenSet& unwritten, Environment& environment) {
  return noted(unwritten, RecordFile::environment, environment.id,
               save_environment(paths.environments_at(), environment));
}

WriteResult remove_collection_file(const DataPaths& paths, UnwrittenSet& unwritten, const Collection& collection) {
  return noted(unwritten, RecordFile::collection, collection.id,
               delete_collection_file(paths.collections_at(), collection), stem_of(collection));
}

WriteResult remove_environment_file(const DataPaths& paths, UnwrittenSet& unwritten, const Environment& environment) {
  return noted(unwritten, RecordFile::environment, environment.id,
               delete_environment_file(paths.environments_at(), environment), stem_of(environment));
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

void wait_for_collection(UnwrittenSet& unwritten, const Uuid& id, const Uuid& first) {
  // Said with the first one's reason: that is what keeps both.
  const UnwrittenRecord* waited = unwritten.find(RecordFile::collection, first);
  unwritten.failed(
      UnwrittenRecord{RecordFile::collection, id, std::nullopt, waited ? waited->reason : std::string(), first});
}

namespace {

// One pass over the set; whether it wrote any record.
bool write_unwritten_once(const DataPaths& paths, AppData& data) {
  const std::size_t before = data.unwritten.size();
  // A copy: each write below changes the set.
  const std::vector<UnwrittenRecord> records = data.unwritten.records();
  for (const UnwrittenRecord& record : records) {
    if (record.after && data.unwritten.find(RecordFile::collection, record.after)) continue;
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
