/*
 * Turns records into their data files and removes those files. Collections and environments share
 * two templates. A save names the file from a slug of the record's name plus the start of its id,
 * writes it atomically, deletes the file of the previous stem, and records the new stem in
 * record.file_stem. A delete uses that stored stem first. History and workspace files have fixed
 * paths, so their saves only serialize and write. Each failure comes back as a message built from
 * the system's error text.
 */
#include "storage/file_store.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "model/blank_rows.hpp"
#include "model/json_write.hpp"
#include "storage/file_io.hpp"

namespace sorvel {

namespace fs = std::filesystem;

std::string make_file_id(std::string_view name, const Uuid& id) {
  // Every byte of a non-ASCII character is a separator, and separators
  // collapse, so working on bytes gives the same slug as on characters.
  std::string slug;
  for (char ch : name) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) {
      slug += ch;
    } else if (ch >= 'A' && ch <= 'Z') {
      slug += static_cast<char>(ch - 'A' + 'a');
    } else if (!slug.empty() && slug.back() != '-') {
      slug += '-';
    }
  }
  // A long name must still give a file name the system takes (255 bytes at
  // most). The slug is ASCII, so any cut falls between characters.
  if (slug.size() > kFileSlugMaxBytes) slug.resize(kFileSlugMaxBytes);
  // The cut or a trailing symbol can leave a final '-'. For example, "Café Ω" becomes "caf-"
  // before this line and "caf" after it.
  if (!slug.empty() && slug.back() == '-') slug.pop_back();
  std::string short_id = to_string(id).substr(0, 8);
  // A name made only of symbols, such as "!!!", leaves an empty slug, so the stem falls back to
  // "item-" plus the id prefix.
  return slug.empty() ? "item-" + short_id : slug + "-" + short_id;
}

namespace {

AtPath file_for(const AtPath& dir, const std::string& stem) { return dir / (stem + ".json"); }

// Shared by collections and environments: the record's file follows its name.
template <class Record>
std::expected<void, std::string> save_named_record(const AtPath& dir, Record& record, std::string text) {
  if (auto made = create_dir_all(dir); !made)
    return std::unexpected("Không thể tạo thư mục " + path_text(dir.shown()) + ": " + os_error_text(made.error()));
  std::string stem = make_file_id(record.name, record.id);
  AtPath file = file_for(dir, stem);
  // The text is taken by value, so the final line feed is added to a local copy only.
  text += '\n';
  if (auto written = write_file_atomically(file, text); !written)
    return std::unexpected("Lỗi ghi file " + path_text(file.shown()) + ": " + os_error_text(written.error()));
  // Only now that the new file is in place may the old one go.
  if (record.file_stem && *record.file_stem != stem) {
    const AtPath old_file = file_for(dir, *record.file_stem);
    ::unlinkat(old_file.dir(), old_file.name(), 0);
  }
  // This is set only after a successful write, so every earlier return leaves the record naming
  // its old file.
  record.file_stem = std::move(stem);
  return {};
}

template <class Record>
std::expected<void, std::string> delete_named_record(const AtPath& dir, const Record& record) {
  // A recomputed stem matches the file on disk only if the name has not changed since the last
  // save.
  std::string stem = record.file_stem ? *record.file_stem : make_file_id(record.name, record.id);
  AtPath file = file_for(dir, stem);
  struct stat st;
  // Only a confirmed absence counts as done. Any other stat failure still falls through to the
  // unlink attempt.
  if (::fstatat(file.dir(), file.name(), &st, 0) != 0 && errno == ENOENT) return {};
  // Exists, or could not be examined: try, and say why when it fails.
  if (::unlinkat(file.dir(), file.name(), 0) != 0 && errno != ENOENT)
    return std::unexpected("Không thể xóa " + path_text(file.shown()) + ": " + os_error_text(errno));
  return {};
}

}  // namespace

std::expected<void, std::string> save_collection(const AtPath& collections_dir, Collection& collection) {
  return save_named_record(collections_dir, collection,
                           collection_to_pretty_json(collection_without_blank_rows(collection)));
}

std::expected<void, std::string> save_environment(const AtPath& environments_dir, Environment& environment) {
  return save_named_record(environments_dir, environment,
                           environment_to_pretty_json(environment_without_blank_rows(environment)));
}

std::expected<void, std::string> delete_collection_file(const AtPath& collections_dir, const Collection& collection) {
  return delete_named_record(collections_dir, collection);
}

std::expected<void, std::string> delete_environment_file(const AtPath& environments_dir,
                                                         const Environment& environment) {
  return delete_named_record(environments_dir, environment);
}

namespace {

std::expected<void, std::string> write_history_text(const AtPath& history_file, std::string_view text,
                                                    FolderFlush folder = FolderFlush::now,
                                                    ReplacedFile* replaced = nullptr) {
  // History is written readable by its owner only. The folder flush and the replaced file are
  // passed through unchanged.
  if (auto written = write_file_atomically(history_file, text, FileAccess::owner_only, folder, replaced); !written)
    return std::unexpected("Lỗi ghi history: " + os_error_text(written.error()));
  return {};
}

}  // namespace

std::expected<void, std::string> save_history(const AtPath& history_file, const std::vector<HistoryEntry>& entries) {
  std::string text = history_to_pretty_json(history_without_blank_rows(entries));
  text += '\n';
  return write_history_text(history_file, text);
}

std::expected<void, std::string> save_history_texts(const AtPath& history_file, const HistoryTexts& texts,
                                                    FolderFlush folder, ReplacedFile* replaced) {
  return write_history_text(history_file, texts.file_text(), folder, replaced);
}

std::expected<void, std::string> save_workspace(const DataPaths& paths, const WorkspacePrefs& prefs) {
  // The workspace save creates its folder first, unlike the history saves, whose write fails once
  // the folder is gone.
  if (auto made = create_dir_all(paths.storage_at()); !made) return std::unexpected(os_error_text(made.error()));
  std::string text = workspace_prefs_to_pretty_json(workspace_without_blank_rows(prefs));
  text += '\n';
  if (auto written = write_file_atomically(paths.workspace_at(), text); !written)
    return std::unexpected(os_error_text(written.error()));
  return {};
}

}  // namespace sorvel
