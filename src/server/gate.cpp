/*
 * Applies the checks on a parsed request head in a fixed order, the first match deciding:
 * untrustworthy framing, Host and Origin against the loopback names with the listener's port, the
 * session token compared in constant time, then the body size limit.
 */
#include "server/gate.hpp"

#include <openssl/crypto.h>

#include <string>

#include "model/text.hpp"

namespace sorvel {

bool is_own_host(std::string_view host, std::uint16_t port) {
  std::string suffix = ":" + std::to_string(port);
  return ascii_iequals(host, "127.0.0.1" + suffix) || ascii_iequals(host, "localhost" + suffix);
}

bool is_own_origin(std::string_view origin, std::uint16_t port) {
  std::string suffix = ":" + std::to_string(port);
  return ascii_iequals(origin, "http://127.0.0.1" + suffix) || ascii_iequals(origin, "http://localhost" + suffix);
}

bool token_matches(std::string_view given, std::string_view expected) {
  // The length is no secret (every token has 36 characters); the content is.
  if (given.size() != expected.size()) return false;
  return CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

HeadDecision decide_after_head(const RequestHead& head, const GateContext& context) {
  if (head.folded || head.conflicting_lengths) return HeadDecision::bad_request;
  // A missing Host passes only outside HTTP/1.1, since an HTTP/1.0 request may leave it out; two
  // or more are refused in any version.
  if (head.hosts.size() > 1 || (head.version == "HTTP/1.1" && head.hosts.empty())) return HeadDecision::bad_request;
  for (const std::string& host : head.hosts)
    if (!is_own_host(host, context.port)) return HeadDecision::forbidden;
  // The page and the icon come before the token check: the page itself carries the token that
  // later calls send.
  if (head.method == "GET" && (head.path == "/" || head.path.starts_with("/?"))) return HeadDecision::serve_page;
  if (head.path == "/favicon.ico") return HeadDecision::serve_favicon;
  if (head.path.starts_with("/rpc/"))
    for (const std::string& origin : head.origins)
      if (!is_own_origin(origin, context.port)) return HeadDecision::forbidden;
  if (!token_matches(head.token, context.session_token)) return HeadDecision::forbidden;
  if (head.content_length > context.max_body_bytes) return HeadDecision::body_too_large;
  return HeadDecision::read_body;
}

}  // namespace sorvel
