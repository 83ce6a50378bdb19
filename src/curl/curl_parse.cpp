#include "curl/curl_parse.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "curl/cmd_words.hpp"
#include "curl/curl_escape.hpp"
#include "curl/curl_options.hpp"
#include "curl/powershell_words.hpp"
#include "curl/utf8_scan.hpp"
#include "http_client/form_urlencoded.hpp"
#include "http_client/resolved_request.hpp"
#include "http_client/url.hpp"
#include "model/blank_rows.hpp"
#include "model/json_as_written.hpp"
#include "model/json_write.hpp"
#include "model/text.hpp"

namespace sorvel {

namespace {

// ---- Tokenizer ----------------------------------------------------------------

// Length of the line end (LF or CR LF) at `at`; 0 when none is there.
std::size_t line_end_length(std::string_view s, std::size_t at) {
  if (at < s.size() && s[at] == '\n') return 1;
  if (at + 1 < s.size() && s[at] == '\r' && s[at + 1] == '\n') return 2;
  return 0;
}

// Reads a '...' part, line ends and backslashes included; `i` is just after
// the opening quote.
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

bool opens_shell_construct(std::string_view s, std::size_t i) {
  return i + 1 < s.size() && (s[i] == '$' || s[i] == '<' || s[i] == '>') && s[i + 1] == '(';
}

// Reads a command or process substitution, $(...), <(...) or >(...), as it
// is written, through its matching parenthesis; `i` is at its first
// character. Nothing is run: the text is kept so that the word it belongs to
// stays one word, as it is in the shell (blanks inside do not split it). A
// backslash before a line end, outside the construct's own '...', joins the
// lines with a blank, as it does outside quotes.
void read_shell_construct(std::string_view s, std::size_t& i, std::string& word) {
  std::size_t at = i + 2;
  word.append(s.substr(i, 2));
  // A backslash and what it takes: a line end becomes a blank.
  auto escaped = [&] {
    if (std::size_t end = line_end_length(s, at + 1)) {
      word += ' ';
      at += 1 + end;
      return;
    }
    word.append(s.substr(at, 2));
    at += 2;
  };
  int depth = 1;
  while (at < s.size() && depth > 0) {
    char c = s[at];
    if (c == '\\') {
      escaped();
    } else if (c == '\'') {
      std::size_t end = s.find('\'', at + 1);
      end = end == std::string_view::npos ? s.size() : end + 1;
      word.append(s.substr(at, end - at));
      at = end;
    } else if (c == '"') {
      word += c;
      ++at;
      while (at < s.size() && s[at] != '"') {
        if (s[at] == '\\') {
          escaped();
        } else {
          word += s[at++];
        }
      }
      if (at < s.size()) word += s[at++];
    } else {
      if (c == '(') ++depth;
      if (c == ')') --depth;
      word += c;
      ++at;
    }
  }
  i = std::min(at, s.size());
}

// Reads a "..." part; `i` is just after the opening quote. As in bash, a
// backslash escapes only $ ` " \ and a line end (LF or CR LF), which are
// both dropped; before anything else it stays ("\n" is a backslash and an
// n). Delimiters are ASCII, so walking bytes never splits a multi-byte
// character.
void read_double_quoted(std::string_view s, std::size_t& i, std::string& word) {
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') {
      ++i;
      return;
    }
    if (c == '$' && opens_shell_construct(s, i)) {
      read_shell_construct(s, i, word);
      continue;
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
    if (std::size_t end = line_end_length(s, i + 1)) {  // a line continuation
      i += 1 + end;
      continue;
    }
    char e = s[i + 1];
    switch (e) {
      case '"': case '$': case '\\': case '`': word += e; i += 2; break;
      default:  // kept as typed; the next character is read on the next turn
        word += '\\';
        ++i;
        break;
    }
  }
}

int octal_digit(char c) { return c >= '0' && c <= '7' ? c - '0' : -1; }

// Up to `max` digits of `base` at `at`; how many were read goes to `digits`.
std::uint32_t read_digits(std::string_view s, std::size_t& at, int max, int base, int& digits) {
  std::uint32_t value = 0;
  digits = 0;
  while (digits < max && at < s.size()) {
    int d = base == 8 ? octal_digit(s[at]) : hex_digit_value(s[at]);
    if (d < 0) break;
    value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
    ++at;
    ++digits;
  }
  return value;
}

// Reads a $'...' part as bash does; `i` is just after the opening quote.
// \xHH and octal escapes give bytes, which may form UTF-8 characters
// together; bytes that do not are replaced at the end of the part. A NUL
// ends the text of the part, as it ends a C string in bash.
void read_ansi_c_quoted(std::string_view s, std::size_t& i, std::string& word) {
  std::string part;
  bool cut = false;
  auto put = [&](char c) {
    if (c == '\0') cut = true;
    if (!cut) part += c;
  };
  while (i < s.size()) {
    char c = s[i];
    if (c == '\'') {
      ++i;
      break;
    }
    if (c != '\\') {
      put(c);
      ++i;
      continue;
    }
    if (i + 1 >= s.size()) {
      i = s.size();
      break;
    }
    char e = s[i + 1];
    std::size_t at = i + 2;
    int digits = 0;
    switch (e) {
      case 'a': put('\a'); break;
      case 'b': put('\b'); break;
      case 'e': case 'E': put('\x1b'); break;
      case 'f': put('\f'); break;
      case 'n': put('\n'); break;
      case 'r': put('\r'); break;
      case 't': put('\t'); break;
      case 'v': put('\v'); break;
      case '\\': case '\'': case '"': case '?': put(e); break;
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
        at = i + 1;
        std::uint32_t v = read_digits(s, at, 3, 8, digits);
        put(static_cast<char>(v & 0xFF));
        break;
      }
      case 'x': {
        std::uint32_t v = read_digits(s, at, 2, 16, digits);
        if (digits == 0) {
          put('\\');
          put('x');
        } else {
          put(static_cast<char>(v));
        }
        break;
      }
      case 'u': case 'U': {
        std::uint32_t v = read_digits(s, at, e == 'u' ? 4 : 8, 16, digits);
        if (digits == 0) {
          put('\\');
          put(e);
        } else if (v == 0) {
          put('\0');
        } else if (v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
          // Surrogate halves and values past Unicode are no characters.
          std::string utf8;
          append_utf8(utf8, static_cast<char32_t>(v));
          for (char b : utf8) put(b);
        }
        break;
      }
      case 'c': {
        // Control character: \cX is X & 0x1F, \c? is DEL; \c\\ takes both backslashes.
        if (at >= s.size()) {
          put('\\');
          put('c');
          break;
        }
        char x = s[at++];
        if (x == '\\' && at < s.size() && s[at] == '\\') ++at;
        put(x == '?' ? '\x7f' : static_cast<char>(static_cast<unsigned char>(x) & 0x1F));
        break;
      }
      default:  // kept as typed; the character after it is read on the next turn
        put('\\');
        at = i + 1;
        break;
    }
    i = at;
  }
  if (is_valid_utf8(part)) word += part;
  else word += utf8_lossy(part);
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
    if (c == '#' && !open) {
      // A comment, to its line's end: a backslash there continues nothing.
      // Once the command has a word, that line end ends it.
      while (i < s.size() && s[i] != '\n') ++i;
      if (!words.empty()) break;
    } else if (c == '\'') {
      open = true;
      ++i;
      read_single_quoted(s, i, word);
    } else if (c == '"') {
      open = true;
      ++i;
      read_double_quoted(s, i, word);
    } else if (c == '\\') {
      if (i + 1 >= s.size()) break;  // a trailing backslash is dropped
      if (std::size_t end = line_end_length(s, i + 1)) {
        // A continued line: the lines are joined with a blank.
        if (open) words.push_back(std::move(word));
        word.clear();
        open = false;
        i += 1 + end;
        continue;
      }
      if (s[i + 1] == '\r') {  // a carriage return alone is dropped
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
    } else if (opens_shell_construct(s, i)) {
      open = true;
      read_shell_construct(s, i, word);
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

std::string_view skip_comment_lines(std::string_view text) {
  std::string_view t = trim_start_white_space(text);
  while (t.starts_with('#')) {
    const std::size_t end = t.find('\n');
    t = end == std::string_view::npos ? std::string_view() : trim_start_white_space(t.substr(end + 1));
  }
  return t;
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

// What curl sends for one --data-urlencode value: "name=content" as the name
// and the encoded content, "=content" and "content" as the encoded content.
// A file ("name@file") is never read: the text is encoded as it stands.
std::string urlencoded_piece(std::string_view value) {
  std::size_t eq = value.find('=');
  if (eq == std::string_view::npos) return curl_escape(value);
  if (eq == 0) return curl_escape(value.substr(1));
  return std::string(value.substr(0, eq)) + "=" + curl_escape(value.substr(eq + 1));
}

// Each "&"-separated piece of a form text is "name=value".
bool every_piece_named(std::string_view text) {
  for (std::size_t begin = 0;;) {
    const std::size_t end = std::min(text.find('&', begin), text.size());
    if (text.substr(begin, end - begin).find('=') == std::string_view::npos) return false;
    if (end == text.size()) return true;
    begin = end + 1;
  }
}

// One word of a -F value as curl reads it: "..." with \" and \\ escapes (an
// unclosed quote reads as plain text), else up to ";" or `end_char`.
// `text` moves past the word.
std::string form_param_word(std::string_view& text, char end_char, bool& quoted) {
  quoted = false;
  if (text.starts_with('"')) {
    std::string word;
    for (std::size_t k = 1; k < text.size(); ++k) {
      char c = text[k];
      if (c == '\\' && k + 1 < text.size() && (text[k + 1] == '\\' || text[k + 1] == '"')) {
        word += text[++k];
      } else if (c == '"') {
        std::size_t rest = k + 1;
        while (rest < text.size() && text[rest] != ';' && text[rest] != end_char) ++rest;
        text.remove_prefix(rest);
        quoted = true;
        return word;
      } else {
        word += c;
      }
    }
  }
  std::size_t stop = 0;
  while (stop < text.size() && text[stop] != ';' && text[stop] != end_char) ++stop;
  std::string word(text.substr(0, stop));
  text.remove_prefix(stop);
  return word;
}

// The value part of -F up to its first ";type=", ";filename=" and the like,
// with curl's blank trimming: leading blanks go, trailing ones unless quoted.
std::string form_param_value(std::string_view text, char end_char) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  bool quoted = false;
  std::string word = form_param_word(text, end_char, quoted);
  if (!quoted)
    while (!word.empty() && is_ascii_space(word.back())) word.pop_back();
  return word;
}

// The file of a "-F name=@..." value: its path, and the type a ";type="
// option gives it (empty when none does). ";filename=" and ";headers=" do
// not reach the request.
struct FormFile {
  std::string path;
  std::string type;
};

FormFile form_file_value(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  FormFile file;
  bool quoted = false;
  file.path = form_param_word(text, ',', quoted);
  if (!quoted)
    while (!file.path.empty() && is_ascii_space(file.path.back())) file.path.pop_back();
  while (text.starts_with(';')) {
    text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
    const bool is_type = text.starts_with("type=");
    if (is_type) text.remove_prefix(5);
    std::string word = form_param_word(text, ',', quoted);
    if (is_type) file.type = std::string(trim_white_space(word));
  }
  return file;
}

// One -d or --data-urlencode value, in the order given.
struct DataPiece {
  std::string text;
  bool urlencode = false;
};

// The working state of one parse.
struct CurlParse {
  ApiRequest request;
  std::optional<HttpMethod> method;
  bool head_mode = false;  // -I anywhere: the method a -X that Sorvel does not send leaves
  bool get_mode = false;
  bool json_mode = false;
  std::optional<std::string> url;
  std::optional<std::string> content_type;
  std::vector<DataPiece> data_pieces;
  std::vector<std::string> url_query_values;
  // -u or --oauth2-bearer: curl makes that header only when the command
  // gives no Authorization header of its own.
  std::optional<AuthConfig> option_auth;
  bool authorization_header = false;
  std::string method_not_sent;
  // curl's authentication types as a set, each option adding or taking out
  // its own; --anyauth asks for them all. With none, or Basic alone, curl
  // sends -u as Basic at once; else only once the server asks.
  unsigned auth_types = 0;
  // The options that added types, in order, with what each added.
  std::vector<std::pair<std::string, unsigned>> auth_type_options;

  static constexpr unsigned kBasic = 1, kDigest = 2, kNtlm = 4, kNegotiate = 8, kNtlmWb = 16, kAnyAuth = 31;

  static unsigned auth_type_of(std::string_view option) {
    if (option == "--basic") return kBasic;
    if (option == "--digest") return kDigest;
    if (option == "--ntlm") return kNtlm;
    if (option == "--negotiate") return kNegotiate;
    if (option == "--ntlm-wb") return kNtlmWb;
    return 0;
  }

  // The option behind a type curl would use other than Basic, the last one
  // written; empty when -u goes out as Basic.
  std::string auth_type_not_sent() const {
    const unsigned others = auth_types & ~kBasic;
    for (auto at = auth_type_options.rbegin(); at != auth_type_options.rend(); ++at)
      if (at->second & others) return at->first;
    return {};
  }

  // A header curl removes ("Name:", "Name; "): kept as a row that is off,
  // so that nothing is sent, as curl sends nothing.
  void removed_header(std::string_view name) {
    KeyValue row = key_value_new(name, "");
    row.enabled = false;
    request.headers.push_back(std::move(row));
  }

  void header(std::string_view text) {
    std::size_t colon = text.find(':');
    std::string_view name;
    std::string_view value;
    if (colon == std::string_view::npos) {
      // "Name;" is curl's way to send a header with an empty value. With
      // blanks after the semicolon curl sends nothing, as for "Name:".
      std::size_t semicolon = text.find(';');
      if (semicolon == std::string_view::npos || !trim_white_space(text.substr(semicolon + 1)).empty()) return;
      name = trim_white_space(text.substr(0, semicolon));
      if (name.empty()) return;
      if (semicolon + 1 == text.size()) {
        if (ascii_iequals(name, "authorization")) authorization_header = true;
        request.headers.push_back(key_value_new(name, ""));
        return;
      }
    } else {
      name = trim_white_space(text.substr(0, colon));
      value = trim_white_space(text.substr(colon + 1));
      if (name.empty()) return;
    }
    if (value.empty() && !ascii_iequals(name, "authorization")) {
      if (ascii_iequals(name, "content-type")) content_type = std::string();
      return removed_header(name);
    }
    if (ascii_iequals(name, "content-type")) {
      content_type = std::string(value);
    } else if (ascii_iequals(name, "authorization")) {
      authorization_header = true;
      // "Authorization:" tells curl to send none: neither this row nor the
      // credentials of -u.
      if (value.empty()) return;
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
    if (literal) {
      request.body.multipart.push_back(form_field_text(key, value));
    } else if (value.starts_with('@')) {
      // The first file of "@a,b", with the type ";type=..." gives it.
      FormFile file = form_file_value(value.substr(1));
      FormField field = form_field_file(key, file.path);
      field.content_type = std::move(file.type);
      request.body.multipart.push_back(std::move(field));
    } else if (value.starts_with('<')) {
      // curl sends that file's text; it is never read here, so the row keeps
      // "<path" for the user to see.
      request.body.multipart.push_back(form_field_text(key, "<" + form_param_value(value.substr(1), '\0')));
    } else {
      request.body.multipart.push_back(form_field_text(key, form_param_value(value, '\0')));
    }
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

  // --url-query: "+text" is sent as it is, anything else encoded like
  // --data-urlencode; the rows hold the decoded pairs.
  void add_url_queries() {
    for (const std::string& v : url_query_values) {
      std::string piece = v.starts_with('+') ? v.substr(1) : urlencoded_piece(v);
      for (KeyValue& row : rows_from_query(piece)) request.params.push_back(std::move(row));
    }
  }

  void body_from_values() {
    RequestBody& body = request.body;
    if (body.body_type == BodyType::Multipart) return;
    if (data_pieces.empty()) return;
    // Every piece is sent, joined with "&" in order, as curl does; the
    // --data-urlencode ones encoded.
    std::string d;
    for (std::size_t k = 0; k < data_pieces.size(); ++k) {
      if (k > 0) d += '&';
      d += data_pieces[k].urlencode ? urlencoded_piece(data_pieces[k].text) : data_pieces[k].text;
    }
    if (get_mode) {
      // curl puts the text into the query as it is; the rows hold what the
      // server reads from it, so that sending does not encode it twice.
      for (KeyValue& row : rows_from_query(d)) request.params.push_back(std::move(row));
      return;
    }
    // A row goes out as "name=value". Where the command encodes a piece
    // (--data-urlencode), the text is read as rows only where each piece is
    // one: a piece written without a name ("=raw value", "plain") has no row
    // that sends it, and the body stays the text curl sends.
    const bool any_urlencode =
        std::any_of(data_pieces.begin(), data_pieces.end(), [](const DataPiece& p) { return p.urlencode; });
    const bool rows_send_it = !any_urlencode || every_piece_named(d);
    std::string c = content_type ? ascii_lower(*content_type) : std::string();
    std::string_view trimmed = trim_white_space(d);
    // Text curl encoded is a form whatever it looks like ("42" included).
    std::optional<nlohmann::ordered_json> parsed;
    if (!any_urlencode)
      if (auto tree = parse_json_as_written(trimmed)) parsed = std::move(*tree);
    if (json_mode || c.find("json") != std::string::npos || parsed) {
      body.body_type = BodyType::Json;
      body.raw = parsed ? json_to_pretty_text(*parsed) : d;
      return;
    }
    const bool form_type = c.find("x-www-form-urlencoded") != std::string::npos;
    if (!rows_send_it && (form_type || !content_type)) {
      // The text as it is, with the type curl gives it.
      if (!content_type)
        request.headers.push_back(key_value_new("Content-Type", "application/x-www-form-urlencoded"));
      body.body_type = BodyType::RawText;
      body.raw = std::move(d);
      return;
    }
    // Text that looks like a form is read as one only when no other type was
    // named: "text/plain" with "a=1%" must go out byte for byte, as typed.
    std::string_view lead = trim_start_white_space(d);
    bool looks_like_form = !content_type && d.find('\n') == std::string::npos &&
                           d.find('=') != std::string::npos && (lead.empty() || lead.front() != '<');
    if (form_type || looks_like_form) {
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

  // One option that takes a value, by its long name; options we do not
  // read change nothing.
  void apply(std::string_view option, std::string value) {
    if (option == "--request") {
      method = parse_http_method(value);
      method_not_sent = method || is_blank(value) ? "" : value;
    } else if (option == "--header") {
      header(value);
    } else if (option == "--user-agent") {
      request.headers.push_back(key_value_new("User-Agent", value));
    } else if (option == "--referer") {
      request.headers.push_back(key_value_new("Referer", value));
    } else if (option == "--cookie") {
      request.headers.push_back(cookie_header(std::move(value)));
    } else if (option == "--user") {
      option_auth = basic_from_credentials(value);
    } else if (option == "--oauth2-bearer") {
      option_auth = AuthBearer{std::string(trim_white_space(value))};
    } else if (is_data_option(option)) {
      // "@file" stays literal text: a pasted command never reads files.
      data_pieces.push_back({std::move(value), false});
    } else if (option == "--data-urlencode") {
      data_pieces.push_back({std::move(value), true});
    } else if (option == "--json") {
      data_pieces.push_back({std::move(value), false});
      json_mode = true;
      if (!has_accept_header(request.headers)) request.headers.push_back(key_value_new("Accept", "application/json"));
    } else if (option == "--form" || option == "--form-string") {
      form(value, option == "--form-string");
    } else if (option == "--url") {
      url = std::move(value);
    } else if (option == "--url-query") {
      url_query_values.push_back(std::move(value));
    }
  }

  void apply_switch(std::string_view option) {
    if (option == "--head") {
      // An earlier -X that Sorvel does not send is still worth the note:
      // curl sends that method, whichever comes first.
      method = HttpMethod::Head;
      head_mode = true;
    } else if (option == "--get") {
      get_mode = true;
    } else if (option == "--anyauth") {
      auth_types = kAnyAuth;
      auth_type_options.emplace_back(option, kAnyAuth);
    } else if (const unsigned type = auth_type_of(option)) {
      auth_types |= type;
      auth_type_options.emplace_back(option, type);
    } else if (option.starts_with("--no-")) {
      auth_types &= ~auth_type_of("--" + std::string(option.substr(5)));
    }
  }

  static bool is_data_option(std::string_view option) {
    return option == "--data" || option == "--data-raw" || option == "--data-binary" || option == "--data-ascii";
  }

  // Options whose value we use: a missing value fails the parse. Any other
  // option that takes a value only skips it, and may be the last word.
  static bool is_read_option(std::string_view option) {
    return option == "--request" || option == "--header" || option == "--user-agent" || option == "--referer" ||
           option == "--cookie" || option == "--user" || option == "--oauth2-bearer" || is_data_option(option) ||
           option == "--data-urlencode" || option == "--json" || option == "--form" || option == "--form-string" ||
           option == "--url" || option == "--url-query";
  }
};

// The text trimmed, with a shell prompt "$" in front removed (line
// continuations and comment lines before it count as white space). The
// continuations themselves are read by the tokenizer, which knows the quotes
// they stand in: outside quotes they join the lines with a blank, inside
// '...' and $'...' they are text, inside "..." they are dropped.
std::string_view without_prompt(std::string_view text) {
  std::string_view t = skip_comment_lines(trim_white_space(text));
  while (t.starts_with('\\') && line_end_length(t, 1) > 0) t = skip_comment_lines(t.substr(1));
  if (!t.empty() && t.front() == '$') t = trim_start_white_space(t.substr(1));
  return t;
}

}  // namespace

std::expected<ApiRequest, std::string> parse_curl(std::string_view text, CurlImportNotes* notes) {
  std::optional<std::size_t> broken;
  std::vector<std::string> words;
  if (looks_like_cmd_command(text)) words = split_cmd_words(text, &broken);
  else if (looks_like_powershell_command(text)) words = split_powershell_words(trim_white_space(text));
  else words = split_curl_words(without_prompt(text));
  if (words.empty()) return std::unexpected(std::string(kCurlEmptyMessage));
  std::string first = ascii_lower(words[0]);
  if (first != "curl" && first != "curl.exe") return std::unexpected(std::string(kCurlFirstWordMessage));
  if (broken && *broken > 0) {
    // Quoting that runs over a line end: the words from there on cannot be
    // told apart, and reading on would silently lose the options in them.
    // What broke is the value of the nearest option before it, which is
    // then missing, or the URL when no option comes before it.
    for (std::size_t k = *broken; k-- > 1;) {
      if (words[k].starts_with("-")) return std::unexpected("Thiếu giá trị cho cờ `" + words[k] + "`");
    }
    return std::unexpected(std::string(kCurlNoUrlMessage));
  }

  CurlParse p;
  p.request = new_api_request();
  p.request.params.clear();
  p.request.headers.clear();
  p.request.body.url_encoded.clear();
  p.request.body.multipart.clear();

  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    std::string written;               // the option as the message names it
    std::string option;                // its long form, or empty
    std::optional<std::string> value;  // a value inside the word
    bool takes_value = false;
    if (w.starts_with("--")) {
      written = option = w;
      takes_value = curl_long_option_takes_value(w);
    } else if (w.size() >= 2 && w[0] == '-') {
      // Short letters may share one word ("-sSL"); the first that takes a
      // value takes the rest of the word ("-XPOST", "-HAccept: x") or the
      // next word.
      std::size_t k = 1;
      while (k < w.size() && !curl_short_option_takes_value(w[k])) {
        if (auto name = curl_short_option_long_name(w[k])) p.apply_switch(*name);
        ++k;
      }
      if (k == w.size()) continue;
      written = std::string("-") + w[k];
      option = std::string(curl_short_option_long_name(w[k]).value_or(""));
      takes_value = true;
      if (k + 1 < w.size()) value = w.substr(k + 1);
    } else {
      if (!p.url) p.url = w;
      continue;
    }
    if (!takes_value) {
      p.apply_switch(option);
      continue;
    }
    if (!value) {
      if (!CurlParse::is_read_option(option)) {
        ++i;  // skipped with its value; a missing one is no error
        continue;
      }
      auto next = take_option_value(words, i, written);
      if (!next) return std::unexpected(next.error());
      value = std::move(*next);
    }
    p.apply(option, std::move(*value));
  }

  if (!p.url) return std::unexpected(std::string(kCurlNoUrlMessage));
  std::string auth_not_sent;
  if (p.option_auth && !p.authorization_header) {
    // -u's credentials (Basic); --oauth2-bearer's token goes out as it is.
    if (std::holds_alternative<AuthBasic>(*p.option_auth)) auth_not_sent = p.auth_type_not_sent();
    if (auth_not_sent.empty()) p.request.auth = std::move(*p.option_auth);
  }
  p.set_url_and_query(*p.url);
  p.add_url_queries();
  p.body_from_values();
  if (p.method) {
    p.request.method = *p.method;
  } else if (p.head_mode) {
    p.request.method = HttpMethod::Head;
  } else {
    p.request.method =
        p.request.body.body_type != BodyType::None && !p.get_mode ? HttpMethod::Post : HttpMethod::Get;
  }
  p.name_from_url();
  append_blank_rows(p.request);
  if (notes) {
    notes->method_not_sent = std::move(p.method_not_sent);
    notes->auth_not_sent = std::move(auth_not_sent);
  }
  return std::move(p.request);
}

std::string curl_import_message(const CurlImportNotes& notes, HttpMethod used) {
  std::string message;
  if (!notes.method_not_sent.empty())
    message = "Lệnh có method `" + notes.method_not_sent +
              "` mà Sorvel không gửi được; request được nhập với method " + std::string(to_string(used)) + ".";
  if (!notes.auth_not_sent.empty()) {
    if (!message.empty()) message += ' ';
    message += "Lệnh có xác thực `" + notes.auth_not_sent +
               "` mà Sorvel không gửi được; request được nhập không có xác thực.";
  }
  return message;
}

}  // namespace sorvel
