#include "curl/powershell_words.hpp"

#include <utility>

#include "curl/cmd_words.hpp"

namespace sorvel {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Index just past a line end (LF or CR LF) at `at`; npos when none is there.
std::size_t past_line_end(std::string_view s, std::size_t at) {
  if (at < s.size() && s[at] == '\n') return at + 1;
  if (at + 1 < s.size() && s[at] == '\r' && s[at + 1] == '\n') return at + 2;
  return npos;
}

// For a backtick at `at`: index just past the line end when only blanks
// stand between them (a continuation), npos otherwise.
std::size_t continuation_end(std::string_view s, std::size_t at) {
  std::size_t i = at + 1;
  while (i < s.size() && is_blank(s[i])) ++i;
  return past_line_end(s, i);
}

// What a backtick and the character `c` after it give inside "...".
char double_quoted_escape(char c) {
  switch (c) {
    case 'a': return '\a';
    case 'b': return '\b';
    case 'e': return '\x1b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    default: return c;
  }
}

// Reads a '...' part; `i` is just after the opening quote. False when the
// text ends before the closing quote.
bool read_single_quoted(std::string_view s, std::size_t& i, std::string& word) {
  while (i < s.size()) {
    if (s[i] != '\'') {
      word += s[i++];
    } else if (i + 1 < s.size() && s[i + 1] == '\'') {
      word += '\'';
      i += 2;
    } else {
      ++i;
      return true;
    }
  }
  return false;
}

// Reads a "..." part; `i` is just after the opening quote. False when the
// text ends before the closing quote.
bool read_double_quoted(std::string_view s, std::size_t& i, std::string& word) {
  while (i < s.size()) {
    char c = s[i];
    if (c == '`' && i + 1 < s.size()) {
      if (std::size_t end = past_line_end(s, i + 1); end != npos) {
        i = end;  // a line end taken literally stays in the text
        word += '\n';
        continue;
      }
      word += double_quoted_escape(s[i + 1]);
      i += 2;
    } else if (c == '"' && i + 1 < s.size() && s[i + 1] == '"') {
      word += '"';
      i += 2;
    } else if (c == '"') {
      ++i;
      return true;
    } else {
      word += c;
      ++i;
    }
  }
  return false;
}

// The regions a POSIX shell reads as quoted ('...', "...", $'...'), as
// [begin, end) pairs in order: a command exported for a POSIX shell may
// hold a backtick at a line end inside them, which is text there. A "#" that
// begins a word starts a comment, which holds no quotes ("# don't"). A quote
// that runs to the end of the text gives no region, and those before it
// stay (`left_open` tells of it): a POSIX command cut short reads so, and so
// does a PowerShell string that POSIX reads otherwise ("C:\out\", "5`" wide"),
// which shifts POSIX's pairing of every quote after it.
struct PosixQuotes {
  std::vector<std::pair<std::size_t, std::size_t>> regions;
  bool left_open = false;
};

PosixQuotes posix_quoted_regions(std::string_view s) {
  PosixQuotes out;
  bool word_start = true;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\\') {
      // A backslash before a line end joins the lines; any other character
      // it takes is text of the word.
      const std::size_t joined = past_line_end(s, i + 1);
      word_start = word_start && joined != npos;
      i = joined != npos ? joined : i + 2;
      continue;
    }
    if (c == '#' && word_start) {
      while (i < s.size() && s[i] != '\n') ++i;
      continue;
    }
    const bool ansi_c = c == '$' && i + 1 < s.size() && s[i + 1] == '\'';
    if (c != '\'' && c != '"' && !ansi_c) {
      // Blanks, line ends and the shell's operators end a word.
      word_start = is_blank(c) || c == '\n' || c == '\r' || std::string_view(";&|()<>").find(c) != npos;
      ++i;
      continue;
    }
    word_start = false;
    const std::size_t begin = i;
    const char quote = ansi_c ? '\'' : c;
    i += ansi_c ? 2 : 1;
    const bool escapes = quote == '"' || ansi_c;  // a backslash takes the next character
    while (i < s.size() && s[i] != quote) i += escapes && s[i] == '\\' ? 2 : 1;
    if (i >= s.size()) {
      out.left_open = true;
      break;
    }
    ++i;
    out.regions.emplace_back(begin, i);
  }
  return out;
}

struct Scan {
  std::vector<std::string> words;
  // A line was continued as commands are written: " `" at its end, outside
  // quotes of either shell.
  bool continued = false;
  // A line ended without a continuation, and more followed: in PowerShell
  // the command would end there.
  bool broken = false;
  // A PowerShell quote runs to the end of the text.
  bool left_open = false;
};

// PowerShell's reading of the text; a backtick at a line end inside one of
// the `posix_quoted` regions continues no line as commands are written.
Scan scan(std::string_view s, const std::vector<std::pair<std::size_t, std::size_t>>& posix_quoted) {
  Scan out;
  std::size_t region = 0;  // the first region not ended before the current index
  auto in_posix_quotes = [&](std::size_t at) {
    while (region < posix_quoted.size() && posix_quoted[region].second <= at) ++region;
    return region < posix_quoted.size() && posix_quoted[region].first <= at;
  };
  std::string word;
  bool open = false;
  bool started = false;  // past the blanks before the command
  bool line_ended = false;
  auto close = [&] {
    if (open) out.words.push_back(std::move(word));
    word.clear();
    open = false;
  };
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (is_blank(c) || c == '\n' || c == '\r') {
      close();
      line_ended = line_ended || (started && c == '\n');
      ++i;
      continue;
    }
    started = true;
    out.broken = out.broken || line_ended;
    if (c == '`') {
      if (std::size_t end = continuation_end(s, i); end != npos) {
        out.continued = out.continued || (i > 0 && is_blank(s[i - 1]) && !in_posix_quotes(i));
        close();
        i = end;
      } else {
        if (i + 1 < s.size()) word += s[i + 1];  // taken as it is; a backtick at the very end is dropped
        open = true;
        i += 2;
      }
    } else if (c == '#' && !open) {
      while (i < s.size() && s[i] != '\n') ++i;  // a comment, to the end of its line
    } else if (c == '\'') {
      open = true;
      out.left_open = !read_single_quoted(s, ++i, word);
    } else if (c == '"') {
      open = true;
      out.left_open = !read_double_quoted(s, ++i, word);
    } else {
      word += c;
      open = true;
      ++i;
    }
  }
  close();
  return out;
}

// Every double quote of the word follows an odd run of backslashes, and
// there is at least one.
bool quotes_all_escaped(std::string_view word) {
  bool any = false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '"') continue;
    std::size_t run = 0;
    while (run < i && word[i - 1 - run] == '\\') ++run;
    if (run % 2 == 0) return false;
    any = true;
  }
  return any;
}

}  // namespace

bool looks_like_powershell_command(std::string_view text) {
  if (text.find('`') == npos) return false;
  const PosixQuotes posix = posix_quoted_regions(text);
  Scan read = scan(text, posix.regions);
  // POSIX leaves a quote open where PowerShell closes every one: a
  // PowerShell string misread by POSIX paired the quotes after it wrongly,
  // and no region of that pairing tells where POSIX text is.
  if (posix.left_open && !read.left_open) read = scan(text, {});
  return read.continued && !read.broken;
}

std::vector<std::string> split_powershell_words(std::string_view text) {
  std::vector<std::string> words = scan(text, {}).words;
  for (std::string& word : words) {
    if (!quotes_all_escaped(word)) continue;
    // Windows PowerShell 5.1 puts the word in quotes as it is and curl.exe
    // splits the line: one argument, its \" read as quotes.
    std::vector<std::string> received = split_program_arguments("\"" + word + "\"");
    word = received.empty() ? std::string() : std::move(received.front());
  }
  return words;
}

}  // namespace sorvel
