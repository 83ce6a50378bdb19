/*
 * Gives each enum its JSON spelling and builds fresh records with their starting rows. Every new
 * request, collection and environment gets a new v4 uuid. New requests, bodies and environments
 * start each of their row lists with one blank, enabled row; collections start empty.
 * parse_http_method compares against to_string, so the method words it accepts are exactly the
 * JSON spellings.
 */
#include "model/records.hpp"

#include "model/text.hpp"

namespace sorvel {

std::string_view to_string(HttpMethod m) {
  switch (m) {
    case HttpMethod::Get: return "GET";
    case HttpMethod::Post: return "POST";
    case HttpMethod::Put: return "PUT";
    case HttpMethod::Patch: return "PATCH";
    case HttpMethod::Delete: return "DELETE";
    case HttpMethod::Head: return "HEAD";
    case HttpMethod::Options: return "OPTIONS";
    case HttpMethod::Sse: return "SSE";
    case HttpMethod::Ws: return "WS";
  }
  // Reached only when m holds no named enumerator, for example a value cast from an integer; such
  // a value is spelled "GET".
  return "GET";
}

std::string_view to_string(BodyType t) {
  switch (t) {
    case BodyType::None: return "none";
    case BodyType::Json: return "json";
    case BodyType::FormUrlEncoded: return "form_url_encoded";
    case BodyType::Multipart: return "multipart";
    case BodyType::RawText: return "raw_text";
  }
  return "none";
}

std::string_view to_string(ExtractorSource s) {
  switch (s) {
    case ExtractorSource::Body: return "body";
    case ExtractorSource::Header: return "header";
    case ExtractorSource::Status: return "status";
  }
  return "body";
}

// Any value other than Query is spelled "header".
std::string_view to_string(AddTo a) { return a == AddTo::Query ? "query" : "header"; }

RequestBody request_body_default() {
  RequestBody body;
  // One blank row in each list, so url_encoded and multipart never start empty.
  body.url_encoded.push_back(KeyValue{});
  body.multipart.push_back(FormField{});
  return body;
}

ApiRequest new_api_request() {
  ApiRequest r;
  r.id = new_uuid_v4();
  r.name = "New Request";
  r.method = HttpMethod::Get;
  // Params and headers each start with one blank row; the body from request_body_default adds one
  // to each of its lists too.
  r.params.push_back(KeyValue{});
  r.headers.push_back(KeyValue{});
  r.body = request_body_default();
  return r;
}

KeyValue key_value_new(std::string_view key, std::string_view value) {
  // Fields in order enabled, key, value, description; the description stays empty.
  return KeyValue{true, std::string(key), std::string(value), {}};
}

KeyValue cookie_header(std::string value) { return KeyValue{true, "Cookie", std::move(value), {}}; }

KeyValue content_type_header(std::string_view value) {
  return KeyValue{true, "Content-Type", std::string(value), {}};
}

FormField form_field_text(std::string_view key, std::string_view value) {
  return FormField{true, std::string(key), std::string(value), false};
}

FormField form_field_file(std::string_view key, std::string_view path) {
  // is_file is true and value holds the path; content_type stays empty, so the media type comes
  // from the file's extension.
  return FormField{true, std::string(key), std::string(path), true};
}

std::optional<HttpMethod> parse_http_method(std::string_view text) {
  // Trimmed and upper-cased first, so " sse\n" becomes "SSE" and matches Sse.
  std::string upper = ascii_upper(trim_white_space(text));
  static constexpr HttpMethod kAll[] = {HttpMethod::Get,  HttpMethod::Post,    HttpMethod::Put,
                                        HttpMethod::Patch, HttpMethod::Delete, HttpMethod::Head,
                                        HttpMethod::Options, HttpMethod::Sse,  HttpMethod::Ws};
  if (upper.empty()) return std::nullopt;
  for (HttpMethod m : kAll)
    if (upper == to_string(m)) return m;
  return std::nullopt;
}

Collection new_collection(std::string_view name) {
  Collection c;
  c.id = new_uuid_v4();
  c.name = std::string(name);
  return c;
}

Environment new_environment_named(std::string name) {
  Environment e;
  e.id = new_uuid_v4();
  e.name = std::move(name);
  // One blank variable: enabled, no key or value, not secret.
  e.variables.push_back(EnvVar{true, {}, {}, false});
  return e;
}

Environment new_environment(std::string_view name) { return new_environment_named(std::string(name)); }

}  // namespace sorvel
