/*
 * Builds one request per OpenAPI or Swagger operation. openapi_security_schemes maps named schemes
 * once; security_to_auth turns a requirement into authentication and adds matching placeholders to
 * the shared variable list. openapi_operation_to_request chooses the folder, name and URL, then
 * merges path-item and operation parameters. It serialises those parameters into query, header and
 * cookie rows according to style and explode, and fills the body from Swagger body or formData
 * parameters. The OpenAPI 3 requestBody is applied last, after which an Accept header is added if
 * none exists.
 */
#include "openapi/operations.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "model/blank_rows.hpp"
#include "model/json_members.hpp"
#include "model/json_write.hpp"
#include "model/text.hpp"
#include "openapi/import_openapi.hpp"
#include "openapi/schema_example.hpp"

namespace sorvel {

namespace {

using Json = nlohmann::ordered_json;

// Header names compare case-insensitively, so "Content-Type" and "content-type" count as the same
// header. This prevents duplicate Content-Type and Accept rows.
bool has_header(const std::vector<KeyValue>& headers, std::string_view name) {
  for (const KeyValue& row : headers)
    if (ascii_iequals(row.key, name)) return true;
  return false;
}

// Takes lower-cased text. A "v" followed by at most three digits passes, so "v1" and "v123" do;
// "v1234" and "v1a" do not.
bool is_version_segment(std::string_view lower) {
  if (lower.empty() || lower[0] != 'v' || lower.size() > 4) return false;
  for (char c : lower.substr(1))
    if (c < '0' || c > '9') return false;
  return true;
}

std::string pretty(const Json& value) { return json_to_pretty_text(value); }

struct FormRow {
  std::string name;
  std::string value;
  bool is_file = false;
  // Swagger formData rows, kept apart until the body kind (URL-encoded or multipart) is known.
  bool enabled = false;  // required, or valued by the document
};

// Index of the first media type that `match` accepts (lower-cased, ASCII).
template <class Match>
std::optional<Json::const_iterator> find_media(const Json& content, Match match) {
  // Keys are lower-cased before matching, so "Application/JSON" matches plain JSON. The iterator
  // returned points into `content`.
  for (auto it = content.begin(); it != content.end(); ++it)
    if (match(ascii_lower(it.key()))) return it;
  return std::nullopt;
}

// How a list or object value travels in a query, header or form row.
struct Serialisation {
  std::string style;  // form, simple, spaceDelimited, pipeDelimited, deepObject, tabDelimited
  bool explode = true;
};

// The parameter's "style"/"explode", defaulting by location; Swagger 2's
// "collectionFormat" (csv unless stated) maps onto the same styles.
Serialisation serialisation_of(const Json& parameter, std::string_view in, bool swagger_mode) {
  Serialisation s;
  // Swagger without an explicit "style" uses "collectionFormat". "multi" becomes exploded form,
  // repeating the name; csv or anything unknown becomes comma-joined form, or simple for headers.
  if (swagger_mode && !json_member(parameter, "style")) {
    std::string format = json_text_or_empty(parameter, "collectionFormat");
    if (format == "multi") return {"form", true};
    if (format == "ssv") return {"spaceDelimited", false};
    if (format == "tsv") return {"tabDelimited", false};
    if (format == "pipes") return {"pipeDelimited", false};
    return {in == "header" ? "simple" : "form", false};
  }
  const std::string* style = json_text_member(parameter, "style");
  // OpenAPI defaults: header and path use simple, and everything else uses form. explode defaults
  // to true only for form, and a non-boolean "explode" is ignored.
  s.style = style ? *style : (in == "header" || in == "path" ? "simple" : "form");
  const Json* explode = json_member(parameter, "explode");
  s.explode = explode && explode->is_boolean() ? explode->get<bool>() : s.style == "form";
  return s;
}

// One row a parameter or form field makes. `blank`: the value is a list or
// object with nothing to send in it; the row only names the field.
struct Row {
  std::string key;
  std::string value;
  bool blank = false;
};

// The form and simple styles, and any unknown style, join with a comma.
std::string_view delimiter_of(const std::string& style) {
  if (style == "spaceDelimited") return " ";
  if (style == "pipeDelimited") return "|";
  if (style == "tabDelimited") return "\t";
  return ",";
}

bool holds_structures(const Json& list) {
  return std::any_of(list.begin(), list.end(), [](const Json& element) { return element.is_structured(); });
}

// Lists and objects as bracketed keys, as form servers read them:
// name[key]=value; name[]=value for a list of scalars; name[0][key]=value
// for a list that holds lists or objects. Empty lists and objects inside
// make no row.
void bracket_rows(const std::string& prefix, const Json& value, std::vector<Row>& rows) {
  // An explicit stack replaces recursion, and children are pushed in reverse so they pop in
  // document order. Example: prefix "f" with {"a":{"b":1},"c":[1,2]} gives f[a][b]=1, f[c][]=1,
  // f[c][]=2. An empty list or object pushes nothing and makes no row.
  std::vector<std::pair<std::string, const Json*>> stack{{prefix, &value}};
  while (!stack.empty()) {
    auto [key, node] = std::move(stack.back());
    stack.pop_back();
    if (node->is_object()) {
      for (auto it = node->end(); it != node->begin();) {
        --it;
        stack.emplace_back(key + "[" + it.key() + "]", &it.value());
      }
    } else if (node->is_array()) {
      bool indexed = holds_structures(*node);
      for (std::size_t i = node->size(); i-- > 0;)
        stack.emplace_back(key + (indexed ? "[" + std::to_string(i) + "]" : "[]"), &(*node)[i]);
    } else {
      rows.push_back(Row{key, value_to_text(*node)});
    }
  }
}

// The rows one value makes: a scalar one row; lists and objects as the
// style says, never as JSON text. A value that leaves nothing to send gives
// one blank row under the name.
std::vector<Row> serialise_parameter(const std::string& name, const Json& value, const Serialisation& s) {
  // A scalar, null included, always makes exactly one row with its text.
  std::vector<Row> rows;
  if (!value.is_structured()) {
    rows.push_back(Row{name, value_to_text(value)});
    return rows;
  }
  // With deepObject, a scalar list under a name ending in "[]" repeats that name: "ids[]" with
  // [1,2] gives ids[]=1 and ids[]=2. Any other value is bracketed, so "filter" with {"a":1} gives
  // filter[a]=1.
  if (s.style == "deepObject") {
    if (value.is_array() && name.ends_with("[]") && !holds_structures(value)) {
      for (const Json& element : value) rows.push_back(Row{name, value_to_text(element)});
    } else {
      bracket_rows(name, value, rows);
    }
  } else if (s.explode && s.style == "form") {
    if (value.is_array()) {
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i].is_structured()) bracket_rows(name + "[" + std::to_string(i) + "]", value[i], rows);
        else rows.push_back(Row{name, value_to_text(value[i])});
      }
    } else {
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (it.value().is_structured()) bracket_rows(it.key(), it.value(), rows);
        else rows.push_back(Row{it.key(), value_to_text(it.value())});
      }
    }
  } else {
    // Delimited styles have no form for nested lists and objects: those are left out.
    std::string_view delimiter = delimiter_of(s.style);
    // The joined rows: the list [1,2] with pipeDelimited gives "1|2". An object not exploded gives
    // "r,100,g,200"; exploded gives "r=100,g=200".
    std::string joined;
    bool any = false;
    auto append = [&](std::string_view piece) {
      if (any) joined += delimiter;
      joined += piece;
      any = true;
    };
    if (value.is_array()) {
      for (const Json& element : value)
        if (!element.is_structured()) append(value_to_text(element));
    } else {
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (it.value().is_structured()) continue;
        if (s.explode) {
          append(it.key() + "=" + value_to_text(it.value()));
        } else {
          append(it.key());
          append(value_to_text(it.value()));
        }
      }
    }
    // A list or object holding only nested values leaves nothing joined, so no row is made here.
    if (any) rows.push_back(Row{name, std::move(joined)});
  }
  // Such values, and empty lists or objects, get one blank row that only names the field. Callers
  // switch blank rows off.
  if (rows.empty()) rows.push_back(Row{name, "", true});
  return rows;
}

// Expects lower-cased text. Parameters such as "; charset=utf-8" still count as plain JSON.
bool is_plain_json(const std::string& lower) {
  return lower == "application/json" || lower.starts_with("application/json;");
}

// A JSON-shaped media type that is not plain JSON (json-patch+json, ...).
bool is_json_shaped(const std::string& lower) {
  // "+json;" catches parameters, so "application/problem+json; charset=utf-8" counts as
  // JSON-shaped.
  return lower.ends_with("+json") || lower.find("+json;") != std::string::npos;
}

void add_content_type(ApiRequest& request, const std::string& media_type) {
  if (!has_header(request.headers, "content-type")) request.headers.push_back(content_type_header(media_type));
}

// JSON Patch bodies are lists of operations: a server that also takes a
// merge patch or plain JSON is sent that instead.
bool is_json_patch(const std::string& lower) { return lower.starts_with("application/json-patch+json"); }

// A JSON Patch body is a list: an example of another shape becomes [].
std::string json_patch_text(const Json& example) { return example.is_array() ? pretty(example) : "[]"; }

// Swagger 2: the Content-Type a body parameter is sent with, from
// "consumes": none (plain JSON) when it names plain JSON, */* or nothing;
// else a JSON-shaped type (JSON Patch last); else its first type.
std::optional<std::string> swagger_body_media_type(const Json& root, const Json& operation) {
  // The operation's "consumes" replaces the document's entirely rather than merging with it.
  const Json* consumes = json_member(operation, "consumes");
  if (!consumes) consumes = json_member(root, "consumes");
  if (!consumes || !consumes->is_array()) return std::nullopt;
  std::optional<std::string> shaped;
  std::optional<std::string> first;
  for (const Json& type : *consumes) {
    if (!type.is_string() || is_blank(type.get_ref<const std::string&>())) continue;
    std::string lower = ascii_lower(type.get_ref<const std::string&>());
    if (is_plain_json(lower) || lower == "*/*") return std::nullopt;
    if (!first) first = type.get<std::string>();
    // A JSON-shaped type replaces the kept one only while the kept one is JSON Patch. So
    // ["application/xml", "application/json-patch+json", "application/merge-patch+json"] gives
    // merge-patch, and ["application/xml"] alone gives XML.
    if (is_json_shaped(lower) && (!shaped || is_json_patch(ascii_lower(*shaped)))) shaped = type.get<std::string>();
  }
  return shaped ? shaped : first;
}

// A property is a file when its format is binary or byte, or when it is a list whose items' format
// is binary. A byte format on the items does not count.
bool is_file_property(const Json& root, const Json& property) {
  const std::string* format = json_text_member(property, "format");
  if (format && (*format == "binary" || *format == "byte")) return true;
  if (const Json* items = json_member(property, "items")) {
    const std::string* item_format = json_text_member(resolve_ref(root, *items), "format");
    return item_format && *item_format == "binary";
  }
  return false;
}

// One row of a form or multipart body.
struct BodyField {
  std::string key;
  std::string value;
  bool enabled = true;
  bool is_file = false;
};

// The fields of a form or multipart body from its schema's properties
// (a composed schema's too, merged or chosen as for a JSON body). A field
// the schema requires, or that the document gives a value, is on; an
// optional one keeps its made-up value as a hint, off. Lists and objects
// travel as the field's encoding says; without one, a multipart field's
// list is one part per element and its object bracketed keys.
std::vector<BodyField> body_fields(const Json& root, const Json& media, bool multipart) {
  std::vector<BodyField> fields;
  const Json* schema_value = json_member(media, "schema");
  if (!schema_value) return fields;
  // The caller's `multipart` flag decides whether file properties become file parts. In a
  // URL-encoded body they get made-up values like any other field.
  ObjectSchemaFields schema = object_schema_fields(root, *schema_value);
  const Json* encoding = json_member(media, "encoding");
  for (const auto& [name, property_value] : schema.properties) {
    const Json& property = resolve_ref(root, *property_value);
    bool needed = schema.required.contains(name);
    if (multipart && is_file_property(root, property)) {
      fields.push_back(BodyField{name, "", needed, true});
      continue;
    }
    bool enabled = needed || schema_has_document_example(root, *property_value);
    Json value = schema_example(root, *property_value);
    const Json* field_encoding = encoding ? json_member(*encoding, name) : nullptr;
    Serialisation style;
    // An encoding entry's style or explode wins. Otherwise a multipart object is bracketed as
    // deepObject, and everything else is exploded form, so a list becomes one row per element.
    if (field_encoding && (json_member(*field_encoding, "style") || json_member(*field_encoding, "explode")))
      style = serialisation_of(*field_encoding, "form", false);
    else if (multipart && value.is_object())
      style = {"deepObject", true};
    else
      style = {"form", true};
    for (Row& row : serialise_parameter(name, value, style))
      fields.push_back(BodyField{std::move(row.key), std::move(row.value), enabled && !row.blank, false});
  }
  return fields;
}

void apply_request_body(const Json& root, const Json& body_value, ApiRequest& request) {
  const Json& body = resolve_ref(root, body_value);
  const Json* content = json_member(body, "content");
  if (!content || !content->is_object() || content->empty()) return;

  // Plain JSON first: a JSON-shaped type is what the server gets only when
  // the document offers nothing else, and JSON Patch only as the last one.
  auto json_media = find_media(*content, [](const std::string& type) { return is_plain_json(type); });
  if (!json_media)
    json_media = find_media(*content, [](const std::string& t) { return t.ends_with("+json") && !is_json_patch(t); });
  if (!json_media)
    json_media = find_media(*content, [](const std::string& type) { return type.ends_with("+json"); });
  if (!json_media) {
    auto any = content->find("*/*");
    if (any != content->end()) json_media = any;
  }
  if (json_media) {
    const Json& media = (*json_media).value();
    request.body.body_type = BodyType::Json;
    std::string lower = ascii_lower((*json_media).key());
    bool patch = is_json_patch(lower);
    if (!is_plain_json(lower) && lower != "*/*") add_content_type(request, (*json_media).key());
    if (auto example = media_example_value(root, media)) {
      // A string example is used verbatim as the body text, not as a quoted JSON string.
      if (example->is_string()) request.body.raw = example->get<std::string>();
      else request.body.raw = patch ? json_patch_text(*example) : pretty(*example);
    } else if (const Json* schema = json_member(media, "schema")) {
      Json value = schema_example(root, *schema);
      request.body.raw = patch ? json_patch_text(value) : pretty(value);
    } else {
      // With neither example nor schema, the body starts as an empty list for JSON Patch and an
      // empty object otherwise.
      request.body.raw = patch ? "[]" : "{\n}";
    }
    return;
  }

  // Multipart is checked before URL-encoded, so a body offering both is sent as multipart.
  if (auto multipart =
          find_media(*content, [](const std::string& t) { return t.starts_with("multipart/form-data"); })) {
    request.body.body_type = BodyType::Multipart;
    request.body.multipart.clear();
    for (BodyField& field : body_fields(root, (*multipart).value(), true))
      request.body.multipart.push_back(
          FormField{field.enabled, std::move(field.key), std::move(field.value), field.is_file});
    return;
  }

  if (auto form = find_media(*content,
                             [](const std::string& t) { return t.starts_with("application/x-www-form-urlencoded"); })) {
    request.body.body_type = BodyType::FormUrlEncoded;
    request.body.url_encoded.clear();
    for (BodyField& field : body_fields(root, (*form).value(), false))
      request.body.url_encoded.push_back(KeyValue{field.enabled, std::move(field.key), std::move(field.value), {}});
    return;
  }

  // With no JSON, multipart or form type, the first media type in document order is used, its
  // example as raw text. The body stays empty when that type has no example.
  request.body.body_type = BodyType::RawText;
  auto first = content->begin();
  if (!has_header(request.headers, "content-type")) request.headers.push_back(content_type_header(first.key()));
  if (auto example = media_example_value(root, first.value())) request.body.raw = value_to_text(*example);
}

// Swagger formData: the body is URL-encoded only when "consumes" (the operation's, else the
// document's) mentions x-www-form-urlencoded and no row is a file. Otherwise it is multipart,
// including when "consumes" is absent.
void apply_form_rows(const Json& root, const Json& operation, const std::vector<FormRow>& rows, ApiRequest& request) {
  const Json* consumes = json_member(operation, "consumes");
  if (!consumes) consumes = json_member(root, "consumes");
  bool url_encoded = false;
  if (consumes && consumes->is_array())
    for (const Json& type : *consumes)
      if (type.is_string() && type.get_ref<const std::string&>().find("x-www-form-urlencoded") != std::string::npos)
        url_encoded = true;
  for (const FormRow& row : rows)
    if (row.is_file) url_encoded = false;

  if (url_encoded) {
    request.body.body_type = BodyType::FormUrlEncoded;
    request.body.url_encoded.clear();
    for (const FormRow& row : rows)
      request.body.url_encoded.push_back(KeyValue{row.enabled, row.name, row.value, {}});
  } else {
    request.body.body_type = BodyType::Multipart;
    request.body.multipart.clear();
    for (const FormRow& row : rows)
      request.body.multipart.push_back(FormField{row.enabled, row.name, row.value, row.is_file});
  }
}

struct Cookie {
  std::string pair;  // name=value
  std::string description;
};

// Cookie parameters, sent in one Cookie header; optional ones made up here
// in a second, disabled row, as hints.
struct Cookies {
  std::vector<Cookie> sent;
  std::vector<Cookie> hints;

  // Enabled cookies go to the sent list and the others to the hint list. Each list later becomes a
  // single header row.
  void add(bool enabled, std::string pair, const std::string& description) {
    (enabled ? sent : hints).push_back(Cookie{std::move(pair), description});
  }

  // Pairs are joined with "; " as in a Cookie header. The row keeps a description only when it
  // holds a single cookie, since several descriptions cannot share one row.
  static void append_row(std::vector<KeyValue>& headers, bool enabled, const std::vector<Cookie>& list) {
    if (list.empty()) return;
    std::string value;
    for (const Cookie& cookie : list) value += (value.empty() ? "" : "; ") + cookie.pair;
    headers.push_back(KeyValue{enabled, "Cookie", std::move(value), list.size() == 1 ? list.front().description : ""});
  }

  // The sent row comes first and is enabled; the hints row follows, switched off. An empty list
  // adds no row.
  void append_rows(std::vector<KeyValue>& headers) const {
    append_row(headers, true, sent);
    append_row(headers, false, hints);
  }
};

}  // namespace

// Only types http with scheme basic or bearer, basic, oauth2, openIdConnect and apiKey are mapped.
// Other types, and other http schemes, are left out, so requirements naming them are skipped
// later.
SecuritySchemes openapi_security_schemes(const Json& root, bool swagger_mode) {
  SecuritySchemes schemes;
  const Json* definitions = nullptr;
  if (swagger_mode) {
    definitions = json_member(root, "securityDefinitions");
  } else if (const Json* components = json_member(root, "components")) {
    definitions = json_member(*components, "securitySchemes");
  }
  if (!definitions || !definitions->is_object()) return schemes;

  for (auto it = definitions->begin(); it != definitions->end(); ++it) {
    const Json& definition = resolve_ref(root, it.value());
    const std::string* type = json_text_member(definition, "type");
    if (!type) continue;
    std::optional<SecuritySchemeKind> kind;
    if (*type == "http") {
      std::string scheme = ascii_lower(json_text_or_empty(definition, "scheme"));
      if (scheme == "basic") kind = SecuritySchemeKind{SecuritySchemeKind::Kind::basic, {}, false};
      else if (scheme == "bearer") kind = SecuritySchemeKind{SecuritySchemeKind::Kind::bearer, {}, false};
    } else if (*type == "basic") {
      kind = SecuritySchemeKind{SecuritySchemeKind::Kind::basic, {}, false};
    } else if (*type == "oauth2" || *type == "openIdConnect") {
      kind = SecuritySchemeKind{SecuritySchemeKind::Kind::bearer, {}, false};
    } else if (*type == "apiKey") {
      const std::string* name_text = json_text_member(definition, "name");
      // An apiKey scheme without a name uses the header "X-API-Key".
      std::string name = name_text ? *name_text : std::string("X-API-Key");
      const std::string* in = json_text_member(definition, "in");
      // "in" is compared case-insensitively. Query and cookie keep the name; a header named
      // Authorization is treated as bearer, and any other header stays an API key header.
      if (in && ascii_iequals(*in, "query"))
        kind = SecuritySchemeKind{SecuritySchemeKind::Kind::api_key, name, true};
      else if (in && ascii_iequals(*in, "cookie"))
        kind = SecuritySchemeKind{SecuritySchemeKind::Kind::api_key, name, false, true};
      else if (ascii_iequals(name, "authorization"))
        kind = SecuritySchemeKind{SecuritySchemeKind::Kind::bearer, {}, false};
      else
        kind = SecuritySchemeKind{SecuritySchemeKind::Kind::api_key, name, false};
    }
    // A later definition under the same key replaces the earlier one.
    if (kind) schemes[it.key()] = *kind;
  }
  return schemes;
}

// An existing key is kept as it is, value included. A new one is appended enabled and empty, so
// several operations using the same scheme share one variable.
void ensure_env_var(std::vector<EnvVar>& variables, std::string_view key, bool secret) {
  for (const EnvVar& variable : variables)
    if (variable.key == key) return;
  variables.push_back(EnvVar{true, std::string(key), "", secret});
}

// Requirements are tried in order, and the first known scheme decides; only the first scheme of a
// combined requirement is used. An empty requirement object reached first means no authentication:
// [{}, {"b":[]}] gives none, while [{"unknown":[]}, {"basic":[]}] gives basic. A missing or empty
// list also gives none.
AuthConfig security_to_auth(const Json* requirements, const SecuritySchemes& schemes, std::vector<EnvVar>& variables) {
  if (!requirements || !requirements->is_array() || requirements->empty()) return AuthNone{};
  for (const Json& requirement : *requirements) {
    if (!requirement.is_object()) continue;
    if (requirement.empty()) return AuthNone{};  // explicitly no authentication
    for (auto it = requirement.begin(); it != requirement.end(); ++it) {
      auto found = schemes.find(it.key());
      if (found == schemes.end()) continue;
      const SecuritySchemeKind& scheme = found->second;
      switch (scheme.kind) {
        case SecuritySchemeKind::Kind::bearer:
          ensure_env_var(variables, "bearer_token", true);
          return AuthBearer{"{{bearer_token}}"};
        case SecuritySchemeKind::Kind::basic:
          ensure_env_var(variables, "basic_user", false);
          ensure_env_var(variables, "basic_pass", true);
          return AuthBasic{"{{basic_user}}", "{{basic_pass}}"};
        case SecuritySchemeKind::Kind::api_key:
          ensure_env_var(variables, "api_key", true);
          // A cookie travels in the Cookie header; the request turns it into its Cookie row.
          if (scheme.in_cookie) return AuthApiKey{"Cookie", scheme.name + "={{api_key}}", AddTo::Header};
          return AuthApiKey{scheme.name, "{{api_key}}", scheme.in_query ? AddTo::Query : AddTo::Header};
      }
    }
  }
  return AuthNone{};
}

// Template segments such as "{id}" are dropped; other segments are kept in order.
std::vector<std::string> static_path_segments(std::string_view path) {
  std::vector<std::string> segments;
  for (std::string& piece : split_path_segments(path))
    if (!piece.starts_with("{")) segments.push_back(std::move(piece));
  return segments;
}

// "/api/v1/users/{id}" gives ["users"]: "api" and version segments are skipped, and the first
// remaining static segment is used. "/{id}" gives no folder.
FolderPath folder_for_path(std::string_view path) {
  for (std::string& segment : static_path_segments(path)) {
    std::string lower = ascii_lower(segment);
    if (lower == "api" || is_version_segment(lower)) continue;
    return FolderPath{std::move(segment)};
  }
  return {};
}

ApiRequest openapi_operation_to_request(const Json& root, bool swagger_mode, std::string_view path,
                                        const Json* path_item_parameters, HttpMethod method, const Json& operation,
                                        std::string_view request_base, const AuthConfig& default_auth,
                                        const SecuritySchemes& schemes, std::vector<EnvVar>& variables,
                                        Collection& collection) {
  // Any rows or body that new_api_request fills in are cleared, so the request carries only what
  // the document gives.
  ApiRequest request = new_api_request();
  request.params.clear();
  request.headers.clear();
  request.body = request_body_default();
  request.extractors.clear();
  request.on_401_refresh_request_id.reset();
  request.method = method;

  // Folder: the first tag, else the first meaningful path segment.
  FolderPath folder;
  // Only the first tag is used, and only when it is text. A blank tag yields an empty path, so the
  // URL path is used instead.
  if (const Json* tags = json_member(operation, "tags"); tags && tags->is_array() && !tags->empty() &&
                                                     tags->front().is_string())
    folder = tag_folder_path(tags->front().get_ref<const std::string&>());
  if (folder.empty()) folder = folder_for_path(path);
  // The folder is added to the collection so it exists even when the tag list at the root did not
  // name it.
  if (!folder.empty()) add_folder_path(collection, folder);
  request.folder_path = std::move(folder);

  std::string name;
  if (const std::string* summary = json_text_member(operation, "summary"))
    name = std::string(trim_white_space(*summary));
  if (name.empty())
    if (const std::string* id = json_text_member(operation, "operationId")) name = std::string(trim_white_space(*id));
  // Last resort for the name: method and path, as in "GET /users/{id}".
  if (name.empty()) name = std::string(to_string(method)) + " " + std::string(path);
  request.name = std::move(name);

  // A slash is inserted when the path lacks one. Path parameters stay as "{name}" in the URL,
  // because no row is made for them below.
  request.url = std::string(request_base) + (path.starts_with("/") ? "" : "/") + std::string(path);

  // Path-level parameters, then the operation's own, each replacing a
  // path-level one of the same name and location.
  std::vector<const Json*> parameters;
  if (path_item_parameters && path_item_parameters->is_array())
    for (const Json& p : *path_item_parameters) parameters.push_back(&resolve_ref(root, p));
  if (const Json* own = json_member(operation, "parameters"); own && own->is_array()) {
    for (const Json& p : *own) {
      const Json* parameter = &resolve_ref(root, p);
      std::string name_key = json_text_or_empty(*parameter, "name");
      std::string in_key = json_text_or_empty(*parameter, "in");
      // The erase also drops an earlier operation-level entry with the same name and location, so
      // the last one listed wins.
      std::erase_if(parameters, [&](const Json* other) {
        return json_text_or_empty(*other, "name") == name_key && json_text_or_empty(*other, "in") == in_key;
      });
      parameters.push_back(parameter);
    }
  }

  // A "security" on the operation, even an empty list, replaces the document default. "security:
  // []" means no authentication.
  if (const Json* security = json_member(operation, "security"))
    request.auth = security_to_auth(security, schemes, variables);
  else
    request.auth = default_auth;

  std::vector<FormRow> form_rows;
  Cookies cookies;
  for (const Json* parameter : parameters) {
    std::string param_name(trim_white_space(json_text_or_empty(*parameter, "name")));
    std::string in = json_text_or_empty(*parameter, "in");
    const Json* required_value = json_member(*parameter, "required");
    // Only a boolean true counts as required; "true" as text does not.
    bool required = required_value && required_value->is_boolean() && required_value->get<bool>();
    std::string description = json_text_or_empty(*parameter, "description");
    // Rows are made only for named query, header and cookie parameters. Path parameters, and
    // nameless ones, add nothing here.
    if ((in == "query" || in == "header" || in == "cookie") && !param_name.empty()) {
      // A made-up value is only a hint: the row is sent when the document gives it one, or requires it.
      bool enabled = required || param_has_document_example(root, *parameter);
      std::optional<Json> value = param_example(root, *parameter);
      // A parameter without any value serialises as JSON null, giving one row.
      std::vector<Row> rows = serialise_parameter(param_name, value ? *value : Json(nullptr),
                                                  serialisation_of(*parameter, in, swagger_mode));
      if (in == "cookie") {
        // Each cookie row becomes one "key=value" pair. Blank rows and unenabled ones go into the
        // disabled hints.
        for (Row& row : rows) cookies.add(enabled && !row.blank, row.key + "=" + row.value, description);
        continue;
      }
      auto& list = in == "query" ? request.params : request.headers;
      for (Row& row : rows)
        list.push_back(KeyValue{enabled && !row.blank, std::move(row.key), std::move(row.value), description});
    } else if (swagger_mode && in == "body") {
      if (const Json* schema = json_member(*parameter, "schema")) {
        // The media type is chosen from "consumes". With none, or a JSON-shaped one, the schema's
        // example becomes a JSON body.
        auto media_type = swagger_body_media_type(root, operation);
        Json value = schema_example(root, *schema);
        if (!media_type || is_json_shaped(ascii_lower(*media_type))) {
          request.body.body_type = BodyType::Json;
          bool patch = media_type && is_json_patch(ascii_lower(*media_type));
          request.body.raw = patch ? json_patch_text(value) : pretty(value);
        } else {
          // Another type (XML, text): the example is only a hint to edit.
          request.body.body_type = BodyType::RawText;
          request.body.raw = value.is_structured() ? pretty(value) : value_to_text(value);
        }
        // A Content-Type is added only when "consumes" named a non-plain type, and a header
        // parameter already named Content-Type keeps it.
        if (media_type) add_content_type(request, *media_type);
      }
    } else if (swagger_mode && in == "formData" && !param_name.empty()) {
      const std::string* type = json_text_member(*parameter, "type");
      bool is_file = type && *type == "file";
      // A file row has no value and is on only when required.
      if (is_file) {
        form_rows.push_back(FormRow{param_name, std::string(), true, required});
      } else {
        bool enabled = required || param_has_document_example(root, *parameter);
        std::optional<Json> value = param_example(root, *parameter);
        for (Row& row : serialise_parameter(param_name, value ? *value : Json(nullptr),
                                            serialisation_of(*parameter, "formData", true)))
          form_rows.push_back(FormRow{std::move(row.key), std::move(row.value), false, enabled && !row.blank});
      }
    }
  }
  // A key that travels in a cookie joins the cookie parameters in one Cookie row.
  if (auto* key = std::get_if<AuthApiKey>(&request.auth); key && key->add_to == AddTo::Header &&
                                                           ascii_iequals(trim_white_space(key->key), "cookie")) {
    // An API key bound for the Cookie header goes first among the sent cookies, and the auth is
    // cleared so the key is not also sent through auth.
    cookies.sent.insert(cookies.sent.begin(), Cookie{key->value, {}});
    request.auth = AuthNone{};
  }
  cookies.append_rows(request.headers);

  // formData rows are used only when a Swagger body parameter has not already set the body.
  if (!form_rows.empty() && request.body.body_type == BodyType::None)
    apply_form_rows(root, operation, form_rows, request);

  // An OpenAPI 3 requestBody is applied last and replaces any body set above.
  if (const Json* body = json_member(operation, "requestBody")) apply_request_body(root, *body, request);

  // Accept defaults to JSON only when no header parameter already named it.
  if (!has_header(request.headers, "accept")) request.headers.push_back(key_value_new("Accept", "application/json"));

  append_blank_rows(request);
  return request;
}

}  // namespace sorvel
