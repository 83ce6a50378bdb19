#include "codegen/js_snippets.hpp"

#include <charconv>
#include <cmath>
#include <vector>

#include "model/json_as_written.hpp"
#include "model/json_write.hpp"
#include "model/text.hpp"

namespace sorvel {

namespace {

// A path inside a "//" comment must stay on that line: JavaScript ends a
// comment at CR, LF, U+2028 and U+2029, so those are written as escapes.
std::string comment_safe(std::string_view text) {
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    char c = text[k];
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (text.substr(k).starts_with("\xE2\x80\xA8")) {
      out += "\\u2028";
      k += 2;
    } else if (text.substr(k).starts_with("\xE2\x80\xA9")) {
      out += "\\u2029";
      k += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string pair_line(std::string_view indent, std::string_view key, std::string_view value) {
  return std::string(indent) + quoted_json_string(key) + ": " + quoted_json_string(value) + ",";
}

// The body line of a JSON body: `property` is "body" or "data"; fetch wraps
// a parsed value in JSON.stringify, axios passes it as an object.
std::optional<std::string> json_body_line(const std::string& raw, std::string_view property, bool stringify) {
  if (auto code = js_json_literal(raw)) {
    if (stringify) return "  " + std::string(property) + ": JSON.stringify(" + *code + "),";
    return "  " + std::string(property) + ": " + *code + ",";
  }
  if (is_blank(raw)) return std::nullopt;
  return "  " + std::string(property) + ": " + quoted_json_string(raw) + ",";
}

}  // namespace

namespace {

// A JSON number's value as sign, significant digits and the power of ten of
// the last digit; zero has no digits.
struct Decimal {
  bool negative = false;
  std::string digits;
  long exponent = 0;
  friend bool operator==(const Decimal&, const Decimal&) = default;
};

Decimal decimal_of(std::string_view text) {
  Decimal d;
  if (text.starts_with('-')) {
    d.negative = true;
    text.remove_prefix(1);
  }
  std::size_t e = text.find_first_of("eE");
  std::string_view mantissa = text.substr(0, e);
  long power = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = text.substr(e + 1);
    bool minus = digits.starts_with('-');
    if (minus || digits.starts_with('+')) digits.remove_prefix(1);
    for (char c : digits) power = std::min(power * 10 + (c - '0'), 100000L);
    if (minus) power = -power;
  }
  std::size_t dot = mantissa.find('.');
  if (dot != std::string_view::npos) power -= static_cast<long>(mantissa.size() - dot - 1);
  for (char c : mantissa)
    if (c != '.') d.digits += c;
  std::size_t lead = d.digits.find_first_not_of('0');
  d.digits.erase(0, std::min(lead, d.digits.size()));
  while (!d.digits.empty() && d.digits.back() == '0') {
    d.digits.pop_back();
    ++power;
  }
  d.exponent = d.digits.empty() ? 0 : power;
  if (d.digits.empty()) d.negative = false;  // JSON.stringify writes -0 as 0
  return d;
}

// True when a JavaScript number holds the value as written: the shortest
// text of the nearest double means the same number.
bool number_kept_by_javascript(std::string_view text) {
  double value = 0;
  auto read = std::from_chars(text.data(), text.data() + text.size(), value);
  if (read.ec != std::errc() || !std::isfinite(value)) return false;
  char buffer[64];
  auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  return decimal_of(std::string_view(buffer, static_cast<std::size_t>(written.ptr - buffer))) == decimal_of(text);
}

bool all_numbers_kept_by_javascript(const nlohmann::ordered_json& root) {
  std::vector<const nlohmann::ordered_json*> pending{&root};
  while (!pending.empty()) {
    const nlohmann::ordered_json* value = pending.back();
    pending.pop_back();
    if (value->is_array() || value->is_object()) {
      for (const auto& child : *value) pending.push_back(&child);
    } else if (auto text = json_number_text(*value); text && !number_kept_by_javascript(*text)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> js_json_literal(const std::string& raw) {
  auto value = parse_json_as_written(trim_white_space(raw));
  if (!value || !all_numbers_kept_by_javascript(*value)) return std::nullopt;
  return indent_continuation_lines(json_to_pretty_text(*value));
}

std::string write_fetch_snippet(const SnippetContext& context) {
  std::vector<std::string> lines;
  if (context.body_type == BodyType::FormUrlEncoded && keys_repeat(context.form_rows)) {
    // An object literal keeps one value per key; pairs keep them all.
    lines.push_back("const body = new URLSearchParams([");
    for (const KeyValue& row : context.form_rows)
      lines.push_back("  [" + quoted_json_string(row.key) + ", " + quoted_json_string(row.value) + "],");
    lines.push_back("]);");
    lines.push_back("");
  } else if (context.body_type == BodyType::FormUrlEncoded) {
    lines.push_back("const body = new URLSearchParams({");
    for (const KeyValue& row : context.form_rows) lines.push_back(pair_line("  ", row.key, row.value));
    lines.push_back("});");
    lines.push_back("");
  } else if (context.body_type == BodyType::Multipart) {
    lines.push_back("const form = new FormData();");
    for (const FormField& field : context.multipart_rows) {
      if (field.is_file) {
        lines.push_back("// Replace with File / Blob instance for " + comment_safe(field.value));
        lines.push_back("form.append(" + quoted_json_string(field.key) + ", fileInput.files[0]);");
      } else {
        lines.push_back("form.append(" + quoted_json_string(field.key) + ", " + quoted_json_string(field.value) + ");");
      }
    }
    lines.push_back("");
  }

  lines.push_back("const response = await fetch(" + quoted_json_string(context.url) + ", {");
  lines.push_back("  method: " + quoted_json_string(context.method) + ",");
  std::vector<HeaderPair> headers = header_list_with_basic(context);
  if (!headers.empty()) {
    lines.push_back("  headers: {");
    for (const auto& [key, value] : headers) lines.push_back(pair_line("    ", key, value));
    lines.push_back("  },");
  }
  switch (context.body_type) {
    case BodyType::FormUrlEncoded: lines.push_back("  body,"); break;
    case BodyType::Multipart: lines.push_back("  body: form,"); break;
    case BodyType::RawText:
      if (!context.raw.empty()) lines.push_back("  body: " + quoted_json_string(context.raw) + ",");
      break;
    case BodyType::Json:
      if (auto line = json_body_line(context.raw, "body", true)) lines.push_back(std::move(*line));
      break;
    case BodyType::None: break;
  }
  lines.push_back("});");
  lines.push_back("");
  lines.push_back("const data = await response.json();");
  lines.push_back("console.log(response.status, data);");
  return join_lines(lines);
}

std::string write_axios_snippet(const SnippetContext& context) {
  std::vector<std::string> lines;
  lines.push_back("import axios from \"axios\";");
  lines.push_back("");
  if (context.body_type == BodyType::FormUrlEncoded) {
    lines.push_back("const params = new URLSearchParams();");
    for (const KeyValue& row : context.form_rows)
      lines.push_back("params.append(" + quoted_json_string(row.key) + ", " + quoted_json_string(row.value) + ");");
    lines.push_back("");
  } else if (context.body_type == BodyType::Multipart) {
    lines.push_back("const form = new FormData();");
    for (const FormField& field : context.multipart_rows) {
      if (field.is_file) {
        lines.push_back("form.append(" + quoted_json_string(field.key) + ", fileBlob);");
      } else {
        lines.push_back("form.append(" + quoted_json_string(field.key) + ", " + quoted_json_string(field.value) + ");");
      }
    }
    lines.push_back("");
  }

  lines.push_back("const { data, status } = await axios.request({");
  lines.push_back("  method: " + quoted_json_string(context.method) + ",");
  lines.push_back("  url: " + quoted_json_string(context.url) + ",");
  std::vector<HeaderPair> headers = context.headers;
  if (context.body_type == BodyType::Multipart)
    std::erase_if(headers, [](const HeaderPair& p) { return is_content_type_key(p.first); });
  if (!headers.empty()) {
    lines.push_back("  headers: {");
    for (const auto& [key, value] : headers) lines.push_back(pair_line("    ", key, value));
    lines.push_back("  },");
  }
  if (context.basic) {
    lines.push_back("  auth: { username: " + quoted_json_string(context.basic->first) +
                    ", password: " + quoted_json_string(context.basic->second) + " },");
  }
  switch (context.body_type) {
    case BodyType::FormUrlEncoded: lines.push_back("  data: params,"); break;
    case BodyType::Multipart: lines.push_back("  data: form,"); break;
    case BodyType::RawText:
      if (!context.raw.empty()) lines.push_back("  data: " + quoted_json_string(context.raw) + ",");
      break;
    case BodyType::Json:
      if (auto line = json_body_line(context.raw, "data", false)) lines.push_back(std::move(*line));
      break;
    case BodyType::None: break;
  }
  lines.push_back("});");
  lines.push_back("");
  lines.push_back("console.log(status, data);");
  return join_lines(lines);
}

}  // namespace sorvel
