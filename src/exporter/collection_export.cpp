/*
 * Exports a Collection either as this program's own JSON or as a Postman collection, and derives
 * file names for exports. For Postman, export_postman_collection drops blank rows and turns each
 * request into an item with postman_request_item. It files the items into a folder tree built by
 * postman_folder_items and writes that tree with write_postman_items, which walks it with an
 * explicit stack. postman_request_item splits the stored URL with cut_url and postman_url_parts.
 * Both read a mask in which placeholders are blanked out, so separators inside them are ignored.
 */
#include "exporter/collection_export.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "exporter/postman_query.hpp"
#include "model/blank_rows.hpp"
#include "model/json_write.hpp"

namespace sorvel {

using Json = nlohmann::ordered_json;

std::string export_collection_json(const Collection& collection) {
  Collection copy = collection;
  // Blank rows are removed from a copy, so the caller's collection is left as it was.
  for (ApiRequest& request : copy.requests) request = request_without_blank_rows(request);
  return collection_to_pretty_json(copy);
}

std::vector<PostmanEntry>& postman_folder_items(std::vector<PostmanEntry>& item_list, const FolderPath& folder_path) {
  std::vector<PostmanEntry>* current = &item_list;
  for (const std::string& name : folder_path) {
    PostmanEntry* found = nullptr;
    // Folders match by exact name among folder entries only; a request item is never taken as a
    // folder.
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
      // A new folder is appended, so folders appear in the order they were first reached.
      current->push_back(std::move(folder));
      found = &current->back();
    }
    current = &found->items;
  }
  return *current;
}

PostmanEntry::~PostmanEntry() {
  if (items.empty()) return;
  // Children are moved onto a flat pending list and emptied one at a time, so destroying a deep
  // tree never nests destructor calls as deep as the tree.
  std::vector<PostmanEntry> pending = std::move(items);
  while (!pending.empty()) {
    // Once its children are moved out and cleared, `last` has no items, and its own destructor
    // returns at once.
    PostmanEntry last = std::move(pending.back());
    pending.pop_back();
    for (PostmanEntry& child : last.items) pending.push_back(std::move(child));
    last.items.clear();
  }
}

void write_postman_items(const std::vector<PostmanEntry>& item_list, JsonWriter& w) {
  // Each Level is a list being written and the index of its next entry.
  struct Level {
    const std::vector<PostmanEntry>* entries;
    std::size_t next;
  };
  w.begin_array();
  std::vector<Level> stack{{&item_list, 0}};
  while (!stack.empty()) {
    Level& level = stack.back();
    // A finished list closes its array. Every list but the root belongs to a folder object opened
    // below, which is closed here too.
    if (level.next == level.entries->size()) {
      stack.pop_back();
      w.end_array();
      if (!stack.empty()) w.end_object();  // the folder whose list this was
      continue;
    }
    const PostmanEntry& entry = (*level.entries)[level.next++];
    if (!entry.is_folder) {
      w.value_json(entry.request);
      continue;
    }
    w.begin_object();
    w.key("name");
    w.value_string(entry.name);
    w.key("item");
    w.begin_array();
    // The folder's object and item array stay open until its Level is popped. Pushing may
    // reallocate `stack`, but `level` is not used again in this pass.
    stack.push_back(Level{&entry.items, 0});
  }
}

namespace {

Json kv_param(std::string_view key, std::string_view value) {
  Json p = Json::object();
  p["key"] = key;
  p["value"] = value;
  p["type"] = "string";
  return p;
}

// Bearer, Basic and API key map to the bearer, basic and apikey lists; anything else becomes
// noauth.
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
    // "in" is "query" only for AddTo::Query; every other placement is written as "header".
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

// A query row as the format's tools write it back into a URL: a row with an
// empty value is the key alone when its value is null, "key=" when it is "".
Json query_row(const KeyValue& row) {
  Json out = row_with_description(row);
  if (row.value.empty()) out["value"] = nullptr;
  return out;
}

// Where {{placeholders}} stand, a copy of `text` holds '_' so that the
// separators inside them are not taken for the URL's own.
std::string mask_placeholders(std::string_view text) {
  std::string mask(text);
  std::size_t at = 0;
  // "a/{{x/y}}/b" masks to "a/_______/b", so only the outer slashes split.
  while ((at = mask.find("{{", at)) != std::string::npos) {
    std::size_t end = mask.find("}}", at + 2);
    if (end == std::string::npos) break;
    // A "{" or "}" before the closing mark means this "{{" is not a clean placeholder, and the
    // search restarts at that brace: "{{a{{b}}" masks only "{{b}}".
    std::size_t brace = mask.find_first_of("{}", at + 2);
    if (brace < end) {
      at = brace;
      continue;
    }
    for (std::size_t i = at; i < end + 2; ++i) mask[i] = '_';
    at = end + 2;
  }
  return mask;
}

Json split_at(std::string_view text, std::string_view mask, char separator) {
  Json out = Json::array();
  std::size_t start = 0;
  while (true) {
    // Pieces are cut from `text` at positions found in the same-length `mask`; the last runs to
    // the end, so "a." gives "a" and "".
    std::size_t at = mask.find(separator, start);
    out.push_back(std::string(text.substr(start, at - start)));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return out;
}

// A stored URL cut where the format's tools cut it: the address, the query
// typed into it (URL text, kept as written) and the fragment. Separators
// inside {{placeholders}} do not count.
struct UrlPieces {
  std::string base;
  std::vector<std::string> query;  // the non-empty pieces between "&"
  std::optional<std::string> hash;
};

UrlPieces cut_url(std::string_view url) {
  UrlPieces out;
  const std::string mask = mask_placeholders(url);
  std::size_t end = url.size();
  // The fragment is cut first, at the first unmasked "#", so a "?" after it stays in the hash.
  if (std::size_t at = mask.find('#'); at != std::string::npos) {
    out.hash = std::string(url.substr(at + 1));
    end = at;
  }
  // q may be npos; min then keeps the base up to the fragment.
  std::size_t q = std::string_view(mask).substr(0, end).find('?');
  out.base = std::string(url.substr(0, std::min(q, end)));
  if (q == std::string::npos) return out;
  std::size_t start = q + 1;
  while (start <= end) {
    std::size_t amp = std::string_view(mask).substr(0, end).find('&', start);
    if (amp == std::string::npos) amp = end;
    // Empty pieces are skipped: "?a=1&&b" gives "a=1" and "b".
    if (amp > start) out.query.push_back(std::string(url.substr(start, amp - start)));
    start = amp + 1;
  }
  return out;
}

// A parameter row as URL text: what the engine sends for it, so that the
// format's runner sends the same and the importer reads the row back.
KeyValue query_text_row(const KeyValue& row) {
  return KeyValue{row.enabled, postman_query_text(row.key), postman_query_text(row.value), row.description};
}

// The query typed into the URL, then the enabled rows.
std::string raw_url(const UrlPieces& pieces, const std::vector<KeyValue>& rows) {
  std::string raw = pieces.base;
  std::string query;
  for (const std::string& piece : pieces.query) {
    if (!query.empty()) query += '&';
    query += piece;
  }
  for (const KeyValue& row : rows) {
    // A row with both sides empty is left out, and an empty value writes the key alone, "k" rather
    // than "k=".
    if (!row.enabled || (row.key.empty() && row.value.empty())) continue;
    if (!query.empty()) query += '&';
    query += row.key;
    if (!row.value.empty()) query += "=" + row.value;
  }
  if (!query.empty()) raw += "?" + query;
  // Typed pieces come first, then rows, then the fragment: base "h/p", piece "a=1", row b=2 and
  // hash "x" give "h/p?a=1&b=2#x".
  if (pieces.hash) raw += "#" + *pieces.hash;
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
          if (!field.content_type.empty()) f["contentType"] = field.content_type;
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
  // Only reached for None, which postman_request_item never passes, so no body is written for it.
  return Json();
}

}  // namespace

Json postman_url_parts(std::string_view url) {
  Json parts = Json::object();
  const std::string mask_text = mask_placeholders(url);
  std::string_view mask = mask_text;
  std::string_view text = url;
  std::optional<std::string> hash;
  // Each cut is found in the mask and applied to both text and mask, keeping them aligned.
  if (std::size_t at = mask.find('#'); at != std::string_view::npos) {
    hash = std::string(text.substr(at + 1));
    text = text.substr(0, at);
    mask = mask.substr(0, at);
  }
  if (std::size_t at = mask.find("://"); at != std::string_view::npos) {
    parts["protocol"] = std::string(text.substr(0, at));
    std::size_t rest = at + 3;
    while (rest < mask.size() && mask[rest] == '/') ++rest;
    text = text.substr(rest);
    mask = mask.substr(rest);
  }
  std::optional<Json> path;
  if (std::size_t at = mask.find('/'); at != std::string_view::npos) {
    // Everything after the first remaining "/" is the path, split at each "/": "h/a/b/" gives a, b
    // and an empty last segment.
    path = split_at(text.substr(at + 1), mask.substr(at + 1), '/');
    text = text.substr(0, at);
    mask = mask.substr(0, at);
  }
  // rfind takes the last "@", so a user part holding "@" stays whole; the password starts after
  // its first ":".
  if (std::size_t at = mask.rfind('@'); at != std::string_view::npos) {
    std::string_view userinfo = text.substr(0, at);
    Json auth = Json::object();
    std::size_t colon = mask.substr(0, at).find(':');
    auth["user"] = std::string(userinfo.substr(0, colon));
    if (colon != std::string_view::npos) auth["password"] = std::string(userinfo.substr(colon + 1));
    parts["auth"] = std::move(auth);
    text = text.substr(at + 1);
    mask = mask.substr(at + 1);
  }
  std::optional<std::string> port;
  // The last ":" is a port separator only when no "]" follows it: "[::1]" has no port, while
  // "[::1]:8080" gives 8080.
  if (std::size_t at = mask.rfind(':'); at != std::string_view::npos && mask.find(']', at) == std::string_view::npos) {
    port = std::string(text.substr(at + 1));
    text = text.substr(0, at);
    mask = mask.substr(0, at);
  }
  // The host is split at dots and left out when nothing remains, as for a URL that is only a path.
  if (!text.empty()) parts["host"] = split_at(text, mask, '.');
  if (port) parts["port"] = *port;
  if (path) parts["path"] = std::move(*path);
  if (hash) parts["hash"] = *hash;
  return parts;
}

Json postman_request_item(const ApiRequest& request) {
  Json req = Json::object();
  req["method"] = std::string(to_string(request.method));
  Json headers = Json::array();
  for (const KeyValue& row : request.headers) headers.push_back(row_with_description(row));
  req["header"] = std::move(headers);
  req["auth"] = postman_auth(request.auth);
  Json url = Json::object();
  // The query typed into the URL and the param rows both become query entries, typed pieces first.
  const UrlPieces pieces = cut_url(request.url);
  std::vector<KeyValue> rows;
  for (const KeyValue& row : request.params) rows.push_back(query_text_row(row));
  url["raw"] = raw_url(pieces, rows);
  // Parts come from the base alone, so neither the query nor the fragment reaches host or path.
  Json parts = postman_url_parts(pieces.base);
  // Copying in this fixed order makes the url object list raw, then whichever of auth, protocol,
  // host, port and path exist.
  for (const char* key : {"auth", "protocol", "host", "port", "path"}) {
    if (auto it = parts.find(key); it != parts.end()) url[key] = std::move(*it);
  }
  Json query = Json::array();
  for (const std::string& piece : pieces.query) {
    std::size_t eq = piece.find('=');
    // A typed piece with no "=" gets a null value, as query_row does for an empty one, while "a="
    // keeps the empty string.
    Json row = row_with_description(key_value_new(piece.substr(0, eq), eq == std::string::npos ? "" : piece.substr(eq + 1)));
    if (eq == std::string::npos) row["value"] = nullptr;
    query.push_back(std::move(row));
  }
  for (const KeyValue& row : rows) query.push_back(query_row(row));
  url["query"] = std::move(query);
  if (pieces.hash) url["hash"] = *pieces.hash;
  req["url"] = std::move(url);
  if (request.body.body_type != BodyType::None) req["body"] = postman_body(request.body);

  Json item = Json::object();
  item["name"] = request.name;
  // Sorvel sends a GET or HEAD body as stored; the format's runner drops it
  // unless told otherwise.
  if (req.contains("body") && (request.method == HttpMethod::Get || request.method == HttpMethod::Head)) {
    Json behavior = Json::object();
    behavior["disableBodyPruning"] = true;
    item["protocolProfileBehavior"] = std::move(behavior);
  }
  item["request"] = std::move(req);
  item["response"] = Json::array();
  return item;
}

std::string export_postman_collection(const Collection& collection) {
  std::vector<PostmanEntry> root;
  // Folders are created first in the collection's order, so empty folders appear and folder order
  // does not depend on requests.
  for (const FolderPath& path : collection.folders) postman_folder_items(root, path);
  for (const ApiRequest& request : collection.requests) {
    ApiRequest stored = request_without_blank_rows(request);
    PostmanEntry entry;
    entry.request = postman_request_item(stored);
    // A request whose folder path is not listed creates those folders on the way.
    postman_folder_items(root, stored.folder_path).push_back(std::move(entry));
  }
  Json info = Json::object();
  info["_postman_id"] = to_string(collection.id);
  info["name"] = collection.name;
  info["description"] = collection.description;
  info["schema"] = std::string(kPostmanCollectionSchema);
  // Written level by level: the folder tree never becomes a value tree, whose
  // writer would recurse once per level.
  std::string out;
  PrettyJsonWriter w(out);
  w.begin_object();
  w.key("info");
  w.value_json(info);
  w.key("item");
  write_postman_items(root, w);
  w.end_object();
  return out;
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
    // U8_NEXT advances `at` past one character or one ill-formed sequence; for the latter cp is
    // negative and is dropped like any other character.
    U8_NEXT(bytes, at, length, cp);
    bool keep = false;
    if (cp >= 0) {
      if (cp == '-' || cp == '_') {
        keep = true;
      } else {
        int8_t type = u_charType(cp);
        // Kept characters: alphabetic ones, digits, letter numbers, other numbers, '-' and '_'.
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
  // A name with nothing kept, such as "!!!", gives the fallback unchanged.
  if (slug.empty()) return std::string(fallback);
  return slug;
}

std::string export_file_name(std::string_view name, std::string_view fallback, std::string_view suffix) {
  constexpr std::size_t kMaxFileNameBytes = 255;
  std::string slug = export_file_slug(name, fallback);
  // room is what 255 bytes leave after the suffix, and zero when the suffix alone is that long.
  const std::size_t room = kMaxFileNameBytes - std::min(suffix.size(), kMaxFileNameBytes);
  if (slug.size() > room) {
    // slug[cut] is the first byte dropped; stepping back over continuation bytes (10xxxxxx) keeps
    // the cut from splitting a multi-byte character.
    std::size_t cut = room;
    // Back to the first byte of a character.
    while (cut > 0 && (static_cast<unsigned char>(slug[cut]) & 0xC0) == 0x80) --cut;
    slug.resize(cut);
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    // If nothing but dashes fitted, the first `room` bytes of the fallback take the slug's place.
    if (slug.empty()) slug = std::string(fallback).substr(0, room);
  }
  return slug + std::string(suffix);
}

}  // namespace sorvel
