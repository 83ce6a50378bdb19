#include "server/http_head.hpp"

#include "model/text.hpp"

namespace sorvel {

namespace {

constexpr std::string_view head_end_marker = "\r\n\r\n";

// Length of the code point starting at `i` in valid UTF-8 text, and its value.
std::size_t code_point_at(std::string_view s, std::size_t i, char32_t& cp) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
  if (i + len > s.size()) len = s.size() - i;
  cp = len == 1 ? c : c & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (b(i + k) & 0x3F);
  return len;
}

// Splits valid UTF-8 text on runs of Unicode White_Space, dropping empty words.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0, word_start = std::string_view::npos;
  while (i < text.size()) {
    char32_t cp;
    std::size_t len = code_point_at(text, i, cp);
    if (is_unicode_white_space(cp)) {
      if (word_start != std::string_view::npos) words.push_back(text.substr(word_start, i - word_start));
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = i;
    }
    i += len;
  }
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

}  // namespace

std::optional<std::size_t> HeadEndFinder::find(std::string_view buffer) {
  if (buffer.size() < head_end_marker.size()) return std::nullopt;
  // A marker may straddle the previous end of the buffer: step back three bytes.
  std::size_t from = searched_ >= head_end_marker.size() - 1 ? searched_ - (head_end_marker.size() - 1) : 0;
  std::size_t at = buffer.find(head_end_marker, from);
  searched_ = buffer.size();
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

bool accepts_chunked_reply(const RequestHead& head) { return head.version == "HTTP/1.1"; }

RequestHead parse_request_head(std::string_view head_bytes) {
  RequestHead head;
  std::string text = utf8_lossy(head_bytes);
  std::string_view rest = text;
  bool first = true;
  std::optional<std::string_view> length_value;  // of the Content-Length line before
  while (true) {
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (first) {
      first = false;
      auto words = split_white_space(line);
      if (!words.empty()) head.method = std::string(words[0]);
      if (words.size() >= 2) head.path = std::string(words[1]);
      if (words.size() >= 3) head.version = std::string(words[2]);
    } else {
      // A continuation line would hide its text from the checks on the line
      // before it (Host, Origin): the gate refuses such a head.
      if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) head.folded = true;
      std::size_t colon = line.find(':');
      if (colon != std::string_view::npos) {
        std::string_view name = trim_white_space(line.substr(0, colon));
        std::string_view value = trim_white_space(line.substr(colon + 1));
        if (ascii_iequals(name, "content-length")) {
          // Two lengths that disagree leave the body's end to guesswork: the
          // same length repeated is harmless, anything else is refused.
          if (length_value && *length_value != value) head.conflicting_lengths = true;
          length_value = value;
          head.content_length = parse_content_length(value).value_or(0);
        } else if (ascii_iequals(name, session_token_header)) {
          head.token = std::string(value);
        } else if (ascii_iequals(name, "host")) {
          head.hosts.emplace_back(value);
        } else if (ascii_iequals(name, "origin")) {
          head.origins.emplace_back(value);
        }
      }
    }
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return head;
}

}  // namespace sorvel
