/*
 * Reads the proxy variables from the process environment and picks the proxy for a URL scheme.
 */
#include "http_client/curl_proxy.hpp"

#include <cstdlib>

namespace sorvel {

namespace {

std::string env_pair(const char* lower, const char* upper) {
  for (const char* name : {lower, upper}) {
    const char* v = std::getenv(name);
    // An empty lower-case variable falls through to the upper-case one.
    if (v && *v) return v;
  }
  return {};
}

}  // namespace

ProxySettings proxy_settings_from_env() {
  return ProxySettings{env_pair("http_proxy", "HTTP_PROXY"), env_pair("https_proxy", "HTTPS_PROXY"),
                       env_pair("all_proxy", "ALL_PROXY"), env_pair("no_proxy", "NO_PROXY")};
}

std::string proxy_for_scheme(const ProxySettings& s, std::string_view scheme) {
  // Any scheme other than "https" uses the http setting. When that setting is empty, `all`
  // applies: https empty and all set gives all.
  const std::string& specific = scheme == "https" ? s.https : s.http;
  return specific.empty() ? s.all : specific;
}

}  // namespace sorvel
