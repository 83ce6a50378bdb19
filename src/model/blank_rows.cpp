/*
 * Converts between the editing form of requests and environments, where each row list ends with
 * one blank row, and the stored form, which has no blank rows. Per-type blank tests feed two
 * templates: one appends a blank row unless the list already ends with one, and the other copies a
 * list without its blank rows. The request, environment, collection, history and workspace copiers
 * apply the second field by field. A folder helper trims declared paths and removes duplicates.
 */
#include "model/blank_rows.hpp"

#include <algorithm>

#include "model/text.hpp"

namespace sorvel {
namespace {

template <class Row>
void append_blank_if_needed(std::vector<Row>& rows, Row blank) {
  // Only the last row is checked, so a blank row earlier in the list does not stop another being
  // added: [blank, x] becomes [blank, x, blank].
  if (rows.empty() || !is_blank_row(rows.back())) rows.push_back(std::move(blank));
}

template <class Row>
std::vector<Row> without_blank(const std::vector<Row>& rows) {
  std::vector<Row> kept;
  kept.reserve(rows.size());
  for (const auto& row : rows) {
    if (!is_blank_row(row)) kept.push_back(row);
  }
  return kept;
}

}  // namespace

bool is_blank_row(const KeyValue& row) { return is_blank(row.key) && is_blank(row.value); }
bool is_blank_row(const FormField& row) { return is_blank(row.key) && is_blank(row.value); }
bool is_blank_row(const EnvVar& row) { return is_blank(row.key) && is_blank(row.value); }

bool is_blank_row(const ResponseExtractor& row) {
  // A Status extractor has no use for its path, so the path is ignored: a Status extractor with a
  // blank variable counts as blank even when its path holds text.
  return is_blank(row.variable) && (row.source == ExtractorSource::Status || is_blank(row.path));
}

void append_blank_rows(ApiRequest& request) {
  append_blank_if_needed(request.params, KeyValue{});
  append_blank_if_needed(request.headers, KeyValue{});
  append_blank_if_needed(request.body.url_encoded, KeyValue{});
  append_blank_if_needed(request.body.multipart, FormField{});
  append_blank_if_needed(request.extractors, ResponseExtractor{});
}

void append_blank_variable(Environment& environment) {
  append_blank_if_needed(environment.variables, EnvVar{});
}

ApiRequest request_without_blank_rows(const ApiRequest& request) {
  return request_without_blank_rows(request, request.body.raw);
}

ApiRequest request_without_blank_rows(const ApiRequest& request, std::string_view raw) {
  // Fields are assigned one by one rather than copying the whole request, so the raw text passed
  // in is the only body text copied. Any ApiRequest field not assigned here keeps its default in
  // the stored form.
  ApiRequest out;
  out.id = request.id;
  out.name = request.name;
  out.folder_path = request.folder_path;
  out.method = request.method;
  out.url = request.url;
  out.params = without_blank(request.params);
  out.headers = without_blank(request.headers);
  out.auth = request.auth;
  out.body.body_type = request.body.body_type;
  out.body.raw = raw;
  out.body.url_encoded = without_blank(request.body.url_encoded);
  out.body.multipart = without_blank(request.body.multipart);
  out.extractors = without_blank(request.extractors);
  out.on_401_refresh_request_id = request.on_401_refresh_request_id;
  return out;
}

Environment environment_without_blank_rows(const Environment& environment) {
  Environment out;
  out.id = environment.id;
  out.name = environment.name;
  out.variables = without_blank(environment.variables);
  out.file_stem = environment.file_stem;
  return out;
}

Collection collection_without_blank_rows(const Collection& collection) {
  Collection out;
  out.id = collection.id;
  out.name = collection.name;
  out.description = collection.description;
  out.folders = collection.folders;
  out.requests.reserve(collection.requests.size());
  // Each request goes through the one-argument overload, so its own raw body is kept whole;
  // folders are copied as they are.
  for (const auto& r : collection.requests) out.requests.push_back(request_without_blank_rows(r));
  out.file_stem = collection.file_stem;
  return out;
}

std::vector<HistoryEntry> history_without_blank_rows(const std::vector<HistoryEntry>& entries) {
  std::vector<HistoryEntry> out;
  out.reserve(entries.size());
  for (const auto& e : entries) {
    // Only the request is cleaned; id, timestamp, status, duration, sizes and cut_body_bytes pass
    // through in the order of HistoryEntry's fields.
    out.push_back(HistoryEntry{e.id, e.timestamp, request_without_blank_rows(e.request), e.status,
                               e.duration_ms, e.size_bytes, e.cut_body_bytes});
  }
  return out;
}

WorkspacePrefs workspace_without_blank_rows(const WorkspacePrefs& prefs) {
  WorkspacePrefs out;
  out.active_env_id = prefs.active_env_id;
  out.active_tab_idx = prefs.active_tab_idx;
  out.open_tabs.reserve(prefs.open_tabs.size());
  for (const auto& t : prefs.open_tabs) {
    out.open_tabs.push_back(SavedWorkspaceTab{request_without_blank_rows(t.request), t.collection_id, t.dirty,
                                              t.req_sub_tab, t.resp_sub_tab});
  }
  return out;
}

void add_folder_path(Collection& collection, const FolderPath& segments) {
  FolderPath cleaned;
  cleaned.reserve(segments.size());
  for (const auto& segment : segments) {
    const std::string_view trimmed = trim_white_space(segment);
    if (!trimmed.empty()) cleaned.emplace_back(trimmed);
  }
  // Example: {" ", " a ", ""} trims to {"a"}; {" ", ""} leaves nothing and adds no folder.
  if (cleaned.empty()) return;
  if (std::find(collection.folders.begin(), collection.folders.end(), cleaned) != collection.folders.end()) return;
  collection.folders.push_back(std::move(cleaned));
}

}  // namespace sorvel
