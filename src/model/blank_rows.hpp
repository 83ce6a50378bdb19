// Editing form and stored form of requests and environments.
//
// The editing form (what the page edits, what lives in memory) ends each row
// list with one blank row, ready to be typed into. The stored form (data
// files and exports) holds no blank row anywhere. Blank means empty after
// trimming Unicode White_Space; the trimming only serves the test and never
// changes a stored text.
#pragma once

#include <string_view>
#include <vector>

#include "model/records.hpp"

namespace sorvel {

// Key and value both blank; description, enabled and is_file/secret ignored.
bool is_blank_row(const KeyValue& row);
bool is_blank_row(const FormField& row);
bool is_blank_row(const EnvVar& row);
// Variable blank and, in addition, source status or path blank.
bool is_blank_row(const ResponseExtractor& row);

// Appends one blank enabled row to each of params, headers, body.url_encoded,
// body.multipart and extractors whose list is empty or whose last row is not
// blank. A second call changes nothing.
void append_blank_rows(ApiRequest& request);
// The same for an environment's variables.
void append_blank_variable(Environment& environment);

// Copies without any blank row (wherever it stands); everything else,
// file_stem included, is copied unchanged.
ApiRequest request_without_blank_rows(const ApiRequest& request);
// The same with `raw` as its body text in place of the request's own, which
// is never copied.
ApiRequest request_without_blank_rows(const ApiRequest& request, std::string_view raw);
Environment environment_without_blank_rows(const Environment& environment);
// Stored forms of the records that hold requests, for the file writers.
Collection collection_without_blank_rows(const Collection& collection);
std::vector<HistoryEntry> history_without_blank_rows(const std::vector<HistoryEntry>& entries);
WorkspacePrefs workspace_without_blank_rows(const WorkspacePrefs& prefs);

// Declares a folder path in collection.folders: each segment trimmed, empty
// segments dropped; nothing happens when none is left or when an equal path
// (byte for byte, as stored) is already declared. Ancestors are not added.
void add_folder_path(Collection& collection, const FolderPath& segments);

}  // namespace sorvel
