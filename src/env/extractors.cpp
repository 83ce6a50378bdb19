/*
 * Runs a request's extractor rows against an ApiResponse. run_extractors first scans the rows to
 * learn whether any is selected and whether any reads the body, then parses the body once and
 * evaluates each selected row by its source. Header rows match names without regard to case, and a
 * "cookie:" path looks in Set-Cookie headers instead. Body rows go through eval_json_path and
 * json_value_text. A row whose lookup yields nothing adds no entry.
 */
#include "env/extractors.hpp"

#include <optional>
#include <string_view>

#include "env/json_path.hpp"
#include "model/text.hpp"

namespace sorvel {
namespace {

constexpr std::string_view kCookiePrefix = "cookie:";

// The value of the first Set-Cookie header whose cookie is named `name`
// (case matters); attributes after the first ";" are never read.
std::optional<std::string> cookie_value(const ApiResponse& response, std::string_view name) {
  for (const auto& [header_name, header_value] : response.headers) {
    if (!ascii_iequals(header_name, "set-cookie")) continue;
    std::string_view pair = header_value;
    // Only the name=value before the first ";" counts, trimmed on both sides: "sid = abc; Path=/"
    // gives name "sid" and value "abc".
    pair = trim_white_space(pair.substr(0, pair.find(';')));
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    if (trim_white_space(pair.substr(0, eq)) == name)
      return std::string(trim_white_space(pair.substr(eq + 1)));
  }
  return std::nullopt;
}

std::optional<std::string> header_value(const ApiResponse& response, std::string_view path) {
  // A path "cookie: sid" looks up the cookie named "sid"; any other path is a header name compared
  // without case, and the first match wins.
  if (path.starts_with(kCookiePrefix))
    return cookie_value(response, trim_white_space(path.substr(kCookiePrefix.size())));
  for (const auto& [header_name, value] : response.headers) {
    if (ascii_iequals(header_name, path)) return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::string> body_value(const std::optional<nlohmann::ordered_json>& body,
                                      std::string_view path) {
  if (!body || path.empty()) return std::nullopt;
  const nlohmann::ordered_json* found = eval_json_path(*body, path);
  if (found == nullptr) return std::nullopt;
  return json_value_text(*found);
}

bool selected(const ResponseExtractor& row) { return row.enabled && !is_blank(row.variable); }

}  // namespace

std::vector<ExtractedVar> run_extractors(const std::vector<ResponseExtractor>& extractors,
                                         const ApiResponse& response) {
  std::vector<ExtractedVar> out;
  bool any_selected = false, reads_body = false;
  for (const ResponseExtractor& row : extractors) {
    if (!selected(row)) continue;
    any_selected = true;
    reads_body = reads_body || row.source == ExtractorSource::Body;
  }
  if (!any_selected) return out;

  std::optional<nlohmann::ordered_json> body;
  // A body that fails to parse leaves `body` empty, so every Body row then finds nothing and is
  // left out.
  if (reads_body) body = parse_json_document(trim_white_space(response.body_raw));

  for (const ResponseExtractor& row : extractors) {
    if (!selected(row)) continue;
    const std::string_view path = trim_white_space(row.path);
    std::optional<std::string> value;
    switch (row.source) {
      // Status always yields a value, such as "404", so Status rows are never dropped.
      case ExtractorSource::Status: value = std::to_string(response.status); break;
      case ExtractorSource::Header: value = header_value(response, path); break;
      case ExtractorSource::Body: value = body_value(body, path); break;
    }
    if (value)
      out.push_back(ExtractedVar{std::string(trim_white_space(row.variable)), std::move(*value),
                                 row.secret});
  }
  return out;
}

}  // namespace sorvel
