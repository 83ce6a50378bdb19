// Proxies from the environment. curl reads most of these variables itself but
// ignores an upper-case HTTP_PROXY, so we read all of them and hand curl the
// choice explicitly (and keep it from reading the environment on its own).
#pragma once

#include <string>
#include <string_view>

namespace sorvel {

struct ProxySettings {
  std::string http;      // http_proxy, else HTTP_PROXY
  std::string https;     // https_proxy, else HTTPS_PROXY
  std::string all;       // all_proxy, else ALL_PROXY
  std::string no_proxy;  // no_proxy, else NO_PROXY (curl's list syntax)
};

// Lower-case variable first, then upper case; an empty variable counts as unset.
ProxySettings proxy_settings_from_env();

// The proxy for a URL of this scheme, or empty for a direct connection
// (NO_PROXY is applied by curl from `no_proxy`).
std::string proxy_for_scheme(const ProxySettings& settings, std::string_view scheme);

}  // namespace sorvel
