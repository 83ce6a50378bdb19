/*
 * Serves the import and export RPCs for collections and environments. An import takes its text
 * from a file picked in a dialog and read on the blocking pool, or from pasted content. It parses
 * that text, writes the new record's file under the data lock, and only then adds it to memory and
 * answers with the whole updated list. An export copies one record under the lock, builds its text
 * outside the lock, and either returns that text or writes it to a path chosen in a save dialog.
 * Apart from malformed bodies, every outcome goes out with status 200, and the reply's fields (ok,
 * error, cancelled) tell the outcomes apart.
 */
#include "routes/import_export_routes.hpp"

#include <algorithm>
#include <optional>

#include "exporter/collection_export.hpp"
#include "exporter/environment_export.hpp"
#include "importer/byte_order_mark.hpp"
#include "importer/collection_import.hpp"
#include "importer/environment_import.hpp"
#include "model/blank_rows.hpp"
#include "model/folder_paths.hpp"
#include "model/text.hpp"
#include "routes/dialog_tasks.hpp"
#include "routes/edit_support.hpp"
#include "routes/rpc_records.hpp"
#include "routes/text_conversions.hpp"
#include "storage/file_io.hpp"
#include "storage/file_store.hpp"

namespace sorvel {

namespace asio = boost::asio;

namespace {

// The message goes through json_text before failure_reply wraps it.
Json failure(std::string message) { return failure_reply(json_text(message)); }

// This is the reply whenever a file dialog was dismissed, so the page can tell it apart from a
// failure.
Json cancelled() {
  Json reply = Json::object();
  reply["cancelled"] = true;
  return reply;
}

// The text an import works on: the picked file's or the pasted one.
struct ImportSource {
  std::optional<std::string> text;  // none: dialog dismissed
  // Holds the read or decode failure, already prefixed by read_import_file.
  std::optional<std::string> error;
  // Set whenever a file was picked, even if reading it failed; handle_import_env takes the
  // environment's name from it.
  std::optional<std::filesystem::path> path;
};

// g++ 12 destroys by-value coroutine parameters and the temporaries of an
// awaited call expression more than once: coroutine parameters here are
// references to the caller's named locals, and each awaitable is made in a
// statement of its own before it is awaited.
asio::awaitable<ImportSource> picked_file_text(const std::shared_ptr<AppState>& state,
                                               const std::optional<std::filesystem::path>& path) {
  ImportSource source;
  // No path means the dialog was dismissed. Text and error stay empty, and no_source_text_reply
  // turns that into a cancelled reply.
  if (!path) co_return source;
  source.path = path;
  // The path is copied into the task, so the task does not refer to the coroutine's reference
  // while it runs on the pool.
  auto reading = run_on_pool(state->blocking, [p = *path] { return read_import_file(p); });
  auto read = co_await std::move(reading);
  if (read) source.text = std::move(*read);
  else source.error = std::move(read.error());
  co_return source;
}

// The answer to an import whose picked file gave no text: its read error, or
// "cancelled" when the dialog was dismissed.
Json no_source_text_reply(const ImportSource& source) {
  return source.error ? failure(*source.error) : cancelled();
}

// The comparison ignores ASCII case, so "Sorvel" and "DOTENV" match.
bool is_format(std::string_view format, std::string_view word) { return ascii_iequals(format, word); }

// The titles of the exports' save dialogs: what is saved, and in which form.
std::string collection_export_dialog_title(std::string_view collection_name, std::string_view format) {
  // Every format other than "sorvel" is labelled as Postman v2.1, the same fallback the file name
  // and the exporter use.
  return "Export Collection \"" + std::string(collection_name) + "\" (" +
         (is_format(format, "sorvel") ? "Sorvel" : "Postman v2.1") + ")";
}

std::string environment_export_dialog_title(std::string_view environment_name, std::string_view format) {
  return "Export Environment \"" + std::string(environment_name) + "\" (" +
         (is_format(format, "dotenv") ? ".env" : "Postman Environment") + ")";
}

// Shows the save dialog and writes the export there; the reply to send.
asio::awaitable<Json> save_export(const std::shared_ptr<AppState>& state,
                                  const std::optional<std::filesystem::path>& path, const std::string& text,
                                  const std::string& filename) {
  // A dismissed save dialog writes nothing and answers cancelled.
  if (!path) co_return cancelled();
  // The text is copied into the task that runs on the blocking pool.
  auto writing = run_on_pool(state->blocking, [p = *path, t = text] { return write_export_file(p, t); });
  auto written = co_await std::move(writing);
  if (!written) co_return failure(written.error());
  Json reply = Json::object();
  reply["ok"] = true;
  // The path actually written is echoed back, along with the suggested file name.
  reply["saved_path"] = path_text(*path);
  reply["filename"] = json_text(filename);
  co_return reply;
}

Json export_content_reply(const std::string& text, const std::string& filename) {
  Json reply = Json::object();
  reply["ok"] = true;
  reply["content"] = json_text(text);
  reply["filename"] = json_text(filename);
  return reply;
}

}  // namespace

// The format only picks the suffix; any format other than "sorvel" gets the Postman suffix.
std::string collection_export_file_name(std::string_view collection_name, std::string_view format) {
  return export_file_name(collection_name, "collection",
                          is_format(format, "sorvel") ? ".sorvel.json" : ".postman_collection.json");
}

std::string environment_export_file_name(std::string_view environment_name, std::string_view format) {
  return export_file_name(environment_name, "environment",
                          is_format(format, "dotenv") ? ".env" : ".postman_environment.json");
}

// Failure can come at two stages: the OS read, or the decoding of the bytes into text. Both get
// the same prefix.
std::expected<std::string, std::string> read_import_file(const std::filesystem::path& path) {
  auto bytes = read_regular_file(path);
  if (!bytes) return std::unexpected(std::string(kUnreadableFilePrefix) + os_error_text(bytes.error()));
  auto text = import_text_from_bytes(std::move(*bytes));
  if (!text) return std::unexpected(std::string(kUnreadableFilePrefix) + text.error());
  return std::move(*text);
}

std::expected<void, std::string> write_export_file(const std::filesystem::path& path, std::string_view text) {
  // The user's own file, to share as they like: not private like the data files.
  auto written = write_file_atomically(path, text, FileAccess::usual);
  if (!written) return std::unexpected(std::string(kExportWriteErrorPrefix) + os_error_text(written.error()));
  return {};
}

asio::awaitable<void> handle_import_collection(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                               RpcStream& stream) {
  auto body = import_text_rpc_from_json_bytes(head.body);
  // A body that does not parse gets the invalid-JSON reply and stops the handler.
  if (!body) co_return co_await write_invalid_json_reply(stream);
  std::string text;
  if (body->pick_file) {
    auto picking = run_dialog_task(state, pick_collection_file);
    auto path = co_await std::move(picking);
    // A picked file that cannot be read, or a dismissed dialog, ends the import here and touches
    // no data.
    ImportSource source = co_await picked_file_text(state, path);
    if (!source.text) co_return co_await write_json_reply(stream, 200, no_source_text_reply(source));
    text = std::move(*source.text);
  } else {
    // Missing content counts as empty text, and the importer decides whether that is an error.
    text = body->content.value_or("");
  }

  CollectionImportNotes notes;
  // The importer fills notes as it goes, and they become the optional message in the reply.
  auto imported = import_collection_text(text, &notes);
  if (!imported) co_return co_await write_json_reply(stream, 200, failure(imported.error()));
  // The collection file is written before the record is added to memory, so a failed save leaves
  // memory as it was.
  Json reply = state->with_data([&](AppData& data) {
    Collection collection = std::move(*imported);
    auto saved = save_collection(state->paths.collections_at(), collection);
    if (!saved) return failure(saved.error());
    Json out = Json::object();
    out["ok"] = true;
    // Id, name and request count are copied out before the collection is moved into the list.
    const Uuid id = collection.id;
    const std::string name = collection.name;
    const std::size_t count = collection.requests.size();
    data.collections.push_back(std::move(collection));
    out["collections"] = collections_to_json(data.collections);
    out["collection_id"] = to_string(id);
    out["name"] = json_text(name);
    out["count"] = count;
    // A message is added only when the importer had something to note.
    if (std::string note = collection_import_message(notes); !note.empty()) {
      out["message"] = json_text(note);
    }
    return out;
  });
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_import_env(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                        RpcStream& stream) {
  auto body = import_text_rpc_from_json_bytes(head.body);
  if (!body) co_return co_await write_invalid_json_reply(stream);
  std::string text;
  std::string name;
  if (body->pick_file) {
    auto picking = run_dialog_task(state, pick_any_file);
    auto path = co_await std::move(picking);
    ImportSource source = co_await picked_file_text(state, path);
    if (!source.text) co_return co_await write_json_reply(stream, 200, no_source_text_reply(source));
    text = std::move(*source.text);
    // The picked file's name becomes the environment's name. When no name can be read from the
    // path, a fixed default is used.
    name = path_file_name_text(*source.path).value_or(std::string(kPickedEnvDefaultName));
  } else {
    text = body->content.value_or("");
    name = env_import_name_or_default(body->name);
  }

  auto imported = import_environment_text(text, name);
  if (!imported) co_return co_await write_json_reply(stream, 200, failure(imported.error()));
  // edit_data hands over a SaveErrors, so a workspace write that fails can be reported without
  // undoing the import.
  Json reply = edit_data(*state, [&](AppData& data, SaveErrors& errors) {
    Environment environment = std::move(*imported);
    auto saved = save_environment(state->paths.environments_at(), environment);
    if (!saved) return failure(saved.error());
    // The blank variable is appended after the save, so only the in-memory copy gets it.
    append_blank_variable(environment);
    const Uuid id = environment.id;
    const std::string env_name = environment.name;
    data.environments.push_back(std::move(environment));
    // The imported environment becomes the active one at once.
    data.prefs.active_env_id = id;
    // The environment is saved; the page is told when the choice of the
    // active one is not, as every route that writes data files does.
    errors.note(store_workspace(state->paths, data.unwritten, data.prefs));
    Json out = Json::object();
    out["ok"] = true;
    out["environments"] = environments_to_json(data.environments);
    out["active_env_id"] = to_string(id);
    out["name"] = json_text(env_name);
    return out;
  });
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_export_collection(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                               RpcStream& stream) {
  auto body = export_collection_rpc_from_json_bytes(head.body);
  if (!body) co_return co_await write_invalid_json_reply(stream);
  // The record is copied under the lock, and the export text is built after the lock is released.
  std::optional<Collection> found =
      state->with_data([&](AppData& data) { return copy_by_id(data.collections, body->collection_id); });
  if (!found) co_return co_await write_json_reply(stream, 200, failure(std::string(kCollectionNotFound)));
  // A data file from before the folder bound loads whole, but its export
  // would not import back (and Postman's form grows with the square of the depth).
  if (collection_too_deep(*found)) co_return co_await write_json_reply(stream, 200, failure(folder_too_deep_message()));
  const bool own = is_format(body->format, "sorvel");
  // Any format other than "sorvel" exports as a Postman collection.
  std::string text = own ? export_collection_json(*found) : export_postman_collection(*found);
  std::string filename = collection_export_file_name(found->name, body->format);
  // Without save_to_file the text is returned in the reply for the page to use, and no dialog
  // opens.
  if (!body->save_to_file) co_return co_await write_json_reply(stream, 200, export_content_reply(text, filename));
  std::string title = collection_export_dialog_title(found->name, body->format);
  // The lambda captures filename and title by value, since it runs on the blocking pool.
  auto choosing = run_dialog_task(state, [filename, title](FileDialogs& dialogs) {
    return choose_collection_export_path(dialogs, filename, title);
  });
  auto path = co_await std::move(choosing);
  // Only the file gets a trailing line feed; the content reply sends the text unchanged.
  const std::string file_text = text + "\n";
  Json reply = co_await save_export(state, path, file_text, filename);
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_export_env(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                        RpcStream& stream) {
  auto body = export_env_rpc_from_json_bytes(head.body);
  if (!body) co_return co_await write_invalid_json_reply(stream);
  std::optional<Environment> found =
      state->with_data([&](AppData& data) { return copy_by_id(data.environments, body->env_id); });
  if (!found) co_return co_await write_json_reply(stream, 200, failure(std::string(kEnvironmentNotFound)));
  // Any format other than "dotenv" exports as a Postman environment.
  const bool dotenv = is_format(body->format, "dotenv");
  std::string text = dotenv ? export_env_dotenv(*found) : export_postman_environment(*found);
  std::string filename = environment_export_file_name(found->name, body->format);
  if (!body->save_to_file) co_return co_await write_json_reply(stream, 200, export_content_reply(text, filename));
  std::string title = environment_export_dialog_title(found->name, body->format);
  auto choosing = run_dialog_task(state, [filename, dotenv, title](FileDialogs& dialogs) {
    return choose_environment_export_path(dialogs, filename, dotenv, title);
  });
  auto path = co_await std::move(choosing);
  // Written as produced: the .env text already ends with a line feed.
  Json reply = co_await save_export(state, path, text, filename);
  co_await write_json_reply(stream, 200, reply);
}

}  // namespace sorvel
