// Proxy choice from the environment: lower case before upper case (upper-case
// HTTP_PROXY included), empty as unset, ALL_PROXY as the fallback.
#include "http_client/curl_proxy.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace sorvel {
namespace {

// Every proxy variable the scope clears, so values already in the process environment cannot leak
// into a case.
const char* const kNames[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                              "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// Sets exactly `vars` among the proxy variables for one scope, then restores.
class ProxyEnv {
 public:
  // Saves the current values first, then unsets all eight names, then sets only the given ones.
  explicit ProxyEnv(const std::map<std::string, std::string>& vars) {
    for (const char* n : kNames) {
      if (const char* v = std::getenv(n)) saved_[n] = v;
      unsetenv(n);
    }
    for (const auto& [n, v] : vars) setenv(n.c_str(), v.c_str(), 1);
  }
  // Unsets every name before restoring, which removes variables a case set that were unset before.
  ~ProxyEnv() {
    for (const char* n : kNames) unsetenv(n);
    for (const auto& [n, v] : saved_) setenv(n.c_str(), v.c_str(), 1);
  }

 private:
  // Holds only the names that were set at construction, including any with an empty value.
  std::map<std::string, std::string> saved_;
};

// Lower case wins over upper case for each variable, and an empty value counts as unset. ALL_PROXY
// fills a scheme only when no variable for that scheme is set, as https_proxy shows.
TEST(ProxySettings, FromTheEnvironment) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> vars;
    std::string want_http, want_https, want_no_proxy;
  } cases[] = {
      {"none", {}, "", "", ""},
      {"upper-case HTTP_PROXY honoured", {{"HTTP_PROXY", "http://up:1"}}, "http://up:1", "", ""},
      {"lower case wins", {{"http_proxy", "http://low:1"}, {"HTTP_PROXY", "http://up:1"}}, "http://low:1", "", ""},
      {"empty lower case counts as unset", {{"http_proxy", ""}, {"HTTP_PROXY", "http://up:1"}}, "http://up:1", "", ""},
      {"https only", {{"HTTPS_PROXY", "http://s:2"}}, "", "http://s:2", ""},
      {"all as fallback", {{"ALL_PROXY", "http://all:3"}, {"https_proxy", "http://s:2"}}, "http://all:3", "http://s:2", ""},
      {"lower-case all", {{"all_proxy", "http://a:4"}, {"ALL_PROXY", "http://A:4"}}, "http://a:4", "http://a:4", ""},
      {"no_proxy", {{"HTTP_PROXY", "http://up:1"}, {"NO_PROXY", "localhost,.internal"}}, "http://up:1", "",
       "localhost,.internal"},
      {"lower-case no_proxy wins", {{"no_proxy", "a"}, {"NO_PROXY", "b"}}, "", "", "a"},
  };
  for (const auto& c : cases) {
    // Scoped to one iteration, so each case starts from the original environment and leaves it
    // restored.
    ProxyEnv env(c.vars);
    ProxySettings s = proxy_settings_from_env();
    EXPECT_EQ(proxy_for_scheme(s, "http"), c.want_http) << c.name;
    EXPECT_EQ(proxy_for_scheme(s, "https"), c.want_https) << c.name;
    EXPECT_EQ(s.no_proxy, c.want_no_proxy) << c.name;
  }
}

}  // namespace
}  // namespace sorvel
