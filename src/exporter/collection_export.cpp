#include "exporter/collection_export.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "model/blank_rows.hpp"
#include "model/json_write.hpp"

namespace sorvel {

using Json = nlohmann::ordered_json;

std::string export_collection_json(const Collection& collection) {
  Collection copy = collection;
  for (ApiRequest& request : copy.requests) request = request_without_blank_rows(request);
  return collection_to_pretty_json(copy);
}

std::vector<PostmanEntry>& postman_folder_items(std::vector<PostmanEntry>& item_list, const FolderPath& folder_path) {
  std::vector<PostmanEntry>* current = &item_list;
  for (const std::string& name : folder_path) {
    PostmanEntry* found = nullptr;
    for (PostmanEntry& entry : *current) {
      if (entry.is_folder && entry.name == name) {
        found = &entry;
        break;
      }
    }
    if (!found) {
      PostmanEntry folder;
      folder.is_folder = true;
      folder.name = name;
      current->push_back(std::move(folder));
      found = &current->back();
    }
    current = &found->items;
  }
  return *current;
}

Json postman_items_to_json(const std::vector<PostmanEntry>& item_list) {
  Json out = Json::array();
  for (const PostmanEntry& entry : item_list) {
    if (entry.is_folder) {
      Json folder = Json::object();
      folder["name"] = entry.name;
      folder["item"] = postman_items_to_json(entry.items);
      out.push_back(std::move(folder));
    } else {
      out.push_back(entry.request);
    }
  }
  return out;
}

namespace {

Json kv_param(std::string_view key, std::string_view value) {
  Json p = Json::object();
  p["key"] = key;
  p["value"] = value;
  p["type"] = "string";
  return p;
}

Json postman_auth(const AuthConfig& auth) {
  Json out = Json::object();
  if (const auto* bearer = std::get_if<AuthBearer>(&auth)) {
    out["type"] = "bearer";
    out["bearer"] = Json::array({kv_param("token", bearer->token)});
  } else if (const auto* basic = std::get_if<AuthBasic>(&auth)) {
    out["type"] = "basic";
    out["basic"] = Json::array({kv_param("username", basic->username), kv_param("password", basic->password)});
  } else if (const auto* key = std::get_if<AuthApiKey>(&auth)) {
    out["type"] = "apikey";
    out["apikey"] = Json::array({kv_param("key", key->key), kv_param("value", key->value),
                                 kv_param("in", key->add_to == AddTo::Query ? "query" : "header")});
  } else {
    out["type"] = "noauth";
  }
  return out;
}

Json row_with_description(const KeyValue& row) {
  Json out = Json::object();
  out["key"] = row.key;
  out["value"] = row.value;
  out["description"] = row.description;
  out["disabled"] = !row.enabled;
  return out;
}

// Enabled rows as written in the address bar; nothing is encoded so that
// {{placeholders}} and the user's own escapes survive.
std::string raw_url(const ApiRequest& request) {
  std::string raw = request.url.substr(0, request.url.find('?'));
  std::string query;
  for (const KeyValue& row : request.params) {
    if (!row.enabled || (row.key.empty() && row.value.empty())) continue;
    if (!query.empty()) query += '&';
    query += row.key;
    if (!row.value.empty()) query += "=" + row.value;
  }
  if (!query.empty()) raw += "?" + query;
  return raw;
}

Json raw_body(const std::string& text, std::string_view language) {
  Json out = Json::object();
  out["mode"] = "raw";
  out["raw"] = text;
  Json raw = Json::object();
  raw["language"] = language;
  Json options = Json::object();
  options["raw"] = std::move(raw);
  out["options"] = std::move(options);
  return out;
}

Json postman_body(const RequestBody& body) {
  switch (body.body_type) {
    case BodyType::Json:
      return raw_body(body.raw, "json");
    case BodyType::RawText:
      return raw_body(body.raw, "text");
    case BodyType::FormUrlEncoded: {
      Json rows = Json::array();
      for (const KeyValue& row : body.url_encoded) {
        Json r = Json::object();
        r["key"] = row.key;
        r["value"] = row.value;
        r["type"] = "text";
        r["disabled"] = !row.enabled;
        rows.push_back(std::move(r));
      }
      Json out = Json::object();
      out["mode"] = "urlencoded";
      out["urlencoded"] = std::move(rows);
      return out;
    }
    case BodyType::Multipart: {
      Json fields = Json::array();
      for (const FormField& field : body.multipart) {
        Json f = Json::object();
        f["key"] = field.key;
        if (field.is_file) {
          f["src"] = field.value;
          f["type"] = "file";
        } else {
          f["value"] = field.value;
          f["type"] = "text";
        }
        f["disabled"] = !field.enabled;
        fields.push_back(std::move(f));
      }
      Json out = Json::object();
      out["mode"] = "formdata";
      out["formdata"] = std::move(fields);
      return out;
    }
    case BodyType::None:
      break;
  }
  return Json();
}

}  // namespace

Json postman_request_item(const ApiRequest& request) {
  Json req = Json::object();
  req["method"] = std::string(to_string(request.method));
  Json headers = Json::array();
  for (const KeyValue& row : request.headers) headers.push_back(row_with_description(row));
  req["header"] = std::move(headers);
  req["auth"] = postman_auth(request.auth);
  Json url = Json::object();
  url["raw"] = raw_url(request);
  Json query = Json::array();
  for (const KeyValue& row : request.params) query.push_back(row_with_description(row));
  url["query"] = std::move(query);
  req["url"] = std::move(url);
  if (request.body.body_type != BodyType::None) req["body"] = postman_body(request.body);

  Json item = Json::object();
  item["name"] = request.name;
  item["request"] = std::move(req);
  item["response"] = Json::array();
  return item;
}

std::string export_postman_collection(const Collection& collection) {
  std::vector<PostmanEntry> root;
  for (const FolderPath& path : collection.folders) postman_folder_items(root, path);
  for (const ApiRequest& request : collection.requests) {
    ApiRequest stored = request_without_blank_rows(request);
    PostmanEntry entry;
    entry.request = postman_request_item(stored);
    postman_folder_items(root, stored.folder_path).push_back(std::move(entry));
  }
  Json info = Json::object();
  info["_postman_id"] = to_string(collection.id);
  info["name"] = collection.name;
  info["description"] = collection.description;
  info["schema"] = std::string(kPostmanCollectionSchema);
  Json doc = Json::object();
  doc["info"] = std::move(info);
  doc["item"] = postman_items_to_json(root);
  return json_to_pretty_text(doc);
}

std::string export_file_slug(std::string_view name, std::string_view fallback) {
  std::string slug;
  bool last_was_replacement = false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  std::int32_t at = 0;
  while (at < length) {
    std::int32_t start = at;
    UChar32 cp;
    U8_NEXT(bytes, at, length, cp);
    bool keep = false;
    if (cp >= 0) {
      if (cp == '-' || cp == '_') {
        keep = true;
      } else {
        int8_t type = u_charType(cp);
        keep = u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) || type == U_DECIMAL_DIGIT_NUMBER ||
               type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
      }
    }
    if (keep) {
      slug.append(name.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
      last_was_replacement = false;
    } else if (!slug.empty() && !last_was_replacement) {
      slug += '-';
      last_was_replacement = true;
    }
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  if (slug.empty()) return std::string(fallback);
  return slug;
}

}  // namespace sorvel
