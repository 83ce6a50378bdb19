#include "http_client/resolved_request.hpp"

#include <gtest/gtest.h>

namespace sorvel {
namespace {

TEST(NormalizeUrl, Table) {
  struct Case {
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {"", ""},
      {" \t\u00a0 ", ""},
      {"  https://example.com/a  ", "https://example.com/a"},
      {"http://example.com", "http://example.com"},
      {"example.com/x", "https://example.com/x"},
      {":8080/api", "http://localhost:8080/api"},
      {"localhost:3000", "http://localhost:3000"},
      {"LocalHost:3000", "http://LocalHost:3000"},
      {"localhost.example.org", "http://localhost.example.org"},
      {"127.0.0.1:5000", "http://127.0.0.1:5000"},
      {"0.0.0.0", "http://0.0.0.0"},
      {"[::1]:8080", "http://[::1]:8080"},
      {"192.168.1.20", "http://192.168.1.20"},
      {"10.0.0.7", "http://10.0.0.7"},
      {"10.example.com", "http://10.example.com"},
      {"172.16.0.1", "https://172.16.0.1"},
      {"100.64.0.1", "https://100.64.0.1"},
      {"HTTP://example.com", "https://HTTP://example.com"},
      {"Https://example.com", "https://Https://example.com"},
      {"ftp://example.com", "https://ftp://example.com"},
      {"https://", "https://"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_url(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace sorvel
