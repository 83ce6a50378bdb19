// From a request as the user typed it to what is actually sent: placeholders
// substituted, the URL completed with a scheme, enabled parameters and a
// query API key appended.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "http_client/form_urlencoded.hpp"
#include "http_client/resolved_request.hpp"
#include "model/records.hpp"

namespace sorvel {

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

// A copy ready to send with the URL build_request_url gives: see
// ResolvedRequest. Auth fields (untrimmed) and the raw body are substituted
// too; headers and form rows have their keys trimmed. Authorization goes out
// once: when the authentication gives it a value (Bearer, Basic, an API key
// header of that name), rows of that name are dropped; when that comes out
// empty, the rows stay and an API key of that name gives way to them. Never
// fails: a URL that cannot be built is carried as its message.
ResolvedRequest resolve_request(const ApiRequest& request, const Environment* env);

// The same for a send, which keeps `request` alive while it runs: the body
// text goes into body_text instead of request.body.raw, as the request's own
// text when it holds no placeholder to fill, without a copy.
ResolvedRequest resolve_request_for_send(std::shared_ptr<const ApiRequest> request, const Environment* env);

}  // namespace sorvel
