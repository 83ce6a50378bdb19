// What every snippet writer but curl starts from: the request resolved (or
// not) under the active environment, reduced to the parts a program needs,
// plus the string writers the targets share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/records.hpp"

namespace sorvel {

using HeaderPair = std::pair<std::string, std::string>;

struct SnippetContext {
  std::string method;               // "GET" ... "WS"
  std::string url;                  // built URL, or snippet_url of the stored request
  std::vector<HeaderPair> headers;  // header rows, then the auth header, then an added Content-Type
  std::optional<std::pair<std::string, std::string>> basic;  // username, password
  BodyType body_type = BodyType::None;
  std::string raw;
  std::vector<KeyValue> form_rows;       // enabled, non-blank key
  std::vector<FormField> multipart_rows;  // enabled, non-blank key
};

// `env` is used only when `resolve_vars` is on; without it placeholders stay.
SnippetContext prepare_snippet_context(const ApiRequest& request, const Environment* env, bool resolve_vars);

// The stored URL up to its first "?", then the enabled non-blank parameter
// rows and a query API key, each side through encode_query_text. Neither
// completed with a scheme nor substituted.
std::string snippet_url(const ApiRequest& request);

// Form-urlencoded bytes, except that a text holding "{{" is kept as it is so
// that placeholders stay readable.
std::string encode_query_text(std::string_view text);

// A double-quoted JSON string literal; only ", \ and controls are escaped.
std::string quoted_json_string(std::string_view text);

// Two blanks in front of every line but the first.
std::string indent_continuation_lines(std::string_view text);

// The pairs with every repeated name (ASCII case ignored) folded into its
// first pair, the values joined by "; " for Cookie (how a cookie header
// lists them) and by ", " for every other name: a map or object keeps one
// value per name, and the joined list means what the repeated fields mean.
std::vector<HeaderPair> headers_joined(const std::vector<HeaderPair>& pairs);

// The headers with Basic credentials as an Authorization pair, joined as
// headers_joined does; a multipart body drops every Content-Type pair (the
// form sets its own boundary).
std::vector<HeaderPair> header_list_with_basic(const SnippetContext& context);

// True when `key` is Content-Type in any ASCII case.
bool is_content_type_key(std::string_view key);

// True when two rows share a key: a map or object literal would keep only
// the last of them, so the writers list such rows as pairs instead.
template <class Row>
bool keys_repeat(const std::vector<Row>& rows) {
  std::unordered_set<std::string_view> seen;
  for (const Row& row : rows)
    if (!seen.insert(row.key).second) return true;
  return false;
}

// Lines joined with one line feed, no final one.
std::string join_lines(const std::vector<std::string>& lines);

}  // namespace sorvel
