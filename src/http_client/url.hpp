// A WHATWG URL Standard parser and serializer for the special schemes the
// client speaks: http, https, ws and wss. Any other scheme (file, ftp,
// mailto, ...) is refused with url_error::kUnsupportedScheme.
//
//   auto url = Url::parse("HTTPS://Bücher.example:443/a/./b/../c?q=1 2#top");
//   url->href();   // "https://xn--bcher-kva.example/a/c?q=1%202#top"
//
// Parsed values are always in canonical form; the accessors return the parts
// as the serializer writes them (percent-encoded, host lower-case/punycode).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_client/form_urlencoded.hpp"
#include "http_client/url_errors.hpp"
#include "http_client/url_host.hpp"

namespace sorvel {

class Url {
 public:
  // Parses an absolute URL. Fails with one of the url_error texts.
  static std::expected<Url, std::string> parse(std::string_view input);
  // Parses `input` against `base`, as for a redirect or a relative reference.
  static std::expected<Url, std::string> parse(std::string_view input, const Url& base);

  // The whole URL, e.g. "https://user:pw@example.com:8443/p?q#f".
  std::string href() const;
  // href() without "#fragment": what goes on the wire.
  std::string href_without_fragment() const;

  const std::string& scheme() const { return scheme_; }  // "http", "https", "ws" or "wss"
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  // The serialized host: "example.com", "xn--bcher-kva.de", "10.0.0.1", "[::1]".
  const std::string& hostname() const { return host_.serialized; }
  // The hostname without IPv6 brackets, for name resolution and connecting.
  std::string_view hostname_unbracketed() const;
  HostKind host_kind() const { return host_.kind; }
  // hostname() followed by ":" and the port when there is an explicit one.
  std::string host() const;
  // None when the URL names no port or names its scheme's default one.
  std::optional<std::uint16_t> port() const { return port_; }
  // port(), else the scheme's default (80 or 443).
  std::uint16_t port_or_default() const;
  // "/" and the segments joined with "/"; never empty.
  std::string path() const;
  const std::vector<std::string>& path_segments() const { return path_; }
  // Without the leading "?" / "#"; none when the URL has no "?" / "#" at all.
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  // path() and "?" query when there is one: the HTTP request target.
  std::string request_target() const;
  // scheme "://" host, with ":" port when explicit: "https://example.com:8443".
  std::string origin() const;
  // https and wss.
  bool is_secure() const;

  // Replaces the query; the text is percent-encoded as the parser would
  // ("#" included, becoming %23). None removes the query and its "?".
  void set_query(std::optional<std::string_view> query);
  // Replaces the fragment, percent-encoded as the parser would; none removes it.
  void set_fragment(std::optional<std::string_view> fragment);
  // Appends form-urlencoded pairs after the query: "?" first when there is
  // none, "&" when the query is not empty; the existing query is kept as it
  // is. No pairs leave the URL unchanged.
  void append_query_pairs(const FormPairs& pairs);
  // The query read as form-urlencoded pairs (empty without a query).
  FormPairs query_pairs() const;

  friend bool operator==(const Url& a, const Url& b) { return a.href() == b.href(); }

 private:
  friend class UrlParser;
  Url() = default;

  std::string scheme_;
  std::string username_;
  std::string password_;
  UrlHost host_;
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// 80 for http and ws, 443 for https and wss, none for anything else.
std::optional<std::uint16_t> default_port_for_scheme(std::string_view scheme);

}  // namespace sorvel
