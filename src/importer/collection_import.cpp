#include "importer/collection_import.hpp"

#include <algorithm>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "exporter/postman_query.hpp"
#include "importer/byte_order_mark.hpp"
#include "importer/json_comments.hpp"
#include "model/blank_rows.hpp"
#include "model/folder_paths.hpp"
#include "model/json_as_written.hpp"
#include "model/json_members.hpp"
#include "model/json_read.hpp"
#include "model/json_write.hpp"
#include "model/record_readers.hpp"
#include "model/text.hpp"
#include "openapi/import_openapi.hpp"

namespace sorvel {

using Json = nlohmann::ordered_json;

namespace {

bool is_true(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// Present and a non-empty text.
std::optional<std::string> non_empty_key(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  auto it = element.find("key");
  if (it == element.end() || !it->is_string()) return std::nullopt;
  std::string key = it->get<std::string>();
  if (key.empty()) return std::nullopt;
  return key;
}

const Json* array_at(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return nullptr;
  return &*it;
}

std::expected<Collection, std::string> import_own_format(Collection read) {
  Collection out = std::move(read);
  out.id = new_uuid_v4();
  out.file_stem.reset();
  // A refresh link to a request of the same file follows that request to its
  // new copy: the original may be deleted, or never have existed here. A link
  // to a request outside the file is kept as written.
  std::unordered_map<Uuid, Uuid, UuidHash> new_ids;
  new_ids.reserve(out.requests.size());
  for (ApiRequest& request : out.requests) {
    Uuid fresh = new_uuid_v4();
    new_ids.try_emplace(request.id, fresh);  // a repeated id: links go to its first request
    request.id = fresh;
    append_blank_rows(request);
  }
  for (ApiRequest& request : out.requests) {
    if (!request.on_401_refresh_request_id) continue;
    auto it = new_ids.find(*request.on_401_refresh_request_id);
    if (it != new_ids.end()) request.on_401_refresh_request_id = it->second;
  }
  return out;
}

// A piece of a URL object: a text, or a number for ports.
std::string part_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_unsigned() || value.is_number_integer()) return value.dump();
  if (value.is_object()) return json_text_or_empty(value, "value");  // {"type", "value"} path segments
  return {};
}

// "host" and "path" come as arrays of pieces or as one text.
std::string joined_part(const Json& url, std::string_view key, char separator) {
  auto it = url.find(key);
  if (it == url.end()) return {};
  if (!it->is_array()) return part_text(*it);
  std::string out;
  bool first = true;
  for (const Json& piece : *it) {
    if (!first) out += separator;
    out += part_text(piece);
    first = false;
  }
  return out;
}

// The address of a URL object that has no "raw" text, from its parts, as
// the format's own tools join them (the query comes from "query").
std::string url_from_parts(const Json& url) {
  std::string out;
  std::string protocol = json_text_or_empty(url, "protocol");
  if (protocol.ends_with("://")) protocol.resize(protocol.size() - 3);
  else if (protocol.ends_with(':')) protocol.pop_back();
  if (!protocol.empty()) out += protocol + "://";
  out += joined_part(url, "host", '.');
  if (auto port = url.find("port"); port != url.end()) {
    std::string text = part_text(*port);
    if (!text.empty()) out += ":" + text;
  }
  if (url.contains("path")) {
    std::string path = joined_part(url, "path", '/');
    if (!path.starts_with('/')) out += '/';
    out += path;
  }
  return out;
}

// Query keys and values are stored as what they mean, so that sending them
// gives the bytes the collection wrote.
void put_url(ApiRequest& request, const Json& url) {
  if (url.is_object()) {
    std::string raw = json_text_or_empty(url, "raw");
    if (is_blank(raw)) raw = url_from_parts(url);
    request.url = raw.substr(0, raw.find('?'));
    if (const Json* query = array_at(url, "query")) {
      for (const Json& element : *query) {
        KeyValue row;
        row.key = postman_query_meaning(json_text_or_empty(element, "key"));
        row.value = postman_query_meaning(json_text_or_empty(element, "value"));
        if (row.key.empty() && row.value.empty()) continue;
        row.enabled = !is_true(element, "disabled");
        row.description = json_text_or_empty(element, "description");
        request.params.push_back(std::move(row));
      }
    }
  } else if (url.is_string()) {
    const std::string& text = url.get_ref<const std::string&>();
    std::size_t q = text.find('?');
    request.url = text.substr(0, q);
    if (q == std::string::npos) return;
    std::string_view rest = std::string_view(text).substr(q + 1);
    while (true) {
      std::size_t amp = rest.find('&');
      std::string_view piece = rest.substr(0, amp);
      std::size_t eq = piece.find('=');
      KeyValue row = key_value_new(postman_query_meaning(piece.substr(0, eq)),
                                   postman_query_meaning(eq == std::string_view::npos ? "" : piece.substr(eq + 1)));
      if (!row.key.empty() || !row.value.empty()) request.params.push_back(std::move(row));
      if (amp == std::string_view::npos) break;
      rest = rest.substr(amp + 1);
    }
  }
}

// The "language" text of a raw body's options, when it has one.
const std::string* raw_language(const Json& body) {
  auto options = body.find("options");
  if (options == body.end() || !options->is_object()) return nullptr;
  auto raw = options->find("raw");
  if (raw == options->end() || !raw->is_object()) return nullptr;
  auto language = raw->find("language");
  return language != raw->end() && language->is_string() ? language->get_ptr<const std::string*>() : nullptr;
}

bool has_raw_language(const Json& body) {
  const std::string* language = raw_language(body);
  return language && !language->empty();
}

bool raw_language_is_json(const Json& body) {
  const std::string* language = raw_language(body);
  return language && ascii_iequals(*language, "json");
}

// A GraphQL body is sent as the JSON document a GraphQL server reads. The
// variables are a JSON text in the format; one that does not parse (it may
// hold {{placeholders}} that make it JSON once substituted) is written as it
// stands.
std::string graphql_json_text(const Json& body) {
  auto graphql = body.find("graphql");
  const Json none = Json::object();
  const Json& fields = graphql != body.end() && graphql->is_object() ? *graphql : none;
  std::string variables = "{}";
  if (auto it = fields.find("variables"); it != fields.end()) {
    if (it->is_string()) {
      std::string_view text = trim_white_space(it->get_ref<const std::string&>());
      if (auto parsed = parse_json_as_written(text)) variables = json_to_pretty_text(*parsed);
      else if (!text.empty()) variables = std::string(text);
    } else if (it->is_object() || it->is_array()) {
      variables = json_to_pretty_text(*it);
    }
  }
  std::string indented;
  for (char c : variables) {
    indented += c;
    if (c == '\n') indented += "  ";
  }
  return "{\n  \"query\": " + json_to_compact_text(Json(json_text_or_empty(fields, "query"))) + ",\n  \"variables\": " +
         indented + "\n}";
}

// One form-data element as rows: a file field whose "src" is a list sends
// one part per path under the field's key; an empty list sends none and is
// kept as a disabled row so that the field is not lost.
void put_form_data_rows(std::vector<FormField>& out, const std::string& key, const Json& element) {
  const bool enabled = !is_true(element, "disabled");
  if (json_text_or_empty(element, "type") != "file") {
    FormField field = form_field_text(key, json_text_or_empty(element, "value"));
    field.enabled = enabled;
    out.push_back(std::move(field));
    return;
  }
  const std::string content_type = json_text_or_empty(element, "contentType");
  auto add = [&](std::string path, bool on) {
    FormField field = form_field_file(key, std::move(path));
    field.content_type = content_type;
    field.enabled = on;
    out.push_back(std::move(field));
  };
  auto src = element.find("src");
  if (src == element.end() || !src->is_array()) return add(json_text_or_empty(element, "src"), enabled);
  std::size_t added = 0;
  for (const Json& path : *src) {
    if (!path.is_string() || path.get_ref<const std::string&>().empty()) continue;
    add(path.get<std::string>(), enabled);
    ++added;
  }
  if (added == 0) add("", false);
}

// A Content-Type row that marks a raw body as JSON, as the format's runner
// reads it: the first enabled one, "application/json" or a type of the
// JSON family ("application/vnd.api+json"), parameters allowed.
bool content_type_row_is_json(const std::vector<KeyValue>& headers) {
  for (const KeyValue& row : headers) {
    if (!row.enabled || !ascii_iequals(trim_white_space(row.key), "content-type")) continue;
    std::string type = ascii_lower(trim_white_space(row.value));
    if (!type.starts_with("application/")) return false;
    std::string_view subtype = std::string_view(type).substr(12);
    subtype = subtype.substr(0, subtype.find_first_of("; \t"));
    return subtype.starts_with("json") || subtype.find("+json") != std::string_view::npos;
  }
  return false;
}

// When no row of a form is on, the format's runner sends no body and no
// Content-Type: the rows are kept, under no body.
void no_body_unless_any_enabled(RequestBody& out, bool any_enabled) {
  if (!any_enabled) out.body_type = BodyType::None;
}

// `headers`: the request's rows, which may mark a raw body as JSON.
void put_body(RequestBody& out, const Json& body, const std::vector<KeyValue>& headers) {
  // The format's runner sends no body that is switched off.
  if (is_true(body, "disabled")) return;
  auto mode_it = body.find("mode");
  if (mode_it == body.end() || !mode_it->is_string()) return;
  const std::string& mode = mode_it->get_ref<const std::string&>();
  if (mode == "urlencoded") {
    out.body_type = BodyType::FormUrlEncoded;
    out.url_encoded.clear();
    if (const Json* rows = array_at(body, "urlencoded")) {
      for (const Json& element : *rows) {
        auto key = non_empty_key(element);
        if (!key) continue;
        KeyValue row = key_value_new(*key, json_text_or_empty(element, "value"));
        row.enabled = !is_true(element, "disabled");
        out.url_encoded.push_back(std::move(row));
      }
    }
    // No row: the format's runner sends no body, not an empty form.
    if (out.url_encoded.empty()) out = request_body_default();
    no_body_unless_any_enabled(out, std::any_of(out.url_encoded.begin(), out.url_encoded.end(),
                                                [](const KeyValue& row) { return row.enabled; }));
  } else if (mode == "formdata") {
    out.body_type = BodyType::Multipart;
    out.multipart.clear();
    bool any_enabled = false;  // a file field with an empty list is on, though its row is not
    if (const Json* rows = array_at(body, "formdata")) {
      for (const Json& element : *rows) {
        auto key = non_empty_key(element);
        if (!key) continue;
        put_form_data_rows(out.multipart, *key, element);
        any_enabled = any_enabled || !is_true(element, "disabled");
      }
    }
    // No field: no body, rather than a multipart body of only its end.
    if (out.multipart.empty()) out = request_body_default();
    no_body_unless_any_enabled(out, any_enabled);
  } else if (mode == "graphql") {
    out.body_type = BodyType::Json;
    out.raw = graphql_json_text(body);
  } else if (mode == "raw") {
    out.raw = json_text_or_empty(body, "raw");
    // The runner takes comments out of a JSON body before sending it: one
    // marked JSON by its language, or by its Content-Type row when it names
    // no language.
    if (raw_language_is_json(body) || (!has_raw_language(body) && content_type_row_is_json(headers))) {
      if (auto stripped = json_without_comments(out.raw)) out.raw = std::move(*stripped);
    }
    std::string_view trimmed = trim_white_space(out.raw);
    if (trimmed.empty()) {
      out.body_type = BodyType::None;
    } else if (raw_language_is_json(body) || parse_json_text(trimmed).has_value()) {
      out.body_type = BodyType::Json;
    } else {
      out.body_type = BodyType::RawText;
    }
  }
}

// Format 1 documents: a flat "requests" list with an "order" of ids, and
// requests that name their collection or carry a "dataMode".
bool is_postman_v1(const Json& doc) {
  if (!doc.is_object() || doc.contains("info")) return false;
  const Json* requests = array_at(doc, "requests");
  if (!requests) return false;
  if (array_at(doc, "order") || doc.contains("folders_order")) return true;
  for (const Json& request : *requests) {
    if (request.is_object() && (request.contains("collectionId") || request.contains("dataMode"))) return true;
  }
  return false;
}

// The Postman API answers with the collection inside {"collection": ...}.
const Json& unwrapped_postman(const Json& doc) {
  if (!doc.is_object() || doc.contains("info") || doc.contains("item")) return doc;
  auto inner = doc.find("collection");
  return inner != doc.end() && inner->is_object() ? *inner : doc;
}

// An item's or folder's protocolProfileBehavior.disableBodyPruning when it
// sets one; otherwise the setting above it.
bool body_pruning_disabled_at(const Json& element, bool inherited) {
  auto behavior = element.find("protocolProfileBehavior");
  if (behavior == element.end() || !behavior->is_object()) return inherited;
  auto disabled = behavior->find("disableBodyPruning");
  if (disabled == behavior->end() || !disabled->is_boolean()) return inherited;
  return disabled->get<bool>();
}

std::expected<Collection, std::string> import_postman(const Json& wrapped, CollectionImportNotes* notes) {
  const Json& doc = unwrapped_postman(wrapped);
  if (is_postman_v1(doc)) return std::unexpected(std::string(kPostmanV1Message));
  // Some tools write a 2.x collection without "info": its item list still
  // says what it is.
  if (!doc.is_object() || (!doc.contains("info") && !array_at(doc, "item"))) {
    return std::unexpected(std::string(kPostmanNoInfoMessage));
  }
  static const Json kNoInfo;
  auto info_it = doc.find("info");
  const Json& info = info_it != doc.end() ? *info_it : kNoInfo;
  Collection out = new_collection(kPostmanDefaultName);
  if (info.is_object()) {
    auto name = info.find("name");
    if (name != info.end() && name->is_string()) out.name = name->get<std::string>();
    out.description = json_text_or_empty(info, "description");
  }
  const Json* items = array_at(doc, "item");
  if (!items) return std::unexpected(std::string(kPostmanNoItemMessage));
  AuthConfig auth = AuthNone{};
  if (auto it = doc.find("auth"); it != doc.end()) {
    if (auto read = postman_auth_to_config(*it)) auth = *read;
  }
  walk_postman_items(*items, {}, auth, out.folders, out.requests, notes, body_pruning_disabled_at(doc, false));
  if (out.folders.empty() && out.requests.empty()) return std::unexpected(std::string(kPostmanEmptyMessage));
  return out;
}

void put_header_row(ApiRequest& request, std::string key, std::string value, bool enabled, std::string description) {
  request.headers.push_back(KeyValue{enabled, std::move(key), std::move(value), std::move(description)});
}

// Format 2.0 also allows the headers as one text of "Name: value" lines.
void put_header_text(ApiRequest& request, std::string_view text) {
  while (!text.empty()) {
    std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view key = trim_white_space(line.substr(0, colon));
    if (key.empty()) continue;
    put_header_row(request, std::string(key), std::string(trim_white_space(line.substr(colon + 1))), true, {});
  }
}

void put_headers(ApiRequest& request, const Json& request_value) {
  auto it = request_value.find("header");
  if (it == request_value.end()) return;
  if (it->is_string()) {
    put_header_text(request, it->get_ref<const std::string&>());
    return;
  }
  if (!it->is_array()) return;
  for (const Json& element : *it) {
    auto key = non_empty_key(element);
    if (!key) continue;
    put_header_row(request, *key, json_text_or_empty(element, "value"), !is_true(element, "disabled"),
                   json_text_or_empty(element, "description"));
  }
}

// An OAuth 2.0 access token is sent as the format's runner sends it: in the
// Authorization header behind its prefix ("Bearer" unless another is given),
// or as the access_token query parameter. Without a token there is nothing
// to send and the enclosing authentication applies.
std::optional<AuthConfig> oauth2_to_config(const Json& params) {
  auto token = postman_kv_value(params, "accessToken");
  if (!token || is_blank(*token)) return std::nullopt;
  if (ascii_iequals(postman_kv_value(params, "tokenType").value_or(""), "mac")) return std::nullopt;
  const std::string add_to = postman_kv_value(params, "addTokenTo").value_or("header");
  if (add_to == "queryParams") return AuthConfig{AuthApiKey{"access_token", *token, AddTo::Query}};
  if (add_to != "header") return std::nullopt;
  auto prefix_text = postman_kv_value(params, "headerPrefix");
  const std::string prefix = prefix_text ? std::string(trim_white_space(*prefix_text)) : std::string("Bearer");
  if (ascii_iequals(prefix, "Bearer")) return AuthConfig{AuthBearer{*token}};
  return AuthConfig{AuthApiKey{"Authorization", prefix.empty() ? *token : prefix + " " + *token, AddTo::Header}};
}

// The name of a folder element; unnamed folders are numbered in their list
// ("Folder 1", "Folder 2", ...) past the names of their named siblings, so
// that they do not merge.
class FolderNamer {
 public:
  explicit FolderNamer(const Json& items) : items_(items) {}

  std::string unnamed() {
    if (!taken_) {
      taken_.emplace();
      for (const Json& element : items_) {
        if (auto name = item_name(element); name && array_at(element, "item")) taken_->insert(*name);
      }
    }
    std::string name;
    do name = "Folder " + std::to_string(++count_);
    while (taken_->contains(name));
    return name;
  }

  static std::optional<std::string> item_name(const Json& element) {
    auto it = element.find("name");
    if (it == element.end() || !it->is_string()) return std::nullopt;
    std::string_view trimmed = trim_white_space(it->get_ref<const std::string&>());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
  }

 private:
  const Json& items_;
  std::optional<std::unordered_set<std::string>> taken_;
  int count_ = 0;
};

}  // namespace

std::optional<std::string> postman_kv_value(const Json& array, std::string_view key) {
  // Format 2.0 writes the parameters as one object instead of key/value rows.
  if (array.is_object()) {
    auto v = array.find(key);
    if (v != array.end() && v->is_string()) return v->get<std::string>();
    return std::nullopt;
  }
  if (!array.is_array()) return std::nullopt;
  for (const Json& element : array) {
    if (!element.is_object()) continue;
    auto k = element.find("key");
    if (k == element.end() || !k->is_string() || k->get_ref<const std::string&>() != key) continue;
    auto v = element.find("value");
    if (v != element.end() && v->is_string()) return v->get<std::string>();
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<AuthConfig> postman_auth_to_config(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto type_it = value.find("type");
  if (type_it == value.end() || !type_it->is_string()) return std::nullopt;
  const std::string& type = type_it->get_ref<const std::string&>();
  auto params = [&](std::string_view name) -> const Json& {
    static const Json none = Json::array();
    auto it = value.find(name);
    return it != value.end() && (it->is_array() || it->is_object()) ? *it : none;
  };
  if (type == "noauth") return AuthConfig{AuthNone{}};
  if (type == "bearer") return AuthConfig{AuthBearer{postman_kv_value(params("bearer"), "token").value_or("")}};
  if (type == "basic") {
    const Json& basic = params("basic");
    return AuthConfig{AuthBasic{postman_kv_value(basic, "username").value_or(""),
                                postman_kv_value(basic, "password").value_or("")}};
  }
  if (type == "apikey") {
    const Json& apikey = params("apikey");
    AuthApiKey key;
    key.key = postman_kv_value(apikey, "key").value_or("");
    key.value = postman_kv_value(apikey, "value").value_or("");
    auto in = postman_kv_value(apikey, "in");
    key.add_to = in && ascii_iequals(*in, "query") ? AddTo::Query : AddTo::Header;
    return AuthConfig{key};
  }
  if (type == "oauth2") return oauth2_to_config(params("oauth2"));
  return std::nullopt;
}

bool postman_method_read_as_get(const Json& request_value) {
  if (!request_value.is_object()) return false;
  auto method = request_value.find("method");
  if (method == request_value.end() || !method->is_string()) return false;
  const std::string& text = method->get_ref<const std::string&>();
  return !is_blank(text) && !parse_http_method(text).has_value();
}

ApiRequest postman_request_to_api_request(const std::string& name, const FolderPath& folder_path,
                                          const AuthConfig& inherited_auth, const Json& request_value) {
  ApiRequest request = new_api_request();
  request.name = name;
  request.folder_path = folder_path;
  request.params.clear();
  request.headers.clear();
  request.auth = inherited_auth;
  if (request_value.is_string()) {
    request.url = request_value.get<std::string>();
  } else if (request_value.is_object()) {
    auto method = request_value.find("method");
    if (method != request_value.end() && method->is_string()) {
      request.method = parse_http_method(method->get_ref<const std::string&>()).value_or(HttpMethod::Get);
    }
    if (auto url = request_value.find("url"); url != request_value.end()) put_url(request, *url);
    put_headers(request, request_value);
    if (auto auth = request_value.find("auth"); auth != request_value.end()) {
      if (auto read = postman_auth_to_config(*auth)) request.auth = *read;
    }
    if (auto body = request_value.find("body"); body != request_value.end() && body->is_object()) {
      put_body(request.body, *body, request.headers);
    }
  }
  append_blank_rows(request);
  return request;
}

namespace {

// The methods whose body the format's runner drops; a request without a
// method is its GET.
bool runner_drops_body(const Json& request_value) {
  if (!request_value.is_object()) return true;
  auto method = request_value.find("method");
  if (method == request_value.end() || !method->is_string()) return true;
  std::string_view text = trim_white_space(method->get_ref<const std::string&>());
  if (text.empty()) return true;
  for (std::string_view dropped : {"GET", "HEAD", "COPY", "PURGE", "UNLOCK"})
    if (ascii_iequals(text, dropped)) return true;
  return false;
}

// A body in the format's "file" mode that the runner would send.
bool has_file_body(const Json& request_value) {
  if (!request_value.is_object()) return false;
  auto body = request_value.find("body");
  if (body == request_value.end() || !body->is_object() || is_true(*body, "disabled")) return false;
  if (json_text_or_empty(*body, "mode") != "file") return false;
  auto file = body->find("file");
  return file != body->end() && file->is_object() && !is_blank(json_text_or_empty(*file, "src"));
}

// A placeholder whose name starts with "$": a value the format's runner
// generates, not a variable.
bool uses_dynamic_variable(std::string_view text) {
  std::size_t close = 0;  // found once for all marks before it: the scan stays linear
  for (std::size_t at = text.find("{{$"); at != std::string_view::npos; at = text.find("{{$", at + 1)) {
    if (close < at + 3) close = text.find("}}", at + 3);
    if (close == std::string_view::npos) return false;
    std::string_view name = text.substr(at + 3, close - at - 3);
    if (!name.empty() && name.find_first_of("{\n") == std::string_view::npos) return true;
  }
  return false;
}

// In what a send of the request uses.
bool request_uses_dynamic_variables(const ApiRequest& request) {
  auto in_rows = [](const auto& rows) {
    return std::any_of(rows.begin(), rows.end(), [](const auto& row) {
      return row.enabled && (uses_dynamic_variable(row.key) || uses_dynamic_variable(row.value));
    });
  };
  if (uses_dynamic_variable(request.url) || in_rows(request.params) || in_rows(request.headers)) return true;
  const bool in_auth = std::visit(
      [](const auto& auth) {
        using T = std::decay_t<decltype(auth)>;
        if constexpr (std::is_same_v<T, AuthBearer>) return uses_dynamic_variable(auth.token);
        else if constexpr (std::is_same_v<T, AuthBasic>)
          return uses_dynamic_variable(auth.username) || uses_dynamic_variable(auth.password);
        else if constexpr (std::is_same_v<T, AuthApiKey>)
          return uses_dynamic_variable(auth.key) || uses_dynamic_variable(auth.value);
        else return false;
      },
      request.auth);
  if (in_auth) return true;
  switch (request.body.body_type) {
    case BodyType::Json:
    case BodyType::RawText:
      return uses_dynamic_variable(request.body.raw);
    case BodyType::FormUrlEncoded:
      return in_rows(request.body.url_encoded);
    case BodyType::Multipart:
      return in_rows(request.body.multipart);
    case BodyType::None:
      break;
  }
  return false;
}

void add_postman_request(std::vector<ApiRequest>& requests, const std::string& name, const FolderPath& folder_path,
                         const AuthConfig& auth, const Json& request_value, bool body_pruning_disabled,
                         CollectionImportNotes* notes) {
  ApiRequest request = postman_request_to_api_request(name, folder_path, auth, request_value);
  const bool body_dropped = !body_pruning_disabled && runner_drops_body(request_value);
  if (body_dropped) request.body = request_body_default();
  if (notes) {
    if (postman_method_read_as_get(request_value)) ++notes->methods_read_as_get;
    if (!body_dropped && has_file_body(request_value)) ++notes->file_bodies_left_out;
    if (request_uses_dynamic_variables(request)) ++notes->dynamic_variables;
  }
  requests.push_back(std::move(request));
}

}  // namespace

void walk_postman_items(const Json& items, const FolderPath& folder_path, const AuthConfig& inherited_auth,
                        std::vector<FolderPath>& folders, std::vector<ApiRequest>& requests,
                        CollectionImportNotes* notes, bool body_pruning_disabled) {
  if (!items.is_array()) return;
  // An explicit stack: documents from outside decide how deep folders go.
  // A frame walks one item list; the request of an element that is also a
  // folder is built when its folder's frame is done, after the requests
  // inside it.
  struct PendingRequest {
    std::string name;
    const Json* value;
    AuthConfig auth;
    bool body_pruning_disabled;
  };
  struct Frame {
    const Json* items;
    std::size_t next;
    FolderPath path;
    AuthConfig auth;
    bool body_pruning_disabled;
    FolderNamer namer;
    std::optional<PendingRequest> after;
  };
  std::vector<Frame> stack;
  stack.push_back(
      Frame{&items, 0, folder_path, inherited_auth, body_pruning_disabled, FolderNamer(items), std::nullopt});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.items->size()) {
      std::optional<PendingRequest> after = std::move(frame.after);
      stack.pop_back();
      if (after)
        add_postman_request(requests, after->name, stack.back().path, after->auth, *after->value,
                            after->body_pruning_disabled, notes);
      continue;
    }
    const Json& element = (*frame.items)[frame.next++];
    if (!element.is_object()) continue;
    std::optional<std::string> own_name = FolderNamer::item_name(element);
    AuthConfig auth = frame.auth;
    if (auto it = element.find("auth"); it != element.end()) {
      if (auto read = postman_auth_to_config(*it)) auth = *read;
    }
    const bool pruning_disabled = body_pruning_disabled_at(element, frame.body_pruning_disabled);
    std::optional<PendingRequest> request;
    if (auto it = element.find("request"); it != element.end()) {
      request = PendingRequest{own_name.value_or("Request"), &*it, auth, pruning_disabled};
    }
    const Json* children = array_at(element, "item");
    if (!children) {
      if (request)
        add_postman_request(requests, request->name, frame.path, request->auth, *request->value,
                            request->body_pruning_disabled, notes);
      continue;
    }
    FolderPath path = frame.path;
    path.push_back(own_name ? *own_name : frame.namer.unnamed());
    if (std::find(folders.begin(), folders.end(), path) == folders.end()) folders.push_back(path);
    // `frame` is not used past this point: the push may move it.
    stack.push_back(Frame{children, 0, std::move(path), std::move(auth), pruning_disabled, FolderNamer(*children),
                          std::move(request)});
  }
}

std::expected<Collection, std::string> import_collection_text_with(std::string_view text,
                                                                   const OpenApiCollectionImport& openapi,
                                                                   CollectionImportNotes* notes) {
  text = without_utf8_bom(text);
  auto doc = parse_json_text(text);
  if (!doc) {
    // YAML only imports as OpenAPI or Swagger.
    auto imported = openapi(text);
    if (imported) return imported;
    return std::unexpected(std::string(kInvalidJsonFilePrefix) + doc.error());
  }
  if (doc->is_object()) {
    if ((doc->contains("openapi") || doc->contains("swagger")) && doc->contains("paths")) return openapi(text);
    if (doc->contains("requests") && doc->contains("name")) {
      // A document that does not read as the own format is judged as Postman.
      if (auto own = collection_from_json_value(*doc)) return import_own_format(std::move(*own));
    }
  }
  return import_postman(*doc, notes);
}

std::expected<Collection, std::string> import_collection_text(std::string_view text, CollectionImportNotes* notes) {
  auto imported = import_collection_text_with(
      text,
      [](std::string_view document) -> std::expected<Collection, std::string> {
        auto imported = import_openapi(document, std::nullopt, false);
        if (!imported) return std::unexpected(imported.error());
        return std::move(imported->collection);
      },
      notes);
  // What is taken in also exports to Postman and reads back.
  if (imported && collection_too_deep(*imported)) return std::unexpected(folder_too_deep_message());
  return imported;
}

std::string methods_read_as_get_message(std::size_t count) {
  if (count == 0) return {};
  return std::to_string(count) + " request có method mà Sorvel không gửi được; các request này được nhập với method GET.";
}

std::string file_bodies_left_out_message(std::size_t count) {
  if (count == 0) return {};
  return std::to_string(count) +
         " request có body là một file mà Sorvel không gửi được; các request này được nhập không có body.";
}

std::string dynamic_variables_message(std::size_t count) {
  if (count == 0) return {};
  return std::to_string(count) +
         " request dùng biến động của Postman ({{$guid}}, {{$timestamp}}, ...) mà Sorvel không tạo; các biến này "
         "được giữ nguyên như đã viết.";
}

std::string collection_import_message(const CollectionImportNotes& notes) {
  std::string out;
  for (const std::string& part : {methods_read_as_get_message(notes.methods_read_as_get),
                                  file_bodies_left_out_message(notes.file_bodies_left_out),
                                  dynamic_variables_message(notes.dynamic_variables)}) {
    if (part.empty()) continue;
    if (!out.empty()) out += ' ';
    out += part;
  }
  return out;
}

}  // namespace sorvel
