// How a redirect changes the next hop: the method and body by the status
// (303 makes anything but HEAD a GET without body; 301/302 do that to POST),
// and which header rows may not follow to another origin.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_client/transfer.hpp"

namespace sorvel {

struct Origin {
  std::string scheme;  // lower case
  std::string host;    // lower case, IPv6 without brackets
  long port = 0;       // default port filled in
  friend bool operator==(const Origin&, const Origin&) = default;
};

// Origin of an absolute URL; none when it does not parse.
std::optional<Origin> url_origin(std::string_view url);

// One hop of an exchange.
struct Hop {
  std::string method;
  std::string url;
  HeaderList headers;
  TransferBody body;
  std::shared_ptr<const StreamedBody> streamed_body;  // instead of `body`
};

bool is_redirect_status(long status);

// A Location value made absolute against the URL it answered; none when it
// does not resolve.
std::optional<std::string> resolve_location(std::string_view base, std::string_view location);

// The hop that follows `current` answering `status` with a redirect to
// `location` (already absolute). Fails with the client's description when
// the target is no http(s) URL.
std::expected<Hop, std::string> next_hop(const Hop& current, long status, std::string_view location,
                                         const std::vector<std::string>& credential_headers);

}  // namespace sorvel
