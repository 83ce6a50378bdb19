#include "curl/cmd_words.hpp"

#include <optional>

#include "curl/utf8_scan.hpp"
#include "model/text.hpp"

namespace sorvel {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// cmd.exe's step: outside its own "..." regions a caret takes the next
// character literally (a caret before a line end joins the lines, and the
// character after that line end is itself literal). Quotes are kept for the
// next step; a line end that is not escaped separates like a blank.
//
// Older browsers wrapped values in plain quotes and still escaped with
// carets inside them, a quote as ^\^": such text (`carets_in_quotes`) is read
// as its writer meant it, with carets taking the next character inside
// quotes too, and ^\^" as the escaped quote \" of the next step. A line end
// inside a quoted region ends the command for cmd.exe: the quoting is broken
// there, and `broken_at` gets its place in the result.
std::string remove_carets(std::string_view text, bool carets_in_quotes, std::optional<std::size_t>& broken_at) {
  std::string out;
  out.reserve(text.size());
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (quoted && carets_in_quotes && c == '^' && i + 1 < text.size() && text[i + 1] != '\n' &&
        text[i + 1] != '\r') {
      out += text[++i];
      continue;
    }
    if (quoted) {
      if (c == '"') quoted = false;
      if (c == '\n' && !broken_at) broken_at = out.size();
      out += c;
      continue;
    }
    if (c == '"') {
      quoted = true;
      out += c;
    } else if (c == '^') {
      if (i + 1 >= text.size()) break;
      std::size_t next = i + 1;
      if (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n') ++next;
      if (text[next] == '\n') {
        // A joined line: the first character of the next line is literal.
        i = next;
        if (i + 1 < text.size() && text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n') ++i;
        if (i + 1 < text.size()) {
          out += text[i + 1];
          ++i;
        }
        continue;
      }
      out += text[next];
      i = next;
    } else if (c == '\n') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// A ^\^" inside a plain-quoted region: the older browsers' form.
bool has_carets_in_quotes(std::string_view text) {
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (quoted && text.substr(i).starts_with("^\\^\"")) return true;
    if (!quoted && text[i] == '^') {
      ++i;
      continue;
    }
    if (text[i] == '"') quoted = !quoted;
  }
  return false;
}

}  // namespace

bool looks_like_cmd_command(std::string_view text) {
  // A caret that ends a line continues a cmd command, unless it sits inside a
  // single-quoted bash word (our own export quotes a value holding one so).
  bool in_single = false;
  char last = 0;  // the line's last character that is not blank
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') {
      if (!in_single && last == '^') return true;
      last = 0;
    } else if (c == '\'') {
      in_single = !in_single;
      last = c;
    } else if (c == '\\' && !in_single && i + 1 < text.size() && text[i + 1] != '\n') {
      last = text[++i];
    } else if (!is_blank(c) && c != '\r') {
      last = c;
    }
  }
  std::string_view t = trim_white_space(text);
  std::size_t blank = t.find_first_of(" \t");
  if (blank == std::string_view::npos) return false;
  std::string_view rest = trim_start_white_space(t.substr(blank));
  return rest.starts_with("^\"");
}

namespace {

// The program's step, by the rules of the C runtime's argument splitter:
// blanks separate outside quotes; 2n backslashes before a quote give n and
// the quote opens or closes; 2n+1 give n and a literal quote; other
// backslashes are literal; "" inside quotes is one literal quote.
// `broken_word` gets the index of the word at `broken_at` in the line.
std::vector<std::string> split_arguments(std::string_view line, std::optional<std::size_t> broken_at,
                                         std::optional<std::size_t>* broken_word) {
  std::vector<std::string> words;
  std::string word;
  bool open = false;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size();) {
    char c = line[i];
    if (broken_word && broken_at && i == *broken_at && !*broken_word) *broken_word = words.size();
    if (!quoted && (is_blank(c) || c == '\n' || c == '\r')) {
      if (open) words.push_back(std::move(word));
      word.clear();
      open = false;
      ++i;
      continue;
    }
    open = true;
    if (c == '\\') {
      std::size_t n = 0;
      while (i < line.size() && line[i] == '\\') {
        ++n;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        word.append(n / 2, '\\');
        if (n % 2 == 1) {
          word += '"';
          ++i;
        }
      } else {
        word.append(n, '\\');
      }
      continue;
    }
    if (c == '"') {
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        word += '"';
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    word += c;
    ++i;
  }
  if (open) words.push_back(std::move(word));
  return words;
}

}  // namespace

std::vector<std::string> split_cmd_words(std::string_view text, std::optional<std::size_t>* broken_word) {
  std::optional<std::size_t> broken_at;
  const std::string line = remove_carets(text, has_carets_in_quotes(text), broken_at);
  return split_arguments(line, broken_at, broken_word);
}

std::vector<std::string> split_program_arguments(std::string_view line) {
  return split_arguments(line, std::nullopt, nullptr);
}

}  // namespace sorvel
