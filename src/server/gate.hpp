// The decisions taken as soon as a request's head is in, before any body byte
// is read: the page, the icon, refusals, and whether the body may be read.
#pragma once

#include <cstdint>
#include <string_view>

#include "server/http_head.hpp"

namespace sorvel {

enum class HeadDecision {
  serve_page,     // 200 with the page; no token needed
  serve_favicon,  // 204, empty; no token needed
  bad_request,    // 400 {"error":"Bad Request"}: folded header lines, Content-Length
                  // lines that disagree, an HTTP/1.1 request without exactly one Host
  forbidden,      // 403 {"error":"Forbidden"}; the body is never read
  body_too_large, // 400; the body is never read
  read_body,      // token accepted: read the body, then match a route
};

struct GateContext {
  std::uint16_t port = 0;          // the listener's own port, for Host and Origin
  std::string_view session_token;
  std::uint64_t max_body_bytes = 0;
};

// First match wins: a head that cannot be trusted (folded lines, disagreeing
// lengths, an HTTP/1.1 request without exactly one Host), a Host that does
// not name this server (DNS rebinding),
// the page, the icon, a foreign Origin on "/rpc/", a wrong token, an
// oversized body.
HeadDecision decide_after_head(const RequestHead& head, const GateContext& context);

// "127.0.0.1:PORT" or "localhost:PORT" (host name in any ASCII case).
bool is_own_host(std::string_view host, std::uint16_t port);
// "http://127.0.0.1:PORT" or "http://localhost:PORT" (in any ASCII case).
bool is_own_origin(std::string_view origin, std::uint16_t port);

// Compares in time independent of where the texts differ.
bool token_matches(std::string_view given, std::string_view expected);

}  // namespace sorvel
