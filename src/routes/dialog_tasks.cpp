/*
 * Builds the descriptions of the native file dialogs that routes ask for and shows them through
 * FileDialogs::show, which returns the chosen path or none. The open and save helpers fill in a
 * FileFilterRequest of the right kind: open dialogs carry at most one filter and no name or title,
 * and save dialogs also carry a suggested name and a title. Each pick_ or choose_ function pairs
 * one description with one show call, and the result passes back unchanged, except in
 * pick_any_file_path, which turns it into text.
 */
#include "routes/dialog_tasks.hpp"

#include "model/text.hpp"

namespace sorvel {

namespace {

// An empty optional adds no filter entry, so any_file_dialog ends up with an empty filters list.
FileDialogRequest open_dialog(std::optional<FileFilter> filter) {
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::open_file;
  if (filter) request.filters.push_back(std::move(*filter));
  return request;
}

// The filter is optional here too: environment_export_dialog passes none for .env output.
FileDialogRequest save_dialog(std::string suggested_name, std::optional<FileFilter> filter, std::string title) {
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::save_file;
  request.suggested_name = std::move(suggested_name);
  if (filter) request.filters.push_back(std::move(*filter));
  request.title = std::move(title);
  return request;
}

// This is the single "JSON" filter shared by both export dialogs.
FileFilter json_filter() { return FileFilter{"JSON", {"json"}}; }

}  // namespace

FileDialogRequest openapi_file_dialog() {
  // One filter entry lists all three extensions, so JSON and YAML files can be picked in the same
  // view.
  return open_dialog(FileFilter{"OpenAPI / Swagger (JSON, YAML)", {"json", "yaml", "yml"}});
}

FileDialogRequest collection_file_dialog() { return open_dialog(FileFilter{"JSON Collection", {"json"}}); }

FileDialogRequest any_file_dialog() { return open_dialog(std::nullopt); }

FileDialogRequest collection_export_dialog(std::string suggested_name, std::string title) {
  return save_dialog(std::move(suggested_name), json_filter(), std::move(title));
}

FileDialogRequest environment_export_dialog(std::string suggested_name, bool dotenv, std::string title) {
  // When dotenv is true there is no filter, so the dialog does not steer the user toward a .json
  // name.
  return save_dialog(std::move(suggested_name), dotenv ? std::nullopt : std::optional<FileFilter>(json_filter()),
                     std::move(title));
}

std::optional<std::filesystem::path> pick_openapi_file(FileDialogs& dialogs) {
  return dialogs.show(openapi_file_dialog());
}

std::optional<std::filesystem::path> pick_collection_file(FileDialogs& dialogs) {
  return dialogs.show(collection_file_dialog());
}

std::optional<std::filesystem::path> pick_any_file(FileDialogs& dialogs) { return dialogs.show(any_file_dialog()); }

std::optional<std::filesystem::path> choose_collection_export_path(FileDialogs& dialogs, std::string suggested_name,
                                                                   std::string title) {
  return dialogs.show(collection_export_dialog(std::move(suggested_name), std::move(title)));
}

std::optional<std::filesystem::path> choose_environment_export_path(FileDialogs& dialogs, std::string suggested_name,
                                                                    bool dotenv, std::string title) {
  return dialogs.show(environment_export_dialog(std::move(suggested_name), dotenv, std::move(title)));
}

// This shows the same dialog as pick_any_file, but gives back UTF-8 text for routes that put the
// path into JSON.
std::optional<std::string> pick_any_file_path(FileDialogs& dialogs) {
  std::optional<std::filesystem::path> path = dialogs.show(any_file_dialog());
  // A cancelled dialog stays none and is never turned into an empty string.
  if (!path) return std::nullopt;
  return utf8_lossy(path->native());
}

}  // namespace sorvel
