// From a request as the user typed it to what is actually sent: the URL
// completed with a scheme, placeholders substituted, enabled parameters and
// a query API key appended, and a fully resolved copy of the request.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "http_client/url.hpp"
#include "model/records.hpp"

namespace sorvel {

inline constexpr std::string_view kEmptyUrlMessage = "URL trống — vui lòng nhập địa chỉ API.";

// Trims the text and gives it a scheme: "http://" and "https://" (lower
// case only) stay; ":port/..." becomes "http://localhost:port/..."; local
// and private-looking hosts (localhost, 127., 0.0.0.0, [::1], 192.168., 10.)
// get "http://"; everything else "https://". Empty stays empty.
std::string normalize_url(std::string_view text);

// The final URL: substituted, normalised, parsed, then the enabled params
// with non-blank keys and an api_key in the query appended as
// form-urlencoded pairs. Fails with kEmptyUrlMessage or
// "URL không hợp lệ (<normalised text>): <parser reason>".
std::expected<Url, std::string> build_request_url(const ApiRequest& request,
                                                  const Environment* env);

// The pairs build_request_url appends to the query: the enabled params with
// non-blank keys (keys trimmed), then an api_key sent in the query, both
// sides substituted.
FormPairs request_query_pairs(const ApiRequest& request, const Environment* env);

// A copy ready to send: url from build_request_url (or, when that fails, the
// substituted and normalised text), params emptied, only enabled rows with
// non-blank keys kept in headers and form bodies (key trimmed, both sides
// substituted), auth fields and the raw body substituted. Never fails.
ApiRequest resolve_request(const ApiRequest& request, const Environment* env);

}  // namespace sorvel
