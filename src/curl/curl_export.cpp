#include "curl/curl_export.hpp"

#include <algorithm>
#include <optional>
#include <variant>
#include <vector>

#include "curl/curl_escape.hpp"
#include "env/resolve_request.hpp"
#include "env/substitute.hpp"
#include "http_client/form_urlencoded.hpp"
#include "model/text.hpp"

namespace sorvel {

std::string shell_single_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

namespace {

// curl reads a file for a -F value that begins with "@" or "<", cuts the value
// at ";" (";type=...") and trims its blanks: such a text goes through
// --form-string, which sends it as it is.
bool form_text_needs_literal(std::string_view value) {
  if (value.empty()) return false;
  return value.front() == '@' || value.front() == '<' || value.front() == '"' ||
         value.find(';') != std::string_view::npos || is_ascii_space(value.front()) || is_ascii_space(value.back());
}

// A file path after "-F name=@": quoted the way curl reads it when it holds
// what would end or change it (";", "," between files, quotes, outer blanks).
std::string form_file_path(std::string_view path) {
  bool plain = path.find_first_of(";,\"") == std::string_view::npos &&
               (path.empty() || (!is_ascii_space(path.front()) && !is_ascii_space(path.back())));
  if (plain) return std::string(path);
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// One -H line. curl drops a header written "Name:" with nothing after it;
// "Name;" sends it with an empty value, as the send does.
std::string header_line(std::string_view key, std::string_view value) {
  const bool blank = value.find_first_not_of(" \t") == std::string_view::npos;
  return "  -H " + shell_single_quote(std::string(key) + (blank ? ";" : ": " + std::string(value)));
}

// The URL of the command line. One that still begins with a placeholder
// (a base URL left to a variable) has no scheme yet: "https://" put in front
// would read "https://http://..." once the variable is filled in, so it is
// written as typed, with the query parameters appended.
std::string command_url(const ApiRequest& request, const Environment* env, std::string resolved_url) {
  std::string typed(trim_white_space(substitute_vars(request.url, env)));
  if (!typed.starts_with("{{") || typed.find("}}", 2) == std::string::npos) return resolved_url;
  FormPairs pairs = request_query_pairs(request, env);
  if (pairs.empty()) return typed;
  const std::size_t hash = std::min(typed.find('#'), typed.size());
  const std::string fragment = typed.substr(hash);
  typed.resize(hash);
  const std::size_t question = typed.find('?');
  if (question == std::string::npos) typed += '?';
  else if (question + 1 < typed.size()) typed += '&';
  return typed + form_urlencoded_serialize(pairs) + fragment;
}

// A --data-urlencode value that sends the form text from `at` unchanged,
// when curl's own encoding writes it; `end` is set to where that text ends.
// Without a name, one piece without "=" ("=text"); with one, the text up
// to the first "=" (which may hold "&") as the name, and the piece's rest
// as the text encoded. An empty name would read as none.
std::optional<std::string> urlencode_value(std::string_view raw, std::size_t at, bool named, std::size_t& end) {
  if (!named) {
    const std::size_t piece_end = std::min(raw.find('&', at), raw.size());
    const std::string_view piece = raw.substr(at, piece_end - at);
    if (piece.find('=') != std::string_view::npos) return std::nullopt;
    auto text = curl_unescape(piece);
    if (!text) return std::nullopt;
    end = piece_end;
    return "=" + *text;
  }
  const std::size_t eq = raw.find('=', at);
  if (eq == std::string_view::npos || eq == at) return std::nullopt;
  const std::size_t text_end = std::min(raw.find('&', eq), raw.size());
  auto text = curl_unescape(raw.substr(eq + 1, text_end - eq - 1));
  if (!text) return std::nullopt;
  end = text_end;
  return std::string(raw.substr(at, eq + 1 - at)) + *text;
}

// The form text as --data-urlencode lines where urlencode_value writes it,
// and --data-raw lines between them; none when no piece went through
// --data-urlencode.
std::optional<std::vector<std::string>> form_text_lines(std::string_view raw, bool named) {
  std::vector<std::string> lines;
  std::string as_is;
  bool holds_as_is = false;
  bool encoded = false;
  auto flush = [&] {
    if (holds_as_is) lines.push_back("  --data-raw " + shell_single_quote(as_is));
    as_is.clear();
    holds_as_is = false;
  };
  for (std::size_t at = 0;;) {
    std::size_t end = 0;
    if (auto value = urlencode_value(raw, at, named, end)) {
      flush();
      lines.push_back("  --data-urlencode " + shell_single_quote(*value));
      encoded = true;
    } else {
      end = std::min(raw.find('&', at), raw.size());
      if (holds_as_is) as_is += '&';
      as_is.append(raw.substr(at, end - at));
      holds_as_is = true;
    }
    if (end == raw.size()) break;
    at = end + 1;
  }
  if (!encoded) return std::nullopt;
  flush();
  return lines;
}

// The lines of a raw body sent as a form whose text has pieces without "="
// (what curl sends for --data-urlencode 'hello world'): a --data-raw of the
// whole would read back as rows, which add "=". Text that curl's encoding
// writes goes out through --data-urlencode, which sends it unchanged and
// makes the whole read back as text: the pieces without a name, else text
// with one. The rest goes out as it is, in order.
std::optional<std::vector<std::string>> form_piece_lines(std::string_view raw) {
  bool every_piece_named = true;
  for (std::size_t at = 0; every_piece_named;) {
    const std::size_t end = std::min(raw.find('&', at), raw.size());
    every_piece_named = raw.substr(at, end - at).find('=') != std::string_view::npos;
    if (end == raw.size()) break;
    at = end + 1;
  }
  if (every_piece_named) return std::nullopt;
  if (auto lines = form_text_lines(raw, false)) return lines;
  return form_text_lines(raw, true);
}

}  // namespace

std::string export_curl(const ApiRequest& request, const Environment* env) {
  // resolve_request's url is the built URL, or the resolved text when it cannot be built.
  ApiRequest r = resolve_request(request, env).request;

  std::vector<std::string> lines;
  // curl's own form of HEAD: with -X HEAD it waits for the body that the
  // reply's Content-Length announces and never comes.
  const std::string method =
      r.method == HttpMethod::Head ? std::string("-I") : "-X " + std::string(to_string(r.method));
  lines.push_back("curl " + method + " " + shell_single_quote(command_url(request, env, std::move(r.url))));

  bool has_content_type = false;
  bool form_type = false;  // the last type written is a form's, as the import reads it
  for (const KeyValue& row : r.headers) {
    const bool content_type = ascii_iequals(row.key, "content-type");
    // curl would send a row's type over the form (with the boundary behind
    // it); the send gives a multipart body its own type, and so does -F alone.
    if (content_type && r.body.body_type == BodyType::Multipart) continue;
    lines.push_back(header_line(row.key, row.value));
    if (!content_type) continue;
    has_content_type = true;
    // "Content-Type;" (a blank value) names no type that a reading would take.
    if (!is_blank(row.value)) form_type = ascii_lower(row.value).find("x-www-form-urlencoded") != std::string::npos;
  }

  if (const auto* bearer = std::get_if<AuthBearer>(&r.auth)) {
    std::string_view token = trim_white_space(bearer->token);
    if (!token.empty()) lines.push_back("  -H " + shell_single_quote("Authorization: Bearer " + std::string(token)));
  } else if (const auto* basic = std::get_if<AuthBasic>(&r.auth)) {
    if (!basic->username.empty() || !basic->password.empty())
      lines.push_back("  -u " + shell_single_quote(basic->username + ":" + basic->password));
  } else if (const auto* api_key = std::get_if<AuthApiKey>(&r.auth)) {
    std::string_view key = trim_white_space(api_key->key);
    if (api_key->add_to == AddTo::Header && !key.empty())
      lines.push_back(header_line(key, api_key->value));
  }

  const RequestBody& body = r.body;
  switch (body.body_type) {
    case BodyType::None:
      break;
    case BodyType::Json:
      if (!has_content_type) lines.push_back("  -H 'Content-Type: application/json'");
      if (!is_blank(body.raw)) lines.push_back("  --data-raw " + shell_single_quote(body.raw));
      break;
    case BodyType::FormUrlEncoded:
      if (!has_content_type) lines.push_back("  -H 'Content-Type: application/x-www-form-urlencoded'");
      if (!body.url_encoded.empty()) {
        FormPairs pairs;
        for (const KeyValue& row : body.url_encoded) pairs.emplace_back(row.key, row.value);
        lines.push_back("  --data-raw " + shell_single_quote(form_urlencoded_serialize(pairs)));
      }
      break;
    case BodyType::Multipart:
      for (const FormField& field : body.multipart) {
        if (field.is_file) {
          std::string type = field.content_type.empty() ? "" : ";type=" + form_file_path(field.content_type);
          lines.push_back("  -F " + shell_single_quote(field.key + "=@" + form_file_path(field.value) + type));
        } else if (form_text_needs_literal(field.value)) {
          lines.push_back("  --form-string " + shell_single_quote(field.key + "=" + field.value));
        } else {
          lines.push_back("  -F " + shell_single_quote(field.key + "=" + field.value));
        }
      }
      break;
    case BodyType::RawText:
      if (!has_content_type) lines.push_back("  -H 'Content-Type: text/plain'");
      if (auto pieces = form_type ? form_piece_lines(body.raw) : std::nullopt) {
        lines.insert(lines.end(), pieces->begin(), pieces->end());
      } else if (!body.raw.empty()) {
        lines.push_back("  --data-raw " + shell_single_quote(body.raw));
      }
      break;
  }

  std::string out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) out += " \\\n";
    out += lines[k];
  }
  return out;
}

}  // namespace sorvel
