/*
 * Tells a reader of a pasted curl command whether an option word takes a value, and which long
 * option a short letter stands for. Long options are checked by binary search in a sorted copy of
 * a fixed list, built once when the program starts. Short letters are checked against a string of
 * valued letters. A small table maps the letters the reader acts on to their long names. None of
 * this state changes after it is built.
 */
#include "curl/curl_options.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

namespace sorvel {

namespace {

// Every long option of curl that takes a value, sorted for binary search.
// Options that take none (switches such as --compressed or --fail) are not
// listed: a word that is not here takes no value.
constexpr std::string_view kValuedLong[] = {
    "--abstract-unix-socket", "--alt-svc", "--aws-sigv4", "--cacert", "--capath", "--cert", "--cert-type",
    "--ciphers", "--config", "--connect-timeout", "--connect-to", "--continue-at", "--cookie", "--cookie-jar",
    "--create-file-mode", "--crlfile", "--curves", "--data", "--data-ascii", "--data-binary", "--data-raw",
    "--data-urlencode", "--delegation", "--dns-interface", "--dns-ipv4-addr", "--dns-ipv6-addr", "--dns-servers",
    "--doh-url", "--dump-header", "--ech", "--egd-file", "--engine", "--etag-compare", "--etag-save",
    "--expect100-timeout", "--form", "--form-string", "--ftp-account", "--ftp-alternative-to-user", "--ftp-method",
    "--ftp-port", "--ftp-ssl-ccc-mode", "--happy-eyeballs-timeout-ms", "--haproxy-clientip", "--header",
    "--hostpubmd5", "--hostpubsha256", "--hsts", "--interface", "--ip-tos", "--ipfs-gateway", "--json",
    "--keepalive-cnt", "--keepalive-time", "--key", "--key-type", "--knownhosts", "--krb", "--krb4", "--libcurl",
    "--limit-rate", "--local-port", "--login-options", "--mail-auth", "--mail-from", "--mail-rcpt",
    "--max-filesize", "--max-redirs", "--max-time", "--netrc-file", "--noproxy", "--oauth2-bearer", "--output",
    "--output-dir", "--parallel-max", "--pass", "--pinnedpubkey", "--preproxy", "--proto", "--proto-default",
    "--proto-redir", "--proxy", "--proxy-cacert", "--proxy-capath", "--proxy-cert", "--proxy-cert-type",
    "--proxy-ciphers", "--proxy-crlfile", "--proxy-header", "--proxy-key", "--proxy-key-type", "--proxy-pass",
    "--proxy-pinnedpubkey", "--proxy-service-name", "--proxy-tls13-ciphers", "--proxy-tlsauthtype",
    "--proxy-tlspassword", "--proxy-tlsuser", "--proxy-user", "--proxy1.0", "--pubkey", "--quote",
    "--random-file", "--range", "--rate", "--referer", "--request", "--request-target", "--resolve", "--retry",
    "--retry-delay", "--retry-max-time", "--sasl-authzid", "--service-name", "--sigalgs", "--socks4",
    "--socks4a", "--socks5", "--socks5-gssapi-service", "--socks5-hostname", "--speed-limit", "--speed-time",
    "--ssl-sessions", "--stderr", "--telnet-option", "--tftp-blksize", "--time-cond", "--tls-max",
    "--tls13-ciphers", "--tlsauthtype", "--tlspassword", "--tlsuser", "--trace", "--trace-ascii",
    "--trace-config", "--unix-socket", "--upload-file", "--upload-flags", "--url", "--url-query", "--user",
    "--user-agent", "--variable", "--vlan-priority", "--write-out"};

// Short letters that take a value.
constexpr std::string_view kValuedShort = "AbcCdDeEFHKmoPQrtTuUwxXyYz";

// One short letter paired with the long option that the parser applies in its place.
struct ShortName {
  char letter;
  std::string_view long_name;
};

// 'G' and 'I' take no value and are here only so that -G and -I reach apply_switch as --get and
// --head. A letter that takes a value but is missing here, such as 'c', still consumes its value,
// which the parser then skips under an empty option name.
constexpr std::array<ShortName, 14> kShortNames = {{
    {'A', "--user-agent"},
    {'b', "--cookie"},
    {'d', "--data"},
    {'e', "--referer"},
    {'F', "--form"},
    {'G', "--get"},
    {'H', "--header"},
    {'I', "--head"},
    {'o', "--output"},
    {'u', "--user"},
    {'x', "--proxy"},
    {'X', "--request"},
    {'m', "--max-time"},
    {'T', "--upload-file"},
}};

// The copy is sorted because binary_search needs an ordered range, so kValuedLong may be listed in
// any order. string_view compares byte by byte, so "--data" sorts before "--data-ascii".
const std::vector<std::string_view> kSortedValuedLong = [] {
  std::vector<std::string_view> sorted(std::begin(kValuedLong), std::end(kValuedLong));
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}();

}  // namespace

bool curl_long_option_takes_value(std::string_view long_option) {
  // Only the whole word can match: "--max-time=5" is not found and so counts as taking no value.
  return std::binary_search(kSortedValuedLong.begin(), kSortedValuedLong.end(), long_option);
}

// Case matters here: 'H' takes a value and 'h' does not.
bool curl_short_option_takes_value(char letter) { return kValuedShort.find(letter) != std::string_view::npos; }

std::optional<std::string_view> curl_short_option_long_name(char letter) {
  // Each letter appears once in the table, so the first match is the only one.
  for (const ShortName& s : kShortNames)
    if (s.letter == letter) return s.long_name;
  return std::nullopt;
}

}  // namespace sorvel
