// Readers of the request and workspace records: the data files, the
// imported collection tree, and (through read_json) these records as fields
// of other modules' records, for example the RPC bodies.
//
// Whole-input readers take the whole text or byte string and accept only white
// space after the value. read_json reads the next value and leaves the reader
// just after it. All messages are the system's reading messages; text and
// bytes carry " at line L column C".
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/json_read.hpp"
#include "model/records.hpp"

namespace sorvel {

template <class T>
using ReadResult = std::expected<T, std::string>;

// ---------------------------------------------------------------------------
// Whole files and bodies

ReadResult<Collection> collection_from_json_text(std::string_view text);
ReadResult<Collection> collection_from_json_value(const nlohmann::ordered_json& value);
ReadResult<Environment> environment_from_json_text(std::string_view text);
ReadResult<Environment> environment_from_json_bytes(std::string_view bytes);
ReadResult<std::vector<HistoryEntry>> history_from_json_text(std::string_view text);
ReadResult<WorkspacePrefs> workspace_prefs_from_json_text(std::string_view text);

// ---------------------------------------------------------------------------
// Building blocks for other record readers: these records as fields of
// records of other modules (for example the RPC bodies), with either source.
// read_json_text_as<ApiRequest> and its kin (model/json_read.hpp) read one on
// its own.

JsonReadStatus read_json(JsonPullReader& src, ApiRequest& out);
JsonReadStatus read_json(JsonContentReader& src, ApiRequest& out);
JsonReadStatus read_json(JsonPullReader& src, AuthConfig& out);
JsonReadStatus read_json(JsonContentReader& src, AuthConfig& out);
JsonReadStatus read_json(JsonPullReader& src, RequestBody& out);
JsonReadStatus read_json(JsonContentReader& src, RequestBody& out);
JsonReadStatus read_json(JsonPullReader& src, KeyValue& out);
JsonReadStatus read_json(JsonContentReader& src, KeyValue& out);
JsonReadStatus read_json(JsonPullReader& src, FormField& out);
JsonReadStatus read_json(JsonContentReader& src, FormField& out);
JsonReadStatus read_json(JsonPullReader& src, ResponseExtractor& out);
JsonReadStatus read_json(JsonContentReader& src, ResponseExtractor& out);
JsonReadStatus read_json(JsonPullReader& src, EnvVar& out);
JsonReadStatus read_json(JsonContentReader& src, EnvVar& out);
JsonReadStatus read_json(JsonPullReader& src, Environment& out);
JsonReadStatus read_json(JsonContentReader& src, Environment& out);
JsonReadStatus read_json(JsonPullReader& src, Collection& out);
JsonReadStatus read_json(JsonContentReader& src, Collection& out);
JsonReadStatus read_json(JsonPullReader& src, HistoryEntry& out);
JsonReadStatus read_json(JsonContentReader& src, HistoryEntry& out);
JsonReadStatus read_json(JsonPullReader& src, SavedWorkspaceTab& out);
JsonReadStatus read_json(JsonContentReader& src, SavedWorkspaceTab& out);
JsonReadStatus read_json(JsonPullReader& src, WorkspacePrefs& out);
JsonReadStatus read_json(JsonContentReader& src, WorkspacePrefs& out);
JsonReadStatus read_json(JsonPullReader& src, HttpMethod& out);
JsonReadStatus read_json(JsonContentReader& src, HttpMethod& out);
JsonReadStatus read_json(JsonPullReader& src, BodyType& out);
JsonReadStatus read_json(JsonContentReader& src, BodyType& out);
JsonReadStatus read_json(JsonPullReader& src, ExtractorSource& out);
JsonReadStatus read_json(JsonContentReader& src, ExtractorSource& out);

}  // namespace sorvel
