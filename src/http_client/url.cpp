/*
 * Parses http, https, ws and wss URLs, absolute or relative to a base, into a Url held as scheme,
 * username, password, host, optional port, path segments, optional query and optional fragment,
 * and serializes them back. UrlParser::run cleans the input, then walks it one byte at a time
 * through a state machine in which a state can step the position back so the next state rereads
 * the same byte. Relative input takes scheme, authority, path and query from the base as the
 * states decide. The accessors rebuild text from the stored pieces, and the setters percent-encode
 * what they store.
 */
#include "http_client/url.hpp"

#include "http_client/url_encoding.hpp"
#include "model/text.hpp"

namespace sorvel {

namespace {

// at() answers this past either end of the input, so every state treats the end as one more
// character.
constexpr int kEof = -1;

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
char to_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

bool is_supported_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss";
}

// Tab, line feed and carriage return are dropped anywhere in the input.
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

std::string remove_tabs_and_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (!is_tab_or_newline(c)) out += c;
  }
  return out;
}

// "." and its percent-encoded form "%2e", in any case.
bool is_single_dot_segment(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}

enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  path_start,
  path,
  query,
  fragment,
};

}  // namespace

// The basic URL parser, reduced to what special non-file schemes reach: no
// opaque paths, no file states, no setter overrides.
class UrlParser {
 public:
  static std::expected<Url, std::string> run(std::string_view raw, const Url* base) {
    auto fail = [](std::string_view reason) { return std::unexpected(std::string(reason)); };

    std::string lossy = utf8_lossy(raw);
    std::string_view trimmed = lossy;
    // Leading and trailing C0 controls and spaces are stripped.
    while (!trimmed.empty() && static_cast<unsigned char>(trimmed.front()) <= 0x20) trimmed.remove_prefix(1);
    while (!trimmed.empty() && static_cast<unsigned char>(trimmed.back()) <= 0x20) trimmed.remove_suffix(1);
    const std::string input = remove_tabs_and_newlines(trimmed);
    const auto n = static_cast<std::ptrdiff_t>(input.size());
    auto at = [&](std::ptrdiff_t i) -> int {
      return i >= 0 && i < n ? static_cast<unsigned char>(input[static_cast<std::size_t>(i)]) : kEof;
    };

    Url url;
    State state = State::scheme_start;
    std::string buffer;
    // at_sign_seen and password_token_seen carry over between "@" signs; inside_brackets keeps a
    // colon within an IPv6 literal from starting the port.
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;
    std::ptrdiff_t p = 0;

    auto copy_authority_from_base = [&] {
      url.username_ = base->username_;
      url.password_ = base->password_;
      url.host_ = base->host_;
      url.port_ = base->port_;
    };
    auto shorten_path = [&] {
      if (!url.path_.empty()) url.path_.pop_back();
    };

    // Each pass reads at(p) and then advances p, so a state that does --p hands the same byte to
    // the next state. The end position is read as kEof and handled before the loop stops; a state
    // that steps back there gives the end to the next state once more.
    for (;;) {
      const int c = at(p);
      switch (state) {
        case State::scheme_start:
          if (is_ascii_alpha(c)) {
            buffer += to_lower(c);
            state = State::scheme;
          } else {
            state = State::no_scheme;
            --p;
          }
          break;

        case State::scheme:
          if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
            buffer += to_lower(c);
          } else if (c == ':') {
            // Only the four schemes are accepted, so "mailto:x" fails here instead of being read
            // as relative.
            if (!is_supported_scheme(buffer)) return fail(url_error::kUnsupportedScheme);
            url.scheme_ = std::move(buffer);
            buffer.clear();
            // A scheme equal to the base's may still be relative: "http:foo" against an http base
            // resolves as a relative path.
            state = base != nullptr && base->scheme_ == url.scheme_ ? State::special_relative_or_authority
                                                                     : State::special_authority_slashes;
          } else {
            // Not a scheme after all: read the whole input again as relative.
            buffer.clear();
            state = State::no_scheme;
            // p becomes 0 after the increment, so the whole input is read again from its start:
            // "foo/bar" is read as relative.
            p = -1;
          }
          break;

        case State::no_scheme:
          if (base == nullptr) return fail(url_error::kRelativeWithoutBase);
          state = State::relative;
          --p;
          break;

        case State::special_relative_or_authority:
          // Both slashes of "//" are consumed, the second by ++p.
          if (c == '/' && at(p + 1) == '/') {
            state = State::special_authority_ignore_slashes;
            ++p;
          } else {
            state = State::relative;
            --p;
          }
          break;

        case State::relative:
          url.scheme_ = base->scheme_;
          if (c == '/' || c == '\\') {
            state = State::relative_slash;
          } else {
            copy_authority_from_base();
            url.path_ = base->path_;
            url.query_ = base->query_;
            if (c == '?') {
              url.query_ = "";
              state = State::query;
            } else if (c == '#') {
              url.fragment_ = "";
              state = State::fragment;
            } else if (c != kEof) {
              url.query_.reset();
              shorten_path();
              state = State::path;
              --p;
            }
          }
          break;

        case State::relative_slash:
          // "//host" brings a new authority, while "/x" keeps the base's authority with a path
          // from the root.
          if (c == '/' || c == '\\') {
            state = State::special_authority_ignore_slashes;
          } else {
            copy_authority_from_base();
            state = State::path;
            --p;
          }
          break;

        case State::special_authority_slashes:
          state = State::special_authority_ignore_slashes;
          if (c == '/' && at(p + 1) == '/') {
            ++p;
          } else {
            --p;
          }
          break;

        case State::special_authority_ignore_slashes:
          if (c != '/' && c != '\\') {
            state = State::authority;
            --p;
          }
          break;

        case State::authority:
          if (c == '@') {
            // Only the last "@" ends the userinfo; earlier ones are data.
            if (at_sign_seen) buffer.insert(0, "%40");
            at_sign_seen = true;
            for (char b : buffer) {
              // Only the first colon of all the userinfo separates username from password; later
              // colons are data.
              if (b == ':' && !password_token_seen) {
                password_token_seen = true;
                continue;
              }
              append_percent_encoded(password_token_seen ? url.password_ : url.username_,
                                     static_cast<unsigned char>(b), PercentEncodeSet::userinfo);
            }
            buffer.clear();
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || c == '\\') {
            if (at_sign_seen && buffer.empty()) return fail(url_error::kEmptyHost);
            p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
            buffer.clear();
            state = State::host;
          } else {
            buffer += static_cast<char>(c);
          }
          break;

        case State::host:
          if (c == ':' && !inside_brackets) {
            if (buffer.empty()) return fail(url_error::kEmptyHost);
            auto host = parse_special_host(buffer);
            if (!host) return std::unexpected(std::move(host.error()));
            url.host_ = std::move(*host);
            buffer.clear();
            state = State::port;
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || c == '\\') {
            // Steps back so path_start sees the delimiter.
            --p;
            if (buffer.empty()) return fail(url_error::kEmptyHost);
            auto host = parse_special_host(buffer);
            if (!host) return std::unexpected(std::move(host.error()));
            url.host_ = std::move(*host);
            buffer.clear();
            state = State::path_start;
          } else {
            if (c == '[') inside_brackets = true;
            if (c == ']') inside_brackets = false;
            buffer += static_cast<char>(c);
          }
          break;

        case State::port:
          if (is_ascii_digit(c)) {
            buffer += static_cast<char>(c);
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || c == '\\') {
            if (!buffer.empty()) {
              std::uint32_t value = 0;
              for (char d : buffer) {
                value = value * 10 + static_cast<std::uint32_t>(d - '0');
                // Checked after each digit, so the sum never overflows: "65536" fails on its last
                // digit, and "0080" reads as 80.
                if (value > 65535) return fail(url_error::kInvalidPort);
              }
              auto port = static_cast<std::uint16_t>(value);
              if (port == default_port_for_scheme(url.scheme_)) {
                url.port_.reset();
              } else {
                url.port_ = port;
              }
              buffer.clear();
            }
            state = State::path_start;
            --p;
          } else {
            // Any other character, as in "h:8a", makes the port invalid.
            return fail(url_error::kInvalidPort);
          }
          break;

        case State::path_start:
          state = State::path;
          // A leading slash or backslash is consumed; anything else is reread as the first byte of
          // the path.
          if (c != '/' && c != '\\') --p;
          break;

        case State::path:
          if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
            const bool slash = c == '/' || c == '\\';
            // ".." removes the last segment, and when it ends the path an empty segment keeps a
            // trailing slash: "/a/b/.." becomes "/a/". "." adds nothing but keeps the slash
            // likewise: "/a/." becomes "/a/".
            if (is_double_dot_segment(buffer)) {
              shorten_path();
              if (!slash) url.path_.emplace_back();
            } else if (is_single_dot_segment(buffer)) {
              if (!slash) url.path_.emplace_back();
            } else {
              // Other segments are kept even when empty: "/a//b" keeps three, and an authority
              // with no path leaves one empty segment, serialized as "/".
              url.path_.push_back(std::move(buffer));
            }
            buffer.clear();
            if (c == '?') {
              url.query_ = "";
              state = State::query;
            } else if (c == '#') {
              url.fragment_ = "";
              state = State::fragment;
            }
          } else {
            append_percent_encoded(buffer, static_cast<unsigned char>(c), PercentEncodeSet::path);
          }
          break;

        case State::query:
          if (c == '#') {
            url.fragment_ = "";
            state = State::fragment;
          } else if (c != kEof) {
            append_percent_encoded(*url.query_, static_cast<unsigned char>(c), PercentEncodeSet::special_query);
          }
          break;

        case State::fragment:
          if (c != kEof) {
            append_percent_encoded(*url.fragment_, static_cast<unsigned char>(c), PercentEncodeSet::fragment);
          }
          break;
      }
      // Stops only after the end position has been processed.
      if (p >= n) break;
      ++p;
    }
    return url;
  }
};

std::expected<Url, std::string> Url::parse(std::string_view input) { return UrlParser::run(input, nullptr); }

std::expected<Url, std::string> Url::parse(std::string_view input, const Url& base) {
  return UrlParser::run(input, &base);
}

std::optional<std::uint16_t> default_port_for_scheme(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return std::nullopt;
}

std::string Url::href_without_fragment() const {
  std::string out = scheme_ + "://";
  // Userinfo is written only when one part is set, with a colon only when there is a password.
  if (!username_.empty() || !password_.empty()) {
    out += username_;
    if (!password_.empty()) out += ":" + password_;
    out += '@';
  }
  out += host();
  out += request_target();
  return out;
}

std::string Url::href() const {
  std::string out = href_without_fragment();
  if (fragment_) out += "#" + *fragment_;
  return out;
}

std::string_view Url::hostname_unbracketed() const {
  std::string_view h = host_.serialized;
  // An IPv6 host is stored with its brackets, which are cut off here.
  if (host_.kind == HostKind::ipv6 && h.size() >= 2) h = h.substr(1, h.size() - 2);
  return h;
}

std::string Url::host() const {
  std::string out = host_.serialized;
  if (port_) out += ":" + std::to_string(*port_);
  return out;
}

std::uint16_t Url::port_or_default() const {
  if (port_) return *port_;
  // 0 when the scheme has no default port.
  return default_port_for_scheme(scheme_).value_or(0);
}

std::string Url::path() const {
  std::string out;
  for (const std::string& segment : path_) out += "/" + segment;
  // A URL without segments still has the path "/".
  return out.empty() ? "/" : out;
}

std::string Url::request_target() const {
  std::string out = path();
  if (query_) out += "?" + *query_;
  return out;
}

std::string Url::origin() const { return scheme_ + "://" + host(); }

bool Url::is_secure() const { return scheme_ == "https" || scheme_ == "wss"; }

namespace {

// A query or fragment as the setters store it: tabs and newlines dropped,
// the rest percent-encoded with `set`; none stays none.
std::optional<std::string> encoded_component(std::optional<std::string_view> text, PercentEncodeSet set) {
  if (!text) return std::nullopt;
  std::string encoded;
  for (char c : utf8_lossy(*text)) {
    if (!is_tab_or_newline(c)) append_percent_encoded(encoded, static_cast<unsigned char>(c), set);
  }
  return encoded;
}

}  // namespace

void Url::set_query(std::optional<std::string_view> query) {
  query_ = encoded_component(query, PercentEncodeSet::special_query);
}

void Url::set_fragment(std::optional<std::string_view> fragment) {
  fragment_ = encoded_component(fragment, PercentEncodeSet::fragment);
}

void Url::append_query_pairs(const FormPairs& pairs) {
  if (pairs.empty()) return;
  std::string serialized = form_urlencoded_serialize(pairs);
  // An absent or empty query is replaced; otherwise pairs are joined with "&": "a=1" plus b=2
  // becomes "a=1&b=2". No pairs leave the query as it was.
  if (!query_ || query_->empty()) {
    query_ = std::move(serialized);
  } else {
    *query_ += "&" + serialized;
  }
}

// An absent query gives no pairs.
FormPairs Url::query_pairs() const { return query_ ? form_urlencoded_parse(*query_) : FormPairs{}; }

}  // namespace sorvel
