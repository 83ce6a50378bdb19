/*
 * Builds ResolvedRequest values from an ApiRequest and an environment. resolve_all_but_body_text
 * copies the request field by field. It substitutes headers, form rows and auth, and builds the
 * URL from the substituted address plus the query pairs. It then settles which Authorization the
 * request carries. resolve_request substitutes the raw body into the copy.
 * resolve_request_for_send instead puts the body into body_text, sharing the original text through
 * the shared_ptr when nothing needs filling.
 */
#include "env/resolve_request.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "env/substitute.hpp"
#include "model/text.hpp"

namespace sorvel {
namespace {

std::string substituted_key(const std::string& key, const Environment* env) {
  // The key is trimmed before substitution, so spaces inside a variable's value used as a key are
  // kept.
  return substitute_vars(trim_white_space(key), env);
}

std::vector<KeyValue> resolve_rows(const std::vector<KeyValue>& rows, const Environment* env) {
  std::vector<KeyValue> out;
  for (const KeyValue& row : rows) {
    // Disabled rows and blank keys are dropped, so the copy holds only rows that are sent. Kept
    // rows are marked enabled and lose their description.
    if (!row.enabled || is_blank(row.key)) continue;
    out.push_back(KeyValue{true, substituted_key(row.key, env), substitute_vars(row.value, env), {}});
  }
  return out;
}

std::vector<FormField> resolve_rows(const std::vector<FormField>& rows, const Environment* env) {
  std::vector<FormField> out;
  for (const FormField& row : rows) {
    if (!row.enabled || is_blank(row.key)) continue;
    out.push_back(FormField{true, substituted_key(row.key, env), substitute_vars(row.value, env), row.is_file,
                            substitute_vars(row.content_type, env)});
  }
  return out;
}

AuthConfig resolve_auth(const AuthConfig& auth, const Environment* env) {
  return std::visit(
      [&](const auto& a) -> AuthConfig {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, AuthBearer>) {
          return AuthBearer{substitute_vars(a.token, env)};
        } else if constexpr (std::is_same_v<T, AuthBasic>) {
          return AuthBasic{substitute_vars(a.username, env), substitute_vars(a.password, env)};
        } else if constexpr (std::is_same_v<T, AuthApiKey>) {
          return AuthApiKey{substitute_vars(a.key, env), substitute_vars(a.value, env), a.add_to};
        } else {
          // Alternatives other than these three are copied unchanged.
          return a;
        }
      },
      auth);
}

bool is_authorization(std::string_view name) { return ascii_iequals(name, "authorization"); }

// True when the authentication, as the client applies it, sends an
// Authorization header with a value.
bool auth_gives_authorization(const AuthConfig& auth) {
  if (const auto* bearer = std::get_if<AuthBearer>(&auth)) return !is_blank(bearer->token);
  // Basic counts when either part is non-empty, a password alone included.
  if (const auto* basic = std::get_if<AuthBasic>(&auth)) return !basic->username.empty() || !basic->password.empty();
  if (const auto* key = std::get_if<AuthApiKey>(&auth))
    return key->add_to == AddTo::Header && is_authorization(trim_white_space(key->key)) && !is_blank(key->value);
  return false;
}

// Authorization goes out once: the authentication's header replaces the
// rows of that name when it has a value; when its value came out empty the
// rows are sent, and an API key of that name adds no empty header beside
// them.
void settle_authorization(ApiRequest& resolved) {
  auto named_authorization = [](const KeyValue& row) { return is_authorization(row.key); };
  if (auth_gives_authorization(resolved.auth)) {
    // Names are compared without case, so "AUTHORIZATION" rows go too.
    std::erase_if(resolved.headers, named_authorization);
    return;
  }
  // Here auth gives no value. An API key header named Authorization yields to existing rows of
  // that name by becoming AuthNone; with no such rows it stays.
  const auto* key = std::get_if<AuthApiKey>(&resolved.auth);
  if (key && key->add_to == AddTo::Header && is_authorization(trim_white_space(key->key)) &&
      std::any_of(resolved.headers.begin(), resolved.headers.end(), named_authorization))
    resolved.auth = AuthNone{};
}

}  // namespace

std::expected<Url, std::string> build_request_url(const ApiRequest& request,
                                                  const Environment* env) {
  // Substitution runs before normalisation, so a {{base}} holding the scheme is seen by
  // normalize_url.
  auto url = parse_request_url(normalize_url(substitute_vars(request.url, env)));
  // Query pairs are appended only to a URL that parsed; a failure is passed back as it is.
  if (url) url->append_query_pairs(request_query_pairs(request, env));
  return url;
}

FormPairs request_query_pairs(const ApiRequest& request, const Environment* env) {
  FormPairs pairs;
  for (const KeyValue& row : request.params) {
    if (!row.enabled || is_blank(row.key)) continue;
    pairs.emplace_back(substituted_key(row.key, env), substitute_vars(row.value, env));
  }
  if (const auto* api_key = std::get_if<AuthApiKey>(&request.auth);
      api_key != nullptr && api_key->add_to == AddTo::Query) {
    // A query API key comes after all params. When its substituted, trimmed name is empty, the
    // pair is left out.
    std::string name = substituted_key(api_key->key, env);
    if (!name.empty()) pairs.emplace_back(std::move(name), substitute_vars(api_key->value, env));
  }
  return pairs;
}

namespace {

// Everything but the body text, which can be the size of an upload: it is
// never copied here. (Every member is named: a new one warns until it is.)
ResolvedRequest resolve_all_but_body_text(const ApiRequest& request, const Environment* env) {
  // url and params stay empty here: url is set just below from the built Url, whose query already
  // holds the params.
  ResolvedRequest out{ApiRequest{.id = request.id,
                                 .name = request.name,
                                 .folder_path = request.folder_path,
                                 .method = request.method,
                                 .url = {},
                                 .params = {},
                                 .headers = resolve_rows(request.headers, env),
                                 .auth = resolve_auth(request.auth, env),
                                 .body = RequestBody{.body_type = request.body.body_type,
                                                     .raw = {},
                                                     .url_encoded = resolve_rows(request.body.url_encoded, env),
                                                     .multipart = resolve_rows(request.body.multipart, env)},
                                 .extractors = request.extractors,
                                 .on_401_refresh_request_id = request.on_401_refresh_request_id},
                      build_request_url(request, env), {}};
  // When the URL cannot be built, the substituted, normalised text is kept in the request while
  // the error stays in out.url.
  out.request.url = out.url ? out.url->href() : normalize_url(substitute_vars(request.url, env));
  // Runs after resolve_auth, so the emptiness tests see substituted values: a {{token}} that
  // resolves to blank lets the Authorization rows through.
  settle_authorization(out.request);
  return out;
}

}  // namespace

ResolvedRequest resolve_request(const ApiRequest& request, const Environment* env) {
  ResolvedRequest out = resolve_all_but_body_text(request, env);
  out.request.body.raw = substitute_vars(request.body.raw, env);
  return out;
}

ResolvedRequest resolve_request_for_send(std::shared_ptr<const ApiRequest> request, const Environment* env) {
  ResolvedRequest out = resolve_all_but_body_text(*request, env);
  const std::string& raw = request->body.raw;
  // With no environment or no "{{", substitution would change nothing, so the original text is
  // shared instead of copied.
  if (env != nullptr && raw.find("{{") != std::string::npos) {
    out.body_text = substitute_vars(raw, env);
  } else {
    // raw refers into *request, which is moved into the body after raw was taken.
    out.body_text = TransferBody::shared(std::move(request), raw);
  }
  return out;
}

}  // namespace sorvel
