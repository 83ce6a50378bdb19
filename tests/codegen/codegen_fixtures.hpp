// Small builders for the snippet tables: requests as the page holds them,
// each row list ending with its blank row.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "model/records.hpp"

namespace sorvel::test {

// Starts from new_api_request(), so every field not set here keeps that function's defaults; the
// with_ helpers below take and return the request by value, so calls nest and the innermost one is
// applied first.
inline ApiRequest request_of(HttpMethod method, std::string url) {
  ApiRequest r = new_api_request();
  r.method = method;
  r.url = std::move(url);
  return r;
}

// The rows arrive by value, so a braced list at the call site becomes this vector and gets its
// blank row before it replaces the params.
inline ApiRequest with_params(ApiRequest r, std::vector<KeyValue> rows) {
  rows.push_back(KeyValue{});
  r.params = std::move(rows);
  return r;
}

inline ApiRequest with_headers(ApiRequest r, std::vector<KeyValue> rows) {
  rows.push_back(KeyValue{});
  r.headers = std::move(rows);
  return r;
}

inline ApiRequest with_auth(ApiRequest r, AuthConfig auth) {
  r.auth = std::move(auth);
  return r;
}

// Unlike the row builders, this adds no blank entry: the raw text is stored exactly as given,
// surrounding blanks included.
inline ApiRequest with_raw(ApiRequest r, BodyType type, std::string raw) {
  r.body.body_type = type;
  r.body.raw = std::move(raw);
  return r;
}

// Sets the body type as well as the rows, so one call is enough to turn any request into a form
// request.
inline ApiRequest with_form(ApiRequest r, std::vector<KeyValue> rows) {
  rows.push_back(KeyValue{});
  r.body.body_type = BodyType::FormUrlEncoded;
  r.body.url_encoded = std::move(rows);
  return r;
}

inline ApiRequest with_multipart(ApiRequest r, std::vector<FormField> rows) {
  rows.push_back(FormField{});
  r.body.body_type = BodyType::Multipart;
  r.body.multipart = std::move(rows);
  return r;
}

// The fourth member is value-initialised; passing false builds a disabled row, which the snippet
// tables expect to drop out.
inline KeyValue row(std::string key, std::string value, bool enabled = true) {
  return KeyValue{enabled, std::move(key), std::move(value), {}};
}

// The fourth member separates a file part (true, the value is a path) from a text part (false);
// only typed_file_part fills the fifth.
inline FormField text_part(std::string key, std::string value) { return FormField{true, std::move(key), std::move(value), false}; }
inline FormField file_part(std::string key, std::string path) { return FormField{true, std::move(key), std::move(path), true}; }
inline FormField typed_file_part(std::string key, std::string path, std::string type) {
  return FormField{true, std::move(key), std::move(path), true, std::move(type)};
}

// host = api.test, tok = s3cret, page = 3, user = ann, q = a b.
inline Environment dev_env() {
  Environment env = new_environment("Dev");
  env.variables = {EnvVar{true, "host", "api.test", false}, EnvVar{true, "tok", "s3cret", true},
                   EnvVar{true, "page", "3", false}, EnvVar{true, "user", "ann", false},
                   EnvVar{true, "q", "a b", false}, EnvVar{}};
  return env;
}

}  // namespace sorvel::test
