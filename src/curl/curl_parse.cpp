#include "curl/curl_parse.hpp"

#include <optional>
#include <utility>

#include "curl/utf8_scan.hpp"
#include "http_client/form_urlencoded.hpp"
#include "http_client/request_build.hpp"
#include "http_client/url.hpp"
#include "model/blank_rows.hpp"
#include "model/json_read.hpp"
#include "model/json_write.hpp"
#include "model/text.hpp"

namespace sorvel {

namespace {

// ---- Tokenizer ----------------------------------------------------------------

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a '...' part; `i` is just after the opening quote.
void read_single_quoted(std::string_view s, std::size_t& i, std::string& word) {
  std::size_t end = s.find('\'', i);
  if (end == std::string_view::npos) {
    word.append(s.substr(i));
    i = s.size();
    return;
  }
  word.append(s.substr(i, end - i));
  i = end + 1;
}

// Reads a "..." part; `i` is just after the opening quote. Delimiters are
// ASCII, so walking bytes never splits a multi-byte character.
void read_double_quoted(std::string_view s, std::size_t& i, std::string& word) {
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') {
      ++i;
      return;
    }
    if (c != '\\') {
      word += c;
      ++i;
      continue;
    }
    if (i + 1 >= s.size()) {  // a trailing backslash is dropped
      i = s.size();
      return;
    }
    char e = s[i + 1];
    switch (e) {
      case '"': case '$': case '\\': case '`': word += e; i += 2; break;
      case 'n': word += '\n'; i += 2; break;
      case 'r': word += '\r'; i += 2; break;
      case 't': word += '\t'; i += 2; break;
      default:  // kept as typed; the next character is read on the next turn
        word += '\\';
        ++i;
        break;
    }
  }
}

// Reads a $'...' part; `i` is just after the opening quote.
void read_ansi_c_quoted(std::string_view s, std::size_t& i, std::string& word) {
  while (i < s.size()) {
    char c = s[i];
    if (c == '\'') {
      ++i;
      return;
    }
    if (c != '\\') {
      word += c;
      ++i;
      continue;
    }
    if (i + 1 >= s.size()) {
      i = s.size();
      return;
    }
    char e = s[i + 1];
    switch (e) {
      case '"': case '\'': case '\\': word += e; i += 2; break;
      case 'n': word += '\n'; i += 2; break;
      case 'r': word += '\r'; i += 2; break;
      case 't': word += '\t'; i += 2; break;
      case 'u': {
        std::size_t at = i + 2;
        char32_t code = 0;
        int digits = 0;
        while (digits < 4 && at < s.size() && hex_digit(s[at]) >= 0) {
          code = code * 16 + static_cast<char32_t>(hex_digit(s[at]));
          ++at;
          ++digits;
        }
        // Surrogate halves are no characters: they give nothing.
        if (digits > 0 && !(code >= 0xD800 && code <= 0xDFFF)) append_utf8(word, code);
        i = at;
        break;
      }
      default:
        word += '\\';
        ++i;
        break;
    }
  }
}

}  // namespace

std::vector<std::string> split_curl_words(std::string_view s) {
  std::vector<std::string> words;
  std::string word;
  bool open = false;
  std::size_t i = 0;
  while (i < s.size()) {
    CodePoint cp = code_point_at(s, i);
    if (cp.valid && is_unicode_white_space(cp.value)) {
      if (open) {
        words.push_back(std::move(word));
        word.clear();
        open = false;
      }
      i += cp.length;
      continue;
    }
    char c = s[i];
    if (c == '\'') {
      open = true;
      ++i;
      read_single_quoted(s, i, word);
    } else if (c == '"') {
      open = true;
      ++i;
      read_double_quoted(s, i, word);
    } else if (c == '\\') {
      if (i + 1 >= s.size()) break;  // a trailing backslash is dropped
      if (s[i + 1] == '\n' || s[i + 1] == '\r') {
        i += 2;
        continue;
      }
      CodePoint next = code_point_at(s, i + 1);
      word.append(s.substr(i + 1, next.length));
      open = true;
      i += 1 + next.length;
    } else if (c == '$' && i + 1 < s.size() && s[i + 1] == '\'') {
      open = true;
      i += 2;
      read_ansi_c_quoted(s, i, word);
    } else {
      // "$" before anything but a quote is plain text: there is no expansion.
      word.append(s.substr(i, cp.length));
      open = true;
      i += cp.length;
    }
  }
  if (open) words.push_back(std::move(word));
  return words;
}

bool looks_like_curl(std::string_view text) {
  std::string_view t = trim_start_white_space(text);
  if (!t.empty() && t.front() == '$') t = trim_start_white_space(t.substr(1));
  if (t == "curl") return true;
  if (t.starts_with("curl ") || t.starts_with("curl\t") || t.starts_with("curl\\\n")) return true;
  return t.starts_with("curl.exe ");
}

std::expected<std::string, std::string> take_option_value(const std::vector<std::string>& words,
                                                          std::size_t& index, std::string_view option) {
  ++index;
  if (index >= words.size()) return std::unexpected("Thiếu giá trị cho cờ `" + std::string(option) + "`");
  return words[index];
}

void push_key_value_pair(std::vector<KeyValue>& rows, std::string_view text) {
  std::size_t eq = text.find('=');
  if (eq != std::string_view::npos) {
    rows.push_back(key_value_new(text.substr(0, eq), text.substr(eq + 1)));
    return;
  }
  std::string_view key = trim_white_space(text);
  if (!key.empty()) rows.push_back(key_value_new(key, ""));
}

bool has_accept_header(const std::vector<KeyValue>& headers) {
  for (const KeyValue& row : headers)
    if (ascii_iequals(row.key, "accept")) return true;
  return false;
}

namespace {

// ---- Helpers of the parse ------------------------------------------------------

// Standard Base64 (RFC 4648 alphabet) with canonical padding: the length is a
// multiple of 4, "=" only at the end, unused bits zero.
std::optional<std::string> base64_decode_strict(std::string_view in) {
  auto value_of = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (in.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (std::size_t at = 0; at < in.size(); at += 4) {
    bool last = at + 4 == in.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = in[at + k];
      if (c == '=') {
        if (!last || k < 2) return std::nullopt;
        ++pad;
        v[k] = 0;
        continue;
      }
      if (pad > 0) return std::nullopt;  // data after padding
      v[k] = value_of(c);
      if (v[k] < 0) return std::nullopt;
    }
    unsigned bits = (static_cast<unsigned>(v[0]) << 18) | (static_cast<unsigned>(v[1]) << 12) |
                    (static_cast<unsigned>(v[2]) << 6) | static_cast<unsigned>(v[3]);
    out += static_cast<char>((bits >> 16) & 0xFF);
    if (pad == 2) {
      if ((bits & 0xFFFF) != 0) return std::nullopt;
    } else {
      out += static_cast<char>((bits >> 8) & 0xFF);
      if (pad == 1) {
        if ((bits & 0xFF) != 0) return std::nullopt;
      } else {
        out += static_cast<char>(bits & 0xFF);
      }
    }
  }
  return out;
}

AuthBasic basic_from_credentials(std::string_view text) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return AuthBasic{std::string(text), ""};
  return AuthBasic{std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
}

std::vector<KeyValue> rows_from_query(std::string_view query) {
  std::vector<KeyValue> rows;
  for (auto& [key, value] : form_urlencoded_parse(query)) rows.push_back(key_value_new(key, value));
  return rows;
}

// The working state of one parse.
struct CurlParse {
  ApiRequest request;
  std::optional<HttpMethod> method;
  bool get_mode = false;
  bool json_mode = false;
  std::optional<std::string> url;
  std::optional<std::string> content_type;
  std::vector<std::string> data_values;
  std::vector<std::string> urlencode_values;

  void header(std::string_view text) {
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return;
    std::string_view name = trim_white_space(text.substr(0, colon));
    std::string_view value = trim_white_space(text.substr(colon + 1));
    if (name.empty()) return;
    if (ascii_iequals(name, "content-type")) {
      content_type = std::string(value);
    } else if (ascii_iequals(name, "authorization")) {
      if (value.starts_with("Bearer ") || value.starts_with("bearer ")) {
        request.auth = AuthBearer{std::string(trim_white_space(value.substr(7)))};
        return;
      }
      if (value.starts_with("Basic ") || value.starts_with("basic ")) {
        auto decoded = base64_decode_strict(trim_white_space(value.substr(6)));
        if (decoded && is_valid_utf8(*decoded)) {
          request.auth = basic_from_credentials(*decoded);
          return;
        }
      }
    }
    request.headers.push_back(key_value_new(name, value));
  }

  void form(std::string_view text, bool literal) {
    request.body.body_type = BodyType::Multipart;
    std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) return;
    std::string_view key = text.substr(0, eq);
    std::string_view value = text.substr(eq + 1);
    if (literal || value.empty() || value.front() != '@') {
      request.body.multipart.push_back(form_field_text(key, value));
      return;
    }
    std::string_view path = value.substr(1);
    path = path.substr(0, path.find(';'));  // drop ";type=..." and the like
    request.body.multipart.push_back(form_field_file(key, path));
  }

  void set_url_and_query(const std::string& u) {
    if (u.find("{{") != std::string::npos) {
      // Placeholders would not survive URL parsing: split by hand.
      std::size_t q = u.find('?');
      if (q == std::string::npos) {
        request.url = u;
        return;
      }
      request.url = u.substr(0, q);
      for (KeyValue& row : rows_from_query(std::string_view(u).substr(q + 1))) request.params.push_back(std::move(row));
      return;
    }
    request.url = u;
    auto parsed = Url::parse(normalize_url(u));
    if (!parsed) return;
    FormPairs pairs = parsed->query_pairs();
    if (pairs.empty()) return;
    parsed->set_query(std::nullopt);
    request.url = parsed->href();
    for (auto& [key, value] : pairs) request.params.push_back(key_value_new(key, value));
  }

  void body_from_values() {
    RequestBody& body = request.body;
    if (body.body_type == BodyType::Multipart) return;
    if (data_values.empty() && urlencode_values.empty()) return;
    if (data_values.empty()) {
      // Sent as typed: nothing is encoded or decoded.
      if (get_mode) {
        for (const std::string& v : urlencode_values) push_key_value_pair(request.params, v);
      } else {
        body.body_type = BodyType::FormUrlEncoded;
        for (const std::string& v : urlencode_values) push_key_value_pair(body.url_encoded, v);
      }
      return;
    }
    std::string d;
    for (std::size_t k = 0; k < data_values.size(); ++k) {
      if (k > 0) d += '&';
      d += data_values[k];
    }
    if (get_mode) {
      std::size_t start = 0;
      for (;;) {
        std::size_t amp = d.find('&', start);
        push_key_value_pair(request.params, std::string_view(d).substr(start, amp - start));
        if (amp == std::string::npos) break;
        start = amp + 1;
      }
      return;
    }
    std::string c = content_type ? ascii_lower(*content_type) : std::string();
    std::string_view trimmed = trim_white_space(d);
    auto parsed = parse_json_text(trimmed);
    if (json_mode || c.find("json") != std::string::npos || parsed) {
      body.body_type = BodyType::Json;
      body.raw = parsed ? json_to_pretty_text(*parsed) : d;
      return;
    }
    std::string_view lead = trim_start_white_space(d);
    bool looks_like_form = d.find('\n') == std::string::npos && d.find('=') != std::string::npos &&
                           (lead.empty() || lead.front() != '<');
    if (c.find("x-www-form-urlencoded") != std::string::npos || looks_like_form) {
      body.body_type = BodyType::FormUrlEncoded;
      body.url_encoded = rows_from_query(d);
      return;
    }
    body.body_type = BodyType::RawText;
    body.raw = std::move(d);
  }

  void name_from_url() {
    auto parsed = Url::parse(normalize_url(request.url));
    if (!parsed) return;
    std::string path = parsed->path();
    while (!path.empty() && path.back() == '/') path.pop_back();
    if (!path.empty()) {
      request.name = std::move(path);
    } else if (!parsed->hostname().empty()) {
      request.name = parsed->hostname();
    }
  }
};

// Line continuations become blanks, then the text is trimmed and a shell
// prompt "$" in front is removed.
std::string join_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && text.substr(i + 1, 2) == "\r\n") {
      out += ' ';
      i += 2;
    } else {
      out += text[i];
    }
  }
  std::string joined;
  joined.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\\' && i + 1 < out.size() && out[i + 1] == '\n') {
      joined += ' ';
      ++i;
    } else {
      joined += out[i];
    }
  }
  std::string_view t = trim_white_space(joined);
  if (!t.empty() && t.front() == '$') t = trim_start_white_space(t.substr(1));
  return std::string(t);
}

bool is_one_of(std::string_view word, std::initializer_list<std::string_view> options) {
  for (std::string_view o : options)
    if (word == o) return true;
  return false;
}

}  // namespace

std::expected<ApiRequest, std::string> parse_curl(std::string_view text) {
  std::vector<std::string> words = split_curl_words(join_lines(text));
  if (words.empty()) return std::unexpected(std::string(kCurlEmptyMessage));
  std::string first = ascii_lower(words[0]);
  if (first != "curl" && first != "curl.exe") return std::unexpected(std::string(kCurlFirstWordMessage));

  CurlParse p;
  p.request = new_api_request();
  p.request.params.clear();
  p.request.headers.clear();
  p.request.body.url_encoded.clear();
  p.request.body.multipart.clear();

  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    auto value = [&]() { return take_option_value(words, i, w); };
    if (is_one_of(w, {"-X", "--request"})) {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      p.method = parse_http_method(*v);
    } else if (w.size() >= 3 && w.starts_with("-X")) {
      p.method = parse_http_method(std::string_view(w).substr(2));
    } else if (is_one_of(w, {"-I", "--head"})) {
      p.method = HttpMethod::Head;
    } else if (is_one_of(w, {"-G", "--get"})) {
      p.get_mode = true;
    } else if (is_one_of(w, {"-H", "--header"})) {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      p.header(*v);
    } else if (is_one_of(w, {"-A", "--user-agent"})) {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      p.request.headers.push_back(key_value_new("User-Agent", *v));
    } else if (is_one_of(w, {"-e", "--referer"})) {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      p.request.headers.push_back(key_value_new("Referer", *v));
    } else if (is_one_of(w, {"-b", "--cookie"})) {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      p.request.headers.push_back(cookie_header(std::move(*v)));
    } else if (is_one_of(w, {"-u", "--user"})) {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      p.request.auth = basic_from_credentials(*v);
    } else if (is_one_of(w, {"-d", "--data", "--data-raw", "--data-binary", "--data-ascii"})) {
      // "@file" stays literal text: a pasted command never reads files.
      auto v = value();
      if (!v) return std::unexpected(v.error());
      p.data_values.push_back(std::move(*v));
    } else if (w == "--data-urlencode") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      p.urlencode_values.push_back(std::move(*v));
    } else if (w == "--json") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      p.data_values.push_back(std::move(*v));
      p.json_mode = true;
      if (!has_accept_header(p.request.headers))
        p.request.headers.push_back(key_value_new("Accept", "application/json"));
    } else if (is_one_of(w, {"-F", "--form", "--form-string"})) {
      bool literal = w == "--form-string";
      auto v = value();
      if (!v) return std::unexpected(v.error());
      p.form(*v, literal);
    } else if (w == "--url") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      p.url = std::move(*v);
    } else if (is_one_of(w, {"-s", "-S", "-L", "-k", "-v", "-i", "--silent", "--verbose", "--include", "--http1.1",
                             "--http2", "--location", "--insecure", "--show-error", "--compressed"})) {
      // Transfer switches: nothing to keep.
    } else if (is_one_of(w, {"-o", "-m", "-x", "--output", "--cacert", "--cert", "--key", "--proxy", "--max-time",
                             "--connect-timeout"})) {
      ++i;  // their value goes too; a missing one is no error
    } else if (w.starts_with("-")) {
      // Unknown option: skipped alone.
    } else if (!p.url) {
      p.url = w;
    }
  }

  if (!p.url) return std::unexpected(std::string(kCurlNoUrlMessage));
  p.set_url_and_query(*p.url);
  p.body_from_values();
  if (p.method) {
    p.request.method = *p.method;
  } else {
    p.request.method =
        p.request.body.body_type != BodyType::None && !p.get_mode ? HttpMethod::Post : HttpMethod::Get;
  }
  p.name_from_url();
  append_blank_rows(p.request);
  return std::move(p.request);
}

}  // namespace sorvel
