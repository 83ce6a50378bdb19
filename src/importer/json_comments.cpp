#include "importer/json_comments.hpp"

#include "model/json_check.hpp"

namespace sorvel {

namespace {

// Index just past the string that opens at `at` (a '"'); the text's end when
// it is not closed.
std::size_t past_string(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') ++i;
    else if (text[i] == '"') return i + 1;
  }
  return text.size();
}

bool is_any_of(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// Takes the spaces and tabs that end `out` off it and returns them.
std::string take_line_end_blanks(std::string& out) {
  std::size_t keep = out.size();
  while (keep > 0 && (out[keep - 1] == ' ' || out[keep - 1] == '\t')) --keep;
  std::string blanks = out.substr(keep);
  out.resize(keep);
  return blanks;
}

// The text with each placeholder outside strings replaced by a number, for
// the validity check only: unquoted {{n}} is a value once substituted.
std::string with_placeholders_as_values(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The first "}}" at or after the last search: found once for a run of
  // "{" instead of once per mark, so that the scan stays linear.
  std::size_t close = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '"') {
      std::size_t end = past_string(text, i);
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    if (text.substr(i, 2) == "{{") {
      if (close != std::string_view::npos && close < i + 2) close = text.find("}}", i + 2);
      if (close != std::string_view::npos) {
        std::string_view name = text.substr(i + 2, close - i - 2);
        if (!name.empty() && name.find_first_of("{\"\n") == std::string_view::npos) {
          out += '0';
          i = close + 2;
          continue;
        }
      }
    }
    out += text[i++];
  }
  return out;
}

}  // namespace

std::optional<std::string> json_without_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool found = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      std::size_t end = past_string(text, i);
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    if (c != '/' || i + 1 == text.size() || (text[i + 1] != '/' && text[i + 1] != '*')) {
      out += c;
      ++i;
      continue;
    }
    found = true;
    std::size_t end;
    if (text[i + 1] == '/') {
      end = text.find('\n', i + 2);
      if (end == std::string_view::npos) end = text.size();
      // A CR before the line feed belongs to the line end, not the comment.
      if (end > i + 2 && text[end - 1] == '\r') --end;
    } else {
      std::size_t close = text.find("*/", i + 2);
      if (close == std::string_view::npos) return std::nullopt;
      end = close + 2;
      while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
    }
    const std::string removed = take_line_end_blanks(out);
    const bool line_start = out.empty() || out.back() == '\n';
    const bool blanks_after = end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t');
    i = end;
    const bool line_end = i == text.size() || text[i] == '\n' || text.substr(i, 2) == "\r\n";
    if (line_start && line_end) {
      // Nothing else on the line: the line goes too.
      if (i < text.size()) i += text[i] == '\n' ? 1 : 2;
    } else if (line_start) {
      out += removed;  // the indentation of what follows
    } else if (!line_end && !is_any_of(text[i], ",:]}") &&
               (!removed.empty() || blanks_after || !is_any_of(out.back(), "[{,:"))) {
      // A comment stands for a space: what it kept apart stays apart
      // (1/* c */00 is not 100), and blanks written around it stay one.
      out += ' ';
    }
  }
  if (!found || !is_one_json_value(with_placeholders_as_values(out))) return std::nullopt;
  return out;
}

}  // namespace sorvel
