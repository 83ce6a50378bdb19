/*
 * Turns a stored request into the SnippetContext that the language writers read.
 * prepare_snippet_context resolves the request (or not), folds the auth into a header or into the
 * basic pair, adds a Content-Type that matches the body when none is set, and picks the URL. The
 * writers then call header_list_with_basic, which turns basic into an Authorization header and
 * merges repeated names through headers_joined. The string helpers here are shared by those
 * writers.
 */
#include "codegen/snippet_context.hpp"

#include <algorithm>
#include <variant>

#include "env/resolve_request.hpp"
#include "http_client/form_urlencoded.hpp"
#include "http_client/headers.hpp"
#include "model/text.hpp"

namespace sorvel {

bool is_content_type_key(std::string_view key) { return ascii_iequals(key, "content-type"); }

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) out += '\n';
    out += lines[k];
  }
  return out;
}

std::string encode_query_text(std::string_view text) {
  // The check covers the whole text, so a text holding "{{" is returned with none of its
  // characters encoded, braces and all.
  if (text.find("{{") != std::string_view::npos) return std::string(text);
  return form_urlencoded_byte_serialize(text);
}

std::string snippet_url(const ApiRequest& request) {
  std::string_view url = request.url;
  // Any query already in the stored URL is dropped (npos from find makes substr keep the whole
  // URL); the query is rebuilt from the rows alone.
  std::string out(url.substr(0, url.find('?')));
  std::vector<std::string> items;
  for (const KeyValue& row : request.params) {
    // The key is trimmed and the value is not; an empty value leaves the bare key, e.g. key " page
    // " with value "" gives "page".
    if (!row.enabled || (is_blank(row.key) && is_blank(row.value))) continue;
    std::string item = encode_query_text(trim_white_space(row.key));
    std::string value = encode_query_text(row.value);
    if (!value.empty()) item += "=" + value;
    items.push_back(std::move(item));
  }
  if (const auto* api_key = std::get_if<AuthApiKey>(&request.auth)) {
    std::string_view key = trim_white_space(api_key->key);
    // Unlike a parameter row, the API key pair always gets "=", even when its value is empty.
    if (api_key->add_to == AddTo::Query && !key.empty())
      items.push_back(encode_query_text(key) + "=" + encode_query_text(api_key->value));
  }
  for (std::size_t k = 0; k < items.size(); ++k) {
    out += k == 0 ? '?' : '&';
    out += items[k];
  }
  return out;
}

std::string quoted_json_string(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += hex[byte >> 4];
          out += hex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string indent_continuation_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    // A trailing line feed also gets the two blanks.
    if (c == '\n') out += "  ";
  }
  return out;
}

std::vector<HeaderPair> headers_joined(const std::vector<HeaderPair>& pairs) {
  std::vector<HeaderPair> out;
  for (const auto& [key, value] : pairs) {
    // A linear search per pair keeps the first spelling of a name and its position, e.g. "Accept:
    // a" then "accept: b" gives "Accept: a, b".
    auto same = std::find_if(out.begin(), out.end(), [&](const HeaderPair& p) { return ascii_iequals(p.first, key); });
    if (same == out.end()) {
      out.emplace_back(key, value);
    } else {
      same->second += (ascii_iequals(key, "cookie") ? "; " : ", ") + value;
    }
  }
  return out;
}

std::vector<HeaderPair> header_list_with_basic(const SnippetContext& context) {
  std::vector<HeaderPair> pairs = context.headers;
  if (context.basic) {
    const auto& [username, password] = *context.basic;
    if (username.find("{{") != std::string::npos || password.find("{{") != std::string::npos) {
      // A placeholder cannot be encoded ahead of time: name the step instead.
      pairs.emplace_back("Authorization", "Basic <base64(" + username + ":" + password + ")>");
    } else {
      pairs.emplace_back("Authorization", "Basic " + base64_encode(username + ":" + password));
    }
  }
  // The erase runs before joining, so every Content-Type row goes, including ones the user set.
  if (context.body_type == BodyType::Multipart) std::erase_if(pairs, [](const HeaderPair& p) { return is_content_type_key(p.first); });
  return headers_joined(pairs);
}

SnippetContext prepare_snippet_context(const ApiRequest& request, const Environment* env, bool resolve_vars) {
  // With resolve_vars off, a null environment is passed, so placeholders stay in place.
  const Environment* used = resolve_vars ? env : nullptr;
  ApiRequest r = resolve_request(request, used).request;

  SnippetContext context;
  context.method = std::string(to_string(r.method));
  for (const KeyValue& row : r.headers) context.headers.emplace_back(row.key, row.value);

  if (const auto* bearer = std::get_if<AuthBearer>(&r.auth)) {
    std::string_view token = trim_white_space(bearer->token);
    if (!token.empty()) context.headers.emplace_back("Authorization", "Bearer " + std::string(token));
  } else if (const auto* basic = std::get_if<AuthBasic>(&r.auth)) {
    // The pair is kept when either part is non-empty, so a username without a password still
    // yields credentials.
    if (!basic->username.empty() || !basic->password.empty()) context.basic.emplace(basic->username, basic->password);
  } else if (const auto* api_key = std::get_if<AuthApiKey>(&r.auth)) {
    std::string_view key = trim_white_space(api_key->key);
    if (api_key->add_to == AddTo::Header && !key.empty()) context.headers.emplace_back(std::string(key), api_key->value);
  }

  bool has_content_type = false;
  // The search covers the header rows and the auth header just added; a Content-Type is derived
  // from the body type only when none is found.
  for (const HeaderPair& pair : context.headers) has_content_type = has_content_type || is_content_type_key(pair.first);
  if (!has_content_type) {
    switch (r.body.body_type) {
      case BodyType::Json: context.headers.emplace_back("Content-Type", "application/json"); break;
      case BodyType::FormUrlEncoded:
        context.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
        break;
      case BodyType::RawText: context.headers.emplace_back("Content-Type", "text/plain"); break;
      case BodyType::None:
      // Multipart gets none here, since header_list_with_basic drops Content-Type for it anyway.
      case BodyType::Multipart: break;
    }
  }

  context.body_type = r.body.body_type;
  context.raw = std::move(r.body.raw);
  context.form_rows = std::move(r.body.url_encoded);
  context.multipart_rows = std::move(r.body.multipart);

  std::optional<std::string> built;
  // The built URL comes from the unresolved request plus env. When resolve_vars is off, env is
  // null or build_request_url yields nothing, snippet_url of the stored request is used instead,
  // and its placeholders stay unsubstituted.
  if (resolve_vars && env) {
    if (auto url = build_request_url(request, env)) built = url->href();
  }
  context.url = built ? std::move(*built) : snippet_url(request);
  return context;
}

}  // namespace sorvel
