// What the client sends: a request whose placeholders are already
// substituted and whose URL is already built (the environment module makes
// one from what the user typed), and the URL rules that need no environment.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "http_client/transfer.hpp"
#include "http_client/url.hpp"
#include "model/records.hpp"

namespace sorvel {

inline constexpr std::string_view kEmptyUrlMessage = "URL trống — vui lòng nhập địa chỉ API.";

struct ResolvedRequest {
  // url is the built URL's href (or, when it could not be built, the
  // substituted and normalised text), params are emptied, only enabled rows
  // with non-blank keys are kept, and every field is substituted. Either the
  // headers or the auth sends Authorization, never both.
  ApiRequest request;
  // The URL to send to, or the message saying why there is none.
  std::expected<Url, std::string> url;
  // Set for a send (resolve_request_for_send): the body text to send, and
  // request.body.raw is left empty. A text with nothing to substitute is the
  // sender's own, shared: a big upload is never copied on its way to the wire.
  TransferBody body_text;
};

// The body text a JSON or raw-text body of `resolved` sends: body_text when
// set, else a copy of request.body.raw.
TransferBody body_text_to_send(const ResolvedRequest& resolved);

// Trims the text and gives it a scheme: "http://" and "https://" (lower
// case only) stay; ":port/..." becomes "http://localhost:port/..."; local
// and private-looking hosts (localhost, 127., 0.0.0.0, [::1], 192.168., 10.)
// get "http://"; everything else "https://". Empty stays empty.
std::string normalize_url(std::string_view text);

// Parses text normalize_url gave. Fails with kEmptyUrlMessage or
// "URL không hợp lệ (<text>): <parser reason>".
std::expected<Url, std::string> parse_request_url(const std::string& normalized);

}  // namespace sorvel
