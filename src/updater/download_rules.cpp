/*
 * Pure string checks for package downloads: allowed start and redirect addresses, the expected
 * digest's normal form, the cleaned version and the package file name.
 */
#include "updater/download_rules.hpp"

#include "http_client/url.hpp"
#include "model/text.hpp"
#include "updater/update_settings.hpp"

namespace sorvel {

namespace {

bool is_local_http(const Url& url) {
  // Compares the hostname, not the host, so any port on these two loopback names passes.
  return url.scheme() == "http" && (url.hostname() == "127.0.0.1" || url.hostname() == "localhost");
}

}  // namespace

bool is_allowed_download_url(std::string_view text, std::string_view domain, bool local_http) {
  auto url = Url::parse(text);
  if (!url) return false;
  if (url->scheme() == "https")
    return url->hostname() == domain || (url->hostname().starts_with("www.") && url->hostname().substr(4) == domain);
  return local_http && is_local_http(*url);
}

bool is_allowed_redirect(std::string_view text, bool local_http) {
  auto url = Url::parse(text);
  if (!url) return false;
  return url->scheme() == "https" || (local_http && is_local_http(*url));
}

std::optional<std::string> clean_expected_sha256(std::string_view text) {
  text = trim_white_space(text);
  // The length is judged after trimming, so surrounding white space is allowed but any inner
  // character counts.
  if (text.size() != 64) return std::nullopt;
  std::string out;
  for (char c : text) {
    // Only A to F are lowered; any other letter then fails the digit test.
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    out.push_back(c);
  }
  return out;
}

std::string clean_version(std::string_view version) {
  std::string out;
  // Example: "1.4.0 beta+2" becomes "1.4.0beta2".
  for (char c : version)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.')
      out.push_back(c);
  return out;
}

std::string package_file_name(std::string_view clean) {
  return "Sorvel-" + std::string(clean) + "-" + std::string(kPackageArch) + ".tar.gz";
}

}  // namespace sorvel
