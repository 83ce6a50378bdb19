// Writes of the records the backend holds, kept track of: a write that fails
// puts its record in the AppData's UnwrittenSet with the reason, one that
// succeeds takes it out, and write_unwritten writes again, from what memory
// holds now, every record still in the set. Every route and start-up step
// that writes a held record goes through these, so that nothing kept in
// memory is left unwritten without the backend knowing.
//
// A write whose record is not kept in memory when it fails (an import that is
// refused) uses file_store.hpp directly.
#pragma once

#include <expected>
#include <string>

#include "model/history_texts.hpp"
#include "model/records.hpp"
#include "storage/data_paths.hpp"
#include "storage/file_io.hpp"
#include "storage/file_store.hpp"
#include "storage/loader.hpp"
#include "storage/unwritten_set.hpp"

namespace sorvel {

using WriteResult = std::expected<void, std::string>;

// As save_collection / save_environment; the record may be held in memory
// only after the call (under the same lock). A collection that waits for
// another (wait_for_collection) is not written, nor its file removed, until
// that one is: it is kept as not written with that one's reason.
WriteResult store_collection(const DataPaths& paths, UnwrittenSet& unwritten, Collection& collection);
WriteResult store_environment(const DataPaths& paths, UnwrittenSet& unwritten, Environment& environment);

// As delete_*_file, for a record just taken out of memory.
WriteResult remove_collection_file(const DataPaths& paths, UnwrittenSet& unwritten, const Collection& collection);
WriteResult remove_environment_file(const DataPaths& paths, UnwrittenSet& unwritten, const Environment& environment);

// history.json from data.history; the texts form as save_history_texts.
WriteResult store_history(const DataPaths& paths, AppData& data);
WriteResult store_history_texts(const DataPaths& paths, AppData& data, FolderFlush folder = FolderFlush::now,
                                ReplacedFile* replaced = nullptr);

WriteResult store_workspace(const DataPaths& paths, UnwrittenSet& unwritten, const WorkspacePrefs& prefs);

// Keeps `collection` as not written until collection `first` is: its write
// must not come before that one's, by any path.
void wait_for_collection(UnwrittenSet& unwritten, const Collection& collection, const Uuid& first);

// Writes every record of data.unwritten again from what data holds now (a
// record no longer held has its file removed); those written leave the set,
// the others keep it with the new reason. Under the data lock.
void write_unwritten(const DataPaths& paths, AppData& data);

}  // namespace sorvel
