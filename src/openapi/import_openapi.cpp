/*
 * Turns an OpenAPI 3.x or Swagger 2 document into one collection of requests and, when asked, an
 * environment holding its variables. import_openapi reads the text through read_openapi_text, then
 * hands the tree to import_openapi_document. That function checks the top-level shape, chooses
 * Swagger mode, and takes the name and description from "info". It computes the base address from
 * host, schemes and basePath, or from servers, falling back to the source's origin or a
 * placeholder. It then walks every path item's methods, giving each operation to
 * openapi_operation_to_request together with the shared variable list and collection, so
 * credential placeholders and folders build up across operations.
 */
#include "openapi/import_openapi.hpp"

#include <array>
#include <cstdlib>
#include <utility>

#include "http_client/url.hpp"
#include "model/blank_rows.hpp"
#include "model/folder_paths.hpp"
#include "model/json_members.hpp"
#include "model/json_read.hpp"
#include "model/json_write.hpp"
#include "model/text.hpp"
#include "openapi/external_refs.hpp"
#include "openapi/operations.hpp"
#include "openapi/schema_example.hpp"
#include "openapi/yaml_tree.hpp"

namespace sorvel {

namespace {

using Json = nlohmann::ordered_json;

std::string without_trailing_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// The search restarts after the inserted text, so a replacement that contains `from` is not
// replaced again. An empty `from` returns at once, because it would match at every position and
// the loop would never end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

// Swagger 2: "https" when the list names it, else its first text; none for
// a list without texts or no list.
std::optional<std::string> swagger_scheme(const Json* schemes) {
  if (!schemes || !schemes->is_array()) return std::nullopt;
  std::optional<std::string> first_text;
  for (const Json& s : *schemes) {
    if (!s.is_string()) continue;
    // "https" wins wherever it appears in the list: ["http", "https"] gives "https", while ["ws",
    // "http"] gives "ws", the first text.
    if (s.get_ref<const std::string&>() == "https") return "https";
    if (!first_text) first_text = s.get<std::string>();
  }
  return first_text;
}

// The path is returned without trailing slashes so that joining it to a host never doubles them:
// "/v2/" becomes "/v2", and "/" becomes empty.
std::string swagger_base_path(const Json& root) {
  const std::string* text = json_text_member(root, "basePath");
  return text ? without_trailing_slashes(*text) : std::string();
}

// The scheme a scheme-relative address ("//host/path") takes: the source's,
// else "https".
std::string scheme_for_relative(const std::optional<std::string>& origin) {
  if (origin) {
    if (std::size_t colon = origin->find(':'); colon != std::string::npos) return origin->substr(0, colon);
  }
  return "https";
}

std::optional<std::string> swagger_host(const Json& root) {
  const std::string* host = json_text_member(root, "host");
  if (!host) return std::nullopt;
  // Surrounding white space is trimmed first, so "  //api.test " becomes "api.test".
  std::string_view trimmed = trim_white_space(*host);
  // A host written scheme-relative ("//api.test") still takes the schemes' scheme.
  if (trimmed.starts_with("//")) trimmed.remove_prefix(2);
  // A host that is blank or only "//" counts as absent, so the base falls back to the source
  // origin or the placeholder.
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string swagger_base_address(const Json& root, const std::optional<std::string>& origin) {
  std::string scheme = swagger_scheme(json_member(root, "schemes")).value_or("https");
  std::string base_path = swagger_base_path(root);
  if (auto host = swagger_host(root)) return scheme + "://" + *host + base_path;
  return (origin ? *origin : std::string(kPlaceholderBaseUrl)) + base_path;
}

// The address of the first server of a "servers" list, or none when the
// list has no usable first server.
std::optional<std::string> first_server_address(const Json* servers, const std::optional<std::string>& origin) {
  // Only the first entry of "servers" is ever read. A missing, non-list or empty list gives none,
  // and so does a first server without a text "url".
  if (!servers || !servers->is_array() || servers->empty()) return std::nullopt;
  const Json& first = servers->front();
  const std::string* url_text = json_text_member(first, "url");
  if (!url_text) return std::nullopt;
  std::string url(trim_white_space(*url_text));
  if (const Json* variables = json_member(first, "variables"); variables && variables->is_object()) {
    for (auto it = variables->begin(); it != variables->end(); ++it) {
      // A YAML default such as 8443 or true reads as a number or boolean: its text counts.
      const Json* def = json_member(it.value(), "default");
      if (def && (def->is_string() || def->is_number() || def->is_boolean() || json_number_text(*def)))
        replace_all(url, "{" + it.key() + "}", value_to_text(*def));
    }
  }
  url = without_trailing_slashes(std::move(url));
  if (url.empty()) return std::nullopt;
  if (url.starts_with("//")) return scheme_for_relative(origin) + ":" + url;
  if (url.starts_with("http://") || url.starts_with("https://") || !url.starts_with("/")) return url;
  return (origin ? *origin : local_base_url()) + url;
}

// Used only when no first server yields an address.
std::string openapi3_base_address(const Json& root, const std::optional<std::string>& origin) {
  if (auto address = first_server_address(json_member(root, "servers"), origin)) return *address;
  return origin ? *origin : std::string(kPlaceholderBaseUrl);
}

// Where one operation is sent when it names its own servers (OpenAPI 3:
// the operation's, else its path item's) or, in Swagger 2, its own schemes
// for the document's host; none when it goes to the document's address.
std::optional<std::string> operation_address(const Json& root, bool swagger_mode, const Json& item,
                                             const Json& operation, const std::optional<std::string>& origin) {
  // In Swagger mode, an operation has its own address only when it lists its own schemes and the
  // document has a host. basePath is appended just as for the document address.
  if (swagger_mode) {
    auto scheme = swagger_scheme(json_member(operation, "schemes"));
    auto host = swagger_host(root);
    if (!scheme || !host) return std::nullopt;
    return *scheme + "://" + *host + swagger_base_path(root);
  }
  // The operation's own servers take precedence over its path item's servers.
  if (auto address = first_server_address(json_member(operation, "servers"), origin)) return address;
  return first_server_address(json_member(item, "servers"), origin);
}

// A path item that is, once local references are followed, a reference
// into another document.
bool is_reference_elsewhere(const Json& value) {
  // Any non-empty "$ref" that does not start with "#" counts. Local references were already
  // followed by the caller.
  const std::string* ref = json_text_member(value, "$ref");
  return ref && !ref->empty() && ref->front() != '#';
}

constexpr std::string_view kNoEndpointMessage = "Không tìm thấy HTTP endpoint nào trong tài liệu OpenAPI / Swagger.";
// Returned only for pasted text, where file references could not be read, so the user is told to
// pick the file or type its URL instead.
constexpr std::string_view kPastedRefsElsewhereMessage =
    "Không tìm thấy HTTP endpoint nào trong tài liệu OpenAPI / Swagger: các endpoint nằm ở file khác mà tài liệu "
    "tham chiếu tới (`$ref`), và nội dung dán vào không đọc được file khác. Hãy chọn file tài liệu bằng hộp thoại "
    "hoặc nhập địa chỉ URL của nó.";

struct MethodKey {
  std::string_view key;
  HttpMethod method;
};
// This order sets the order of requests within one path. TRACE is absent here, so it is only
// counted as skipped.
constexpr std::array<MethodKey, 7> kMethods{{{"get", HttpMethod::Get},
                                              {"post", HttpMethod::Post},
                                              {"put", HttpMethod::Put},
                                              {"patch", HttpMethod::Patch},
                                              {"delete", HttpMethod::Delete},
                                              {"head", HttpMethod::Head},
                                              {"options", HttpMethod::Options}}};

}  // namespace

// The loop runs while start <= size so that the piece after the last slash is also examined.
// Example: " a / /b/" gives ["a", "b"]; an empty text gives no pieces.
std::vector<std::string> split_path_segments(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t slash = text.find('/', start);
    std::string_view piece = text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    std::string_view trimmed = trim_white_space(piece);
    if (!trimmed.empty()) pieces.emplace_back(trimmed);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return pieces;
}

// "Users / Admin" becomes ["Users", "Admin"]. Segments beyond kMaxFolderDepth are dropped rather
// than rejected.
std::vector<std::string> tag_folder_path(std::string_view tag) {
  std::vector<std::string> path = split_path_segments(tag);
  if (path.size() > kMaxFolderDepth) path.resize(kMaxFolderDepth);
  return path;
}

// A text version counts when it starts with "2" ("2.0"). A number, or a number kept as written
// text, counts when it lies in [2, 3), parsed with the C locale so a locale's decimal comma does
// not change the result. Anything else is not Swagger 2.
bool is_swagger2_document(const Json& root) {
  const Json* swagger = json_member(root, "swagger");
  if (!swagger) return false;
  if (swagger->is_string()) {
    const auto& text = swagger->get_ref<const std::string&>();
    return !text.empty() && text.front() == '2';
  }
  double version = 0;
  if (swagger->is_number()) version = swagger->get<double>();
  else if (auto written = json_number_text(*swagger)) version = strtod_c_locale(std::string(*written).c_str());
  else return false;
  return version >= 2.0 && version < 3.0;
}

std::string openapi_too_large_message() {
  // kOpenApiMaxBytes shifted right by 20 gives whole MiB, which is 64 for the current bound.
  return "Tài liệu OpenAPI quá lớn (hơn " + std::to_string(kOpenApiMaxBytes >> 20) + " MiB).";
}

std::string skipped_refs_message(std::size_t skipped_refs) {
  // Returns empty for zero, so callers can test for emptiness before showing the message.
  if (skipped_refs == 0) return {};
  return "Đã bỏ qua " + std::to_string(skipped_refs) +
         " tham chiếu `$ref` tới tài liệu khác (không đọc được hoặc không được phép).";
}

namespace {

std::string skipped_trace_message(std::size_t skipped_trace) {
  if (skipped_trace == 0) return {};
  return "Đã bỏ qua " + std::to_string(skipped_trace) + " thao tác TRACE (Sorvel không gửi method TRACE).";
}

}  // namespace

// Joins the skipped-reference and TRACE messages with a single space, leaving no stray space when
// either one is empty.
std::string openapi_import_message(const OpenApiImport& imported) {
  std::string out = skipped_refs_message(imported.skipped_refs);
  if (std::string trace = skipped_trace_message(imported.skipped_trace); !trace.empty())
    out += (out.empty() ? "" : " ") + trace;
  return out;
}

std::string local_base_url() { return "http://localhost:8000"; }

// Text that does not parse as a URL, or that has no host name, gives no origin, so relative
// servers fall back to other bases.
std::optional<std::string> source_origin(const std::optional<std::string>& source_url) {
  if (!source_url) return std::nullopt;
  auto url = Url::parse(*source_url);
  if (!url || url->hostname().empty()) return std::nullopt;
  return url->origin();
}

std::string openapi_base_address(const Json& root, bool swagger_mode, const std::optional<std::string>& origin) {
  return swagger_mode ? swagger_base_address(root, origin) : openapi3_base_address(root, origin);
}

// A JSON failure is discarded and YAML is tried next. The error reported is always the YAML
// reader's.
std::expected<Json, std::string> read_openapi_document(std::string_view text) {
  if (auto json = parse_json_text(text)) return std::move(*json);
  return parse_yaml_document(text);
}

std::expected<Json, std::string> read_openapi_text(std::string_view text) {
  // The UTF-8 byte-order mark is removed before the size check and the trim, so it neither counts
  // toward the bound nor breaks the parser.
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  // The size is checked before any parsing, so an oversized text is rejected without being read as
  // JSON or YAML.
  if (text.size() > kOpenApiMaxBytes)
    return std::unexpected(openapi_too_large_message());
  std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return std::unexpected("Nội dung OpenAPI / Swagger trống.");
  auto document = read_openapi_document(trimmed);
  if (!document) return std::unexpected("Không đọc được định dạng JSON hoặc YAML của OpenAPI: " + document.error());
  return document;
}

std::expected<OpenApiImport, std::string> import_openapi(std::string_view text,
                                                         const std::optional<std::string>& source_url,
                                                         bool use_env_var) {
  auto document = read_openapi_text(text);
  if (!document) return std::unexpected(document.error());
  return import_openapi_document(*document, source_url, use_env_var);
}

std::expected<OpenApiImport, std::string> import_openapi_document(const Json& root,
                                                                  const std::optional<std::string>& source_url,
                                                                  bool use_env_var, bool pasted) {
  // This runs before the generic shape check, so a webhooks-only OpenAPI document gets its own
  // message instead of "missing paths".
  if (root.is_object() && root.contains("openapi") && !root.contains("paths") && root.contains("webhooks"))
    return std::unexpected(
        "Tài liệu OpenAPI chỉ mô tả `webhooks` (không có `paths`): không có endpoint nào để gửi request.");
  if (!root.is_object() || (!root.contains("openapi") && !root.contains("swagger")) || !root.contains("paths"))
    return std::unexpected(
        "Tài liệu không phải chuẩn OpenAPI 3.x hoặc Swagger 2.0 (thiếu trường `openapi`/`swagger` hoặc `paths`).");
  RefIndex refs(root);

  bool swagger_mode = is_swagger2_document(root);

  // This name is used when "info.title" is missing, not text, or blank after trimming.
  std::string name = "Imported OpenAPI";
  std::string description;
  if (const Json* info = json_member(root, "info"); info && info->is_object()) {
    if (const std::string* title = json_text_member(*info, "title")) {
      std::string_view t = trim_white_space(*title);
      if (!t.empty()) name = std::string(t);
    }
    if (const std::string* d = json_text_member(*info, "description")) description = *d;
  }

  std::optional<std::string> origin = source_origin(source_url);
  std::string base_address = openapi_base_address(root, swagger_mode, origin);
  // base_url is always the first variable. security_to_auth later appends credential placeholders
  // to this same list.
  std::vector<EnvVar> variables{EnvVar{true, "base_url", base_address, false}};
  std::string request_base = use_env_var ? std::string("{{base_url}}") : without_trailing_slashes(base_address);

  SecuritySchemes schemes = openapi_security_schemes(root, swagger_mode);
  // This authentication applies to every operation that has no "security" of its own.
  AuthConfig default_auth = security_to_auth(json_member(root, "security"), schemes, variables);

  Collection collection = new_collection(name);
  collection.description = std::move(description);
  // Every named tag becomes a folder, in document order, even when no operation uses it.
  if (const Json* tags = json_member(root, "tags"); tags && tags->is_array())
    for (const Json& tag : *tags)
      if (const std::string* tag_name = json_text_member(tag, "name"))
        add_folder_path(collection, tag_folder_path(*tag_name));

  // The key is known to exist from the check above, so this lookup on the const document finds it.
  const Json& paths = root["paths"];
  if (!paths.is_object()) return std::unexpected("Trường `paths` trong OpenAPI không hợp lệ.");

  std::size_t skipped_trace = 0;
  bool refers_elsewhere = false;  // a path item is a reference into another document
  for (auto entry = paths.begin(); entry != paths.end(); ++entry) {
    // A path item may itself be a local "$ref". The followed value is what gets inspected.
    const Json& item = resolve_ref(root, entry.value());
    // This is recorded before the non-object skip, since an external reference is left unresolved.
    refers_elsewhere = refers_elsewhere || is_reference_elsewhere(item);
    if (!item.is_object()) continue;
    // A TRACE operation is counted only when it resolves to an object. It never becomes a request.
    if (const Json* trace = json_member(item, "trace"); trace && resolve_ref(root, *trace).is_object()) ++skipped_trace;
    const Json* item_parameters = json_member(item, "parameters");
    // A "parameters" value that is not a list is ignored rather than failing the import.
    if (item_parameters && !item_parameters->is_array()) item_parameters = nullptr;
    for (const MethodKey& m : kMethods) {
      const Json* raw = json_member(item, m.key);
      if (!raw) continue;
      const Json& operation = resolve_ref(root, *raw);
      if (!operation.is_object()) continue;
      // An operation sent elsewhere than the document's address has that address written out.
      std::string base = request_base;
      auto address = operation_address(root, swagger_mode, item, operation, origin);
      if (address && *address != base_address) base = without_trailing_slashes(std::move(*address));
      collection.requests.push_back(openapi_operation_to_request(root, swagger_mode, entry.key(), item_parameters,
                                                                 m.method, operation, base, default_auth, schemes,
                                                                 variables, collection));
    }
  }
  // The pasted-references message is preferred because it tells the user how to recover. Otherwise
  // the TRACE count is appended, since skipping TRACE may be why nothing was found.
  if (collection.requests.empty()) {
    if (pasted && refers_elsewhere) return std::unexpected(std::string(kPastedRefsElsewhereMessage));
    std::string message(kNoEndpointMessage);
    if (std::string trace = skipped_trace_message(skipped_trace); !trace.empty()) message += " " + trace;
    return std::unexpected(std::move(message));
  }
  // Tags are cut to the bound; a name "A / B / ..." at the root can still go deeper.
  if (collection_too_deep(collection)) return std::unexpected(folder_too_deep_message());

  // External references are counted over the whole tree as it stands, meaning those left
  // unresolved.
  OpenApiImport result{std::move(collection), std::nullopt, count_external_refs(root), skipped_trace};
  if (use_env_var) {
    // The environment takes the collection's name with " Env" appended and receives the variables
    // gathered across all operations.
    Environment environment = new_environment_named(result.collection.name + " Env");
    environment.variables = std::move(variables);
    append_blank_variable(environment);
    result.environment = std::move(environment);
  }
  return result;
}

}  // namespace sorvel
