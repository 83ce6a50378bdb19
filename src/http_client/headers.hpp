// Header rows and authentication of an outgoing request, with our own header
// validation (curl checks none: a CR or LF in a row would split the request).
//
//   OutgoingRequest out{"GET", url};
//   bool content_type_given = apply_headers_and_auth(out, resolved);
//   if (out.error) ... "HTTP error: " + *out.error, nothing is sent
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_client/transfer.hpp"
#include "model/records.hpp"

namespace sorvel {

// A request being built. The first refused header marks it failed; every
// later addition is then ignored and sending it fails without traffic.
struct OutgoingRequest {
  std::string method;
  std::string url;
  HeaderList headers;  // names in lower case, in the order added
  std::optional<std::string> error;  // the client's description of the refusal
  // Names (lower case) that carry credentials besides authorization/cookie:
  // they stay behind when a redirect leaves the origin.
  std::vector<std::string> credential_headers;

  // Appends a header (never replaces). Names must be HTTP tokens; values
  // may hold visible ASCII, blanks and tabs only.
  void append(std::string_view name, std::string_view value);
  bool has(std::string_view name) const;  // ASCII case ignored
};

bool is_valid_header_name(std::string_view name);
bool is_valid_header_value(std::string_view value);

// Header rows in order, then the authentication. True when a row (not the
// authentication) is named Content-Type, ASCII case ignored.
bool apply_headers_and_auth(OutgoingRequest& outgoing, const ApiRequest& resolved);

// Standard Base64 with padding.
std::string base64_encode(std::string_view bytes);

}  // namespace sorvel
