// The pure rules of a package download.
#include <gtest/gtest.h>

#include "updater/download_rules.hpp"
#include "updater/update_settings.hpp"

namespace sorvel {
namespace {

TEST(DownloadRules, AddressRule) {
  struct Case {
    const char* url;
    bool local_http;
    bool allowed;
  };
  const Case cases[] = {
      {"https://updates.example.com/p.tar.gz", false, true},
      {"https://www.updates.example.com/p.tar.gz", false, true},
      {"https://UPDATES.example.com:8443/p.tar.gz?x=1", false, true},
      {"https://evil.com/updates.example.com", false, false},
      {"https://updates.example.com.evil.com/p", false, false},
      {"https://xupdates.example.com/p", false, false},
      {"https://www.www.updates.example.com/p", false, false},
      {"http://updates.example.com/p", false, false},
      {"http://updates.example.com/p", true, false},
      {"ftp://updates.example.com/p", false, false},
      {"not a url", false, false},
      {"", true, false},
      {"http://127.0.0.1:8080/p", false, false},
      {"http://localhost/p", false, false},
      {"http://127.0.0.1:8080/p", true, true},
      {"http://LOCALHOST:1/p", true, true},
      {"http://127.0.0.2/p", true, false},
      {"http://[::1]/p", true, false},
  };
  // The failure message prints the address and the switch, so a failing row can be picked out of
  // the table.
  for (const Case& c : cases)
    EXPECT_EQ(is_allowed_download_url(c.url, "updates.example.com", c.local_http), c.allowed)
        << c.url << " local_http=" << c.local_http;
}

// Redirect targets are judged without the host rule. Any https target passes, plain http passes
// only with the switch on and only to the loopback address, and ftp fails either way.
TEST(DownloadRules, RedirectsStayOnHttps) {
  EXPECT_TRUE(is_allowed_redirect("https://cdn.example.net/p", false));
  EXPECT_FALSE(is_allowed_redirect("http://cdn.example.net/p", false));
  EXPECT_FALSE(is_allowed_redirect("http://cdn.example.net/p", true));
  EXPECT_TRUE(is_allowed_redirect("http://127.0.0.1:9/p", true));
  EXPECT_FALSE(is_allowed_redirect("http://127.0.0.1:9/p", false));
  EXPECT_FALSE(is_allowed_redirect("ftp://cdn.example.net/p", true));
}

// The expected digest must be exactly 64 hex digits once outer whitespace is trimmed, and upper
// case is folded to lower. 63 or 65 digits, a non-hex character, inner whitespace or an empty
// string give no value.
TEST(DownloadRules, ExpectedDigestIsTrimmedAndLowered) {
  const std::string hex = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(clean_expected_sha256(" \t" + upper + " \n"), hex);
  EXPECT_EQ(clean_expected_sha256(hex), hex);
  EXPECT_FALSE(clean_expected_sha256(hex.substr(1)));
  EXPECT_FALSE(clean_expected_sha256(hex + "0"));
  EXPECT_FALSE(clean_expected_sha256("g" + hex.substr(1)));
  // This row swaps the 33rd character for a space, so the length stays 32 + 1 + 31 = 64 and only
  // the inner-whitespace rule can reject it.
  EXPECT_FALSE(clean_expected_sha256(hex.substr(0, 32) + " " + hex.substr(33)));
  EXPECT_FALSE(clean_expected_sha256(""));
}

// clean_version keeps digits, letters, dots and hyphens and drops slashes, backslashes, plus
// signs, spaces and non-ASCII bytes, so "1.2.3/../x" becomes "1.2.3..x". An empty version still
// gives a file name, with nothing between the two hyphens.
TEST(DownloadRules, VersionIsCleanedForFileNames) {
  EXPECT_EQ(clean_version("1.2.3/../x"), "1.2.3..x");
  EXPECT_EQ(clean_version("0.6.0-rc.1+build 7"), "0.6.0-rc.1build7");
  EXPECT_EQ(clean_version("/\\ é"), "");
  EXPECT_EQ(package_file_name(""), "Sorvel--" + std::string(kPackageArch) + ".tar.gz");
  EXPECT_EQ(package_file_name("0.6.0"), "Sorvel-0.6.0-" + std::string(kPackageArch) + ".tar.gz");
}

}  // namespace
}  // namespace sorvel
