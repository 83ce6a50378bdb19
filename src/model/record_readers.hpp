// Readers of the request and workspace records for the three input kinds:
// a parsed value (nlohmann::ordered_json), JSON text and JSON bytes.
//
// Whole-input readers take the whole text or byte string and accept only white
// space after the value. Positioned readers (taking a JsonPullReader) read the
// next value and leave the reader just after it; they are the pieces other
// record readers use for nested values. All messages are the system's reading
// messages; text and bytes carry " at line L column C".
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
// Enumerations and name matchers

// The "type" tag of an authentication setting.
enum class AuthType { None, Bearer, Basic, ApiKey };

std::expected<HttpMethod, std::string> http_method_from_name(std::string_view name);
std::expected<BodyType, std::string> body_type_from_name(std::string_view name);
std::expected<ExtractorSource, std::string> extractor_source_from_name(std::string_view name);
std::expected<AuthType, std::string> auth_type_from_name(std::string_view name);
// Bytes that are not UTF-8 appear in the message with U+FFFD.
std::expected<AddTo, std::string> add_to_from_name(std::string_view name);

ReadResult<HttpMethod> http_method_from_json_value(const nlohmann::ordered_json& value);
JsonReadResult<HttpMethod> http_method_from_json_text(JsonPullReader& reader);
JsonReadResult<HttpMethod> http_method_from_json_bytes(JsonPullReader& reader);
ReadResult<ExtractorSource> extractor_source_from_json_value(const nlohmann::ordered_json& value);
JsonReadResult<ExtractorSource> extractor_source_from_json_text(JsonPullReader& reader);
JsonReadResult<ExtractorSource> extractor_source_from_json_bytes(JsonPullReader& reader);
ReadResult<BodyType> body_type_from_json_value(const nlohmann::ordered_json& value);
JsonReadResult<BodyType> body_type_from_json_text(JsonPullReader& reader);
JsonReadResult<BodyType> body_type_from_json_bytes(JsonPullReader& reader);

enum class ExtractorField { enabled, source, path, variable, secret, skip };
enum class ApiRequestField {
  id, name, folder_path, method, url, params, headers, auth, body, extractors, on_401_refresh_request_id, skip
};
enum class CollectionField { id, name, description, folders, requests, skip };
enum class SavedTabField { request, collection_id, dirty, req_sub_tab, resp_sub_tab, skip };

ExtractorField extractor_field_from_str(std::string_view key);
ApiRequestField api_request_field_from_str(std::string_view key);
CollectionField collection_field_from_str(std::string_view key);
SavedTabField saved_tab_field_from_str(std::string_view key);

// Sub-tab of a saved tab whose key is missing.
std::string default_req_sub_tab();   // "params"
std::string default_resp_sub_tab();  // "body"

// ---------------------------------------------------------------------------
// Rows and body

ReadResult<std::vector<KeyValue>> key_values_from_json_value(const nlohmann::ordered_json& value);
JsonReadResult<std::vector<KeyValue>> key_values_from_json_text(JsonPullReader& reader);
JsonReadResult<std::vector<KeyValue>> key_values_from_json_bytes(JsonPullReader& reader);
ReadResult<std::vector<FormField>> form_fields_from_json_value(const nlohmann::ordered_json& value);
JsonReadResult<std::vector<FormField>> form_fields_from_json_text(JsonPullReader& reader);
JsonReadResult<std::vector<FormField>> form_fields_from_json_bytes(JsonPullReader& reader);
ReadResult<std::vector<ResponseExtractor>> response_extractors_from_json_value(const nlohmann::ordered_json& value);
JsonReadResult<std::vector<ResponseExtractor>> response_extractors_from_json_text(JsonPullReader& reader);
JsonReadResult<std::vector<ResponseExtractor>> response_extractors_from_json_bytes(JsonPullReader& reader);
ReadResult<RequestBody> request_body_from_json_value(const nlohmann::ordered_json& value);
JsonReadResult<RequestBody> request_body_from_json_text(JsonPullReader& reader);
JsonReadResult<RequestBody> request_body_from_json_bytes(JsonPullReader& reader);

// ---------------------------------------------------------------------------
// Authentication

ReadResult<AuthConfig> auth_config_from_json_value(const nlohmann::ordered_json& value);
JsonReadResult<AuthConfig> auth_config_from_json_text(JsonPullReader& reader);
JsonReadResult<AuthConfig> auth_config_from_json_bytes(JsonPullReader& reader);
// The tag alone: a JSON string naming one of the four tags.
JsonReadResult<AuthType> auth_type_from_json_text(JsonPullReader& reader);
JsonReadResult<AuthType> auth_type_from_json_bytes(JsonPullReader& reader);
// The variant's fields from the member buffer: an object (members other than
// "type", in order, keys may repeat) or an array (the elements after the tag).
// Failures are unpositioned; the text readers place them after the auth value.
JsonReadResult<AuthNone> auth_none_from_buffer(const JsonContent& buffer);
JsonReadResult<AuthBearer> auth_bearer_from_buffer(const JsonContent& buffer);
JsonReadResult<AuthBasic> auth_basic_from_buffer(const JsonContent& buffer);
JsonReadResult<AuthApiKey> auth_api_key_from_buffer(const JsonContent& buffer);
JsonReadResult<AddTo> add_to_from_buffer(const JsonContent& value);

// ---------------------------------------------------------------------------
// Whole requests

ReadResult<ApiRequest> api_request_from_json_value(const nlohmann::ordered_json& value);
ReadResult<std::vector<ApiRequest>> api_requests_from_json_value(const nlohmann::ordered_json& value);
ReadResult<ApiRequest> api_request_from_json_text(std::string_view text);
ReadResult<ApiRequest> api_request_from_json_bytes(std::string_view bytes);
ReadResult<std::vector<ApiRequest>> api_requests_from_json_text(std::string_view text);
JsonReadResult<ApiRequest> api_request_from_json_text(JsonPullReader& reader);
JsonReadResult<ApiRequest> api_request_from_json_bytes(JsonPullReader& reader);
JsonReadResult<std::vector<ApiRequest>> api_requests_from_json_text(JsonPullReader& reader);

// ---------------------------------------------------------------------------
// Workspace records

ReadResult<Collection> collection_from_json_text(std::string_view text);
ReadResult<Collection> collection_from_json_value(const nlohmann::ordered_json& value);
ReadResult<Environment> environment_from_json_text(std::string_view text);
ReadResult<Environment> environment_from_json_bytes(std::string_view bytes);
JsonReadResult<std::vector<EnvVar>> env_vars_from_json_text(JsonPullReader& reader);
JsonReadResult<std::vector<EnvVar>> env_vars_from_json_bytes(JsonPullReader& reader);
ReadResult<std::vector<HistoryEntry>> history_from_json_text(std::string_view text);
ReadResult<WorkspacePrefs> workspace_prefs_from_json_text(std::string_view text);
ReadResult<std::vector<SavedWorkspaceTab>> workspace_tabs_from_json_text(std::string_view text);
ReadResult<std::vector<SavedWorkspaceTab>> workspace_tabs_from_json_bytes(std::string_view bytes);
JsonReadResult<std::vector<SavedWorkspaceTab>> workspace_tabs_from_json_text(JsonPullReader& reader);
JsonReadResult<std::vector<SavedWorkspaceTab>> workspace_tabs_from_json_bytes(JsonPullReader& reader);

// ---------------------------------------------------------------------------
// Building blocks for other record readers: these records as fields of
// records of other modules (for example the RPC bodies), with either source.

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
