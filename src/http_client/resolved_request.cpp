/*
 * Holds the URL rules that need no environment: normalize_url gives typed text a scheme,
 * parse_request_url turns that text into a Url or a message, and body_text_to_send picks the body
 * text a send uses.
 */
#include "http_client/resolved_request.hpp"

#include <array>

#include "model/text.hpp"

namespace sorvel {
namespace {

// Hosts a developer usually runs without TLS. Plain prefix tests on purpose:
// the text is not a URL yet.
constexpr std::array<std::string_view, 6> kPlainHttpPrefixes = {
    "localhost", "127.", "0.0.0.0", "[::1]", "192.168.", "10.",
};

}  // namespace

TransferBody body_text_to_send(const ResolvedRequest& resolved) {
  if (resolved.body_text) return resolved.body_text;
  return TransferBody(resolved.request.body.raw);
}

std::string normalize_url(std::string_view text) {
  const std::string_view t = trim_white_space(text);
  if (t.empty()) return {};
  if (t.starts_with("http://") || t.starts_with("https://")) return std::string(t);
  if (t.starts_with(':')) return "http://localhost" + std::string(t);
  const std::string lower = ascii_lower(t);
  for (std::string_view prefix : kPlainHttpPrefixes) {
    if (lower.starts_with(prefix)) return "http://" + std::string(t);
  }
  return "https://" + std::string(t);
}

std::expected<Url, std::string> parse_request_url(const std::string& normalized) {
  // Empty here means the typed text was empty or only white space.
  if (normalized.empty()) return std::unexpected(std::string(kEmptyUrlMessage));
  auto url = Url::parse(normalized);
  if (!url) return std::unexpected("URL không hợp lệ (" + normalized + "): " + url.error());
  return url;
}

}  // namespace sorvel
