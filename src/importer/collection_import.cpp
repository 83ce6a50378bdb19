#include "importer/collection_import.hpp"

#include "model/blank_rows.hpp"
#include "model/json_read.hpp"
#include "model/record_readers.hpp"
#include "model/text.hpp"
#include "openapi/import_openapi.hpp"

namespace sorvel {

using Json = nlohmann::ordered_json;

namespace {

std::string text_or_empty(const Json& object, std::string_view key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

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
  for (ApiRequest& request : out.requests) {
    // Refresh links keep the ids they were exported with.
    request.id = new_uuid_v4();
    append_blank_rows(request);
  }
  return out;
}

void put_url(ApiRequest& request, const Json& url) {
  if (url.is_object()) {
    std::string raw = text_or_empty(url, "raw");
    request.url = raw.substr(0, raw.find('?'));
    if (const Json* query = array_at(url, "query")) {
      for (const Json& element : *query) {
        KeyValue row;
        row.key = text_or_empty(element, "key");
        row.value = text_or_empty(element, "value");
        if (row.key.empty() && row.value.empty()) continue;
        row.enabled = !is_true(element, "disabled");
        row.description = text_or_empty(element, "description");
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
      KeyValue row = key_value_new(piece.substr(0, eq), eq == std::string_view::npos ? "" : piece.substr(eq + 1));
      if (!row.key.empty() || !row.value.empty()) request.params.push_back(std::move(row));
      if (amp == std::string_view::npos) break;
      rest = rest.substr(amp + 1);
    }
  }
}

bool raw_language_is_json(const Json& body) {
  auto options = body.find("options");
  if (options == body.end() || !options->is_object()) return false;
  auto raw = options->find("raw");
  if (raw == options->end() || !raw->is_object()) return false;
  auto language = raw->find("language");
  return language != raw->end() && language->is_string() && ascii_iequals(language->get<std::string>(), "json");
}

void put_body(RequestBody& out, const Json& body) {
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
        KeyValue row = key_value_new(*key, text_or_empty(element, "value"));
        row.enabled = !is_true(element, "disabled");
        out.url_encoded.push_back(std::move(row));
      }
    }
  } else if (mode == "formdata") {
    out.body_type = BodyType::Multipart;
    out.multipart.clear();
    if (const Json* rows = array_at(body, "formdata")) {
      for (const Json& element : *rows) {
        auto key = non_empty_key(element);
        if (!key) continue;
        if (text_or_empty(element, "type") == "file") {
          out.multipart.push_back(form_field_file(*key, text_or_empty(element, "src")));
        } else {
          out.multipart.push_back(form_field_text(*key, text_or_empty(element, "value")));
        }
      }
    }
  } else if (mode == "raw") {
    out.raw = text_or_empty(body, "raw");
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

std::expected<Collection, std::string> import_postman(const Json& doc) {
  if (!doc.is_object() || !doc.contains("info")) return std::unexpected(std::string(kPostmanNoInfoMessage));
  const Json& info = doc["info"];
  Collection out = new_collection(kPostmanDefaultName);
  if (info.is_object()) {
    auto name = info.find("name");
    if (name != info.end() && name->is_string()) out.name = name->get<std::string>();
    out.description = text_or_empty(info, "description");
  }
  const Json* items = array_at(doc, "item");
  if (!items) return std::unexpected(std::string(kPostmanNoItemMessage));
  AuthConfig auth = AuthNone{};
  if (auto it = doc.find("auth"); it != doc.end()) {
    if (auto read = postman_auth_to_config(*it)) auth = *read;
  }
  walk_postman_items(*items, {}, auth, out.folders, out.requests);
  if (out.folders.empty() && out.requests.empty()) return std::unexpected(std::string(kPostmanEmptyMessage));
  return out;
}

}  // namespace

std::optional<std::string> postman_kv_value(const Json& array, std::string_view key) {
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
    return it != value.end() && it->is_array() ? *it : none;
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
  return std::nullopt;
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
    if (const Json* headers = array_at(request_value, "header")) {
      for (const Json& element : *headers) {
        auto key = non_empty_key(element);
        if (!key) continue;
        KeyValue row;
        row.key = *key;
        row.value = text_or_empty(element, "value");
        row.enabled = !is_true(element, "disabled");
        row.description = text_or_empty(element, "description");
        request.headers.push_back(std::move(row));
      }
    }
    if (auto auth = request_value.find("auth"); auth != request_value.end()) {
      if (auto read = postman_auth_to_config(*auth)) request.auth = *read;
    }
    if (auto body = request_value.find("body"); body != request_value.end() && body->is_object()) {
      put_body(request.body, *body);
    }
  }
  append_blank_rows(request);
  return request;
}

void walk_postman_items(const Json& items, const FolderPath& folder_path, const AuthConfig& inherited_auth,
                        std::vector<FolderPath>& folders, std::vector<ApiRequest>& requests) {
  if (!items.is_array()) return;
  for (const Json& element : items) {
    if (!element.is_object()) continue;
    std::string name = "Request";
    if (auto it = element.find("name"); it != element.end() && it->is_string()) {
      std::string_view trimmed = trim_white_space(it->get_ref<const std::string&>());
      if (!trimmed.empty()) name = std::string(trimmed);
    }
    AuthConfig auth = inherited_auth;
    if (auto it = element.find("auth"); it != element.end()) {
      if (auto read = postman_auth_to_config(*it)) auth = *read;
    }
    if (const Json* children = array_at(element, "item")) {
      FolderPath path = folder_path;
      path.push_back(name);
      bool known = false;
      for (const FolderPath& f : folders) known = known || f == path;
      if (!known) folders.push_back(path);
      walk_postman_items(*children, path, auth, folders, requests);
    }
    if (auto it = element.find("request"); it != element.end()) {
      requests.push_back(postman_request_to_api_request(name, folder_path, auth, *it));
    }
  }
}

std::expected<Collection, std::string> import_collection_text_with(std::string_view text,
                                                                   const OpenApiCollectionImport& openapi) {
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
  return import_postman(*doc);
}

std::expected<Collection, std::string> import_collection_text(std::string_view text) {
  return import_collection_text_with(text, [](std::string_view document) -> std::expected<Collection, std::string> {
    auto imported = import_openapi(document, std::nullopt, false);
    if (!imported) return std::unexpected(imported.error());
    return std::move(imported->collection);
  });
}

}  // namespace sorvel
