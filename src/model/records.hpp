// The request records and the workspace records every module exchanges:
// requests with their rows, bodies, authentication and extractors;
// collections, environments, history entries and the saved workspace.
// Plain values: copying a record copies everything it owns.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/datetime.hpp"
#include "model/uuid.hpp"

namespace sorvel {

enum class HttpMethod { Get, Post, Put, Patch, Delete, Head, Options, Sse, Ws };
enum class BodyType { None, Json, FormUrlEncoded, Multipart, RawText };
enum class ExtractorSource { Body, Header, Status };
enum class AddTo { Header, Query };

// The JSON spelling of each value ("GET", "form_url_encoded", "status", "query").
std::string_view to_string(HttpMethod m);
std::string_view to_string(BodyType t);
std::string_view to_string(ExtractorSource s);
std::string_view to_string(AddTo a);

using FolderPath = std::vector<std::string>;

struct KeyValue {
  bool enabled = true;
  std::string key;
  std::string value;
  std::string description;
  friend bool operator==(const KeyValue&, const KeyValue&) = default;
};

struct FormField {
  bool enabled = true;
  std::string key;
  std::string value;  // text, or the local path of a file part
  bool is_file = false;
  // A file part's media type as the user gave it (curl's ";type="); empty:
  // chosen from the file's extension when it is sent.
  std::string content_type{};
  friend bool operator==(const FormField&, const FormField&) = default;
};

struct RequestBody {
  BodyType body_type = BodyType::None;
  std::string raw;
  std::vector<KeyValue> url_encoded;
  std::vector<FormField> multipart;
  friend bool operator==(const RequestBody&, const RequestBody&) = default;
};

struct AuthNone {
  friend bool operator==(const AuthNone&, const AuthNone&) = default;
};
struct AuthBearer {
  std::string token;
  friend bool operator==(const AuthBearer&, const AuthBearer&) = default;
};
struct AuthBasic {
  std::string username;
  std::string password;
  friend bool operator==(const AuthBasic&, const AuthBasic&) = default;
};
struct AuthApiKey {
  std::string key;
  std::string value;
  AddTo add_to = AddTo::Header;
  friend bool operator==(const AuthApiKey&, const AuthApiKey&) = default;
};
using AuthConfig = std::variant<AuthNone, AuthBearer, AuthBasic, AuthApiKey>;

struct ResponseExtractor {
  bool enabled = true;
  ExtractorSource source = ExtractorSource::Body;
  std::string path;
  std::string variable;
  bool secret = false;
  friend bool operator==(const ResponseExtractor&, const ResponseExtractor&) = default;
};

struct ApiRequest {
  Uuid id;
  std::string name;
  FolderPath folder_path;
  HttpMethod method = HttpMethod::Get;
  std::string url;
  std::vector<KeyValue> params;
  std::vector<KeyValue> headers;
  AuthConfig auth = AuthNone{};
  RequestBody body;
  std::vector<ResponseExtractor> extractors;
  std::optional<Uuid> on_401_refresh_request_id;
  friend bool operator==(const ApiRequest&, const ApiRequest&) = default;
};

struct EnvVar {
  bool enabled = true;
  std::string key;
  std::string value;
  bool secret = false;
  friend bool operator==(const EnvVar&, const EnvVar&) = default;
};

struct Environment {
  Uuid id;
  std::string name;
  std::vector<EnvVar> variables;
  // Stem (file name without ".json") of the file it was loaded from or last
  // saved under, as raw bytes; never part of the JSON form.
  std::optional<std::string> file_stem;
  friend bool operator==(const Environment&, const Environment&) = default;
};

struct Collection {
  Uuid id;
  std::string name;
  std::string description;
  std::vector<FolderPath> folders;
  std::vector<ApiRequest> requests;
  std::optional<std::string> file_stem;  // as for Environment
  friend bool operator==(const Collection&, const Collection&) = default;
};

// Milliseconds as a whole number; wide enough for any value a history file holds.
using DurationMs = unsigned __int128;

struct HistoryEntry {
  Uuid id;
  LocalDateTime timestamp;
  ApiRequest request;
  // Absent together when the send failed.
  std::optional<std::uint16_t> status;
  std::optional<DurationMs> duration_ms;
  std::optional<std::uint64_t> size_bytes;
  // Set when the entry keeps only the start of the request's texts that the
  // history counts (history_entry.hpp): their size in bytes as they were sent.
  std::optional<std::uint64_t> cut_body_bytes{};
  friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

struct SavedWorkspaceTab {
  ApiRequest request;
  std::optional<Uuid> collection_id;
  bool dirty = false;
  std::string req_sub_tab = "params";
  std::string resp_sub_tab = "body";
  friend bool operator==(const SavedWorkspaceTab&, const SavedWorkspaceTab&) = default;
};

struct WorkspacePrefs {
  std::optional<Uuid> active_env_id;
  std::vector<SavedWorkspaceTab> open_tabs;
  std::uint64_t active_tab_idx = 0;
  friend bool operator==(const WorkspacePrefs&, const WorkspacePrefs&) = default;
};

// ---- Constructors and row helpers ----

ApiRequest new_api_request();
RequestBody request_body_default();
KeyValue key_value_new(std::string_view key, std::string_view value);
KeyValue cookie_header(std::string value);
KeyValue content_type_header(std::string_view value);
FormField form_field_text(std::string_view key, std::string_view value);
FormField form_field_file(std::string_view key, std::string_view path);

// Forgiving method reading for foreign text: White_Space trimmed, ASCII case ignored.
std::optional<HttpMethod> parse_http_method(std::string_view text);

Collection new_collection(std::string_view name);
Environment new_environment_named(std::string name);
Environment new_environment(std::string_view name);

// The first record with this id (collections, environments, requests), or none.
template <class T>
T* find_by_id(std::vector<T>& items, const Uuid& id) {
  auto it = std::find_if(items.begin(), items.end(), [&](const T& item) { return item.id == id; });
  return it == items.end() ? nullptr : &*it;
}

}  // namespace sorvel
