/*
 * Works out, with curl's URL API, what each redirect hop carries. url_origin reduces a URL to
 * scheme, host and port; resolve_location makes a Location value absolute against the URL that
 * answered; next_hop copies the current hop and strips the body and the header rows that the
 * status or a change of origin rules out. Every curl_url handle and every string curl hands back
 * is freed on each path, including when parsing fails.
 */
#include "http_client/transfer_redirect.hpp"

#include <curl/curl.h>

#include <algorithm>

#include "model/text.hpp"

namespace sorvel {

std::optional<Origin> url_origin(std::string_view url) {
  CURLU* u = curl_url();
  std::optional<Origin> out;
  std::string text(url);
  if (curl_url_set(u, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      std::string h = ascii_lower(host);
      // Brackets are dropped so an IPv6 host compares equal whatever form it came in.
      if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
      out = Origin{ascii_lower(scheme), h, std::strtol(port, nullptr, 10)};
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return out;
}

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::string> resolve_location(std::string_view base, std::string_view location) {
  CURLU* u = curl_url();
  std::optional<std::string> out;
  std::string b(base), l(location);
  // The base is set first and the Location second on the same handle, so a relative Location
  // resolves against the base; CURLU_URLENCODE percent-encodes characters such as spaces, and
  // CURLU_NON_SUPPORT_SCHEME lets a Location with an unusual scheme resolve so that next_hop can
  // refuse it with its own message.
  if (curl_url_set(u, CURLUPART_URL, b.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, l.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) == CURLUE_OK) {
    char* text = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK) out = std::string(text);
    curl_free(text);
  }
  curl_url_cleanup(u);
  return out;
}

namespace {

// Header names are compared without regard to case.
bool named(const std::pair<std::string, std::string>& row, std::initializer_list<std::string_view> names) {
  return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return ascii_iequals(row.first, n); });
}

}  // namespace

std::expected<Hop, std::string> next_hop(const Hop& current, long status, std::string_view location,
                                         const std::vector<std::string>& credential_headers) {
  auto to = url_origin(location);
  if (!to || (to->scheme != "http" && to->scheme != "https"))
    return std::unexpected("redirect to a URL that is not http or https refused: " + std::string(location));
  Hop next = current;
  next.url = std::string(location);

  // 303 asks for a retrieval: GET (HEAD stays HEAD), never with a body.
  // 301/302 turn POST into GET as every browser does. 307/308 change nothing.
  bool to_get = (status == 303 && current.method != "HEAD") || ((status == 301 || status == 302) && current.method == "POST");
  // A POST answered with 302 becomes a GET and loses its body and body headers; a PUT answered
  // with 302 keeps everything. A HEAD answered with 303 keeps its method but still loses any body.
  if (to_get || status == 303) {
    if (to_get) next.method = "GET";
    next.body.reset();
    next.streamed_body.reset();
    std::erase_if(next.headers, [](const auto& row) {
      return named(row, {"content-type", "content-length", "content-encoding", "transfer-encoding"});
    });
  }

  auto from = url_origin(current.url);
  if (!from || !(*from == *to)) {
    std::erase_if(next.headers, [&](const auto& row) {
      if (named(row, {"authorization", "cookie", "proxy-authorization", "host"})) return true;
      // The extra credential names are compared case-insensitively too.
      return std::any_of(credential_headers.begin(), credential_headers.end(),
                         [&](const std::string& n) { return ascii_iequals(row.first, n); });
    });
  }
  return next;
}

}  // namespace sorvel
