// Code snippets of one request for the page's code dialog: a cURL command,
// Python requests, Go net/http, Dart package:http, browser fetch and axios.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "model/records.hpp"

namespace sorvel {

// The snippet for `lang` (ASCII case ignored, not trimmed: "curl", "fetch",
// "axios", "python", "go", "dart"). `env` is the active environment or
// null; its variables fill placeholders only when `resolve_vars` is on.
// Fails only for another key: "Ngôn ngữ chưa hỗ trợ: <key lower-cased>".
std::expected<std::string, std::string> generate_code(std::string_view lang, const ApiRequest& request,
                                                      const Environment* env, bool resolve_vars);

}  // namespace sorvel
