#include "codegen/js_snippets.hpp"

#include <vector>

#include "codegen/json_numbers.hpp"
#include "http_client/multipart.hpp"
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

// The stand-in for each file row, in order: `name` for a single one,
// numbered when there are more, so that each field gets a file of its own.
std::vector<std::string> file_stand_ins(const std::vector<FormField>& rows, std::string_view name,
                                        std::string_view suffix) {
  std::size_t files = 0;
  for (const FormField& field : rows) files += field.is_file ? 1 : 0;
  std::vector<std::string> out;
  for (std::size_t k = 1; k <= files; ++k)
    out.push_back(std::string(name) + (files > 1 ? std::to_string(k) : "") + std::string(suffix));
  return out;
}

// The arguments after the key that append a file row: the stand-in, or for
// a row with a type of its own a Blob of that type, under the file name the
// send gives the part.
std::string file_append_arguments(const FormField& field, const std::string& stand_in) {
  if (field.content_type.empty()) return stand_in;
  return "new Blob([" + stand_in + "], { type: " + quoted_json_string(field.content_type) + " }), " +
         quoted_json_string(attachment_file_name(field.value));
}

bool has_json_content_type(const std::vector<HeaderPair>& headers) {
  for (const auto& [key, value] : headers)
    if (is_content_type_key(key) && ascii_lower(value).find("application/json") != std::string::npos) return true;
  return false;
}

}  // namespace

std::optional<std::string> js_json_literal(const std::string& raw) {
  auto value = parse_json_as_written(trim_white_space(raw));
  if (!value || !json_numbers_kept_by_doubles(*value, false)) return std::nullopt;
  return indent_continuation_lines(json_to_pretty_text(*value));
}

std::string write_fetch_snippet(const SnippetContext& context) {
  std::vector<std::string> lines;
  // fetch refuses a GET or HEAD request with a body: the body is left out
  // and a comment says so.
  const bool bodiless = context.method == "GET" || context.method == "HEAD";
  std::optional<std::string> body_line;
  switch (context.body_type) {
    case BodyType::FormUrlEncoded: body_line = "  body,"; break;
    case BodyType::Multipart: body_line = "  body: form,"; break;
    case BodyType::RawText:
      if (!context.raw.empty()) body_line = "  body: " + quoted_json_string(context.raw) + ",";
      break;
    case BodyType::Json: body_line = json_body_line(context.raw, "body", true); break;
    case BodyType::None: break;
  }
  if (bodiless && body_line) {
    body_line = "  // fetch sends no body with " + context.method + ": the request's body is left out.";
  } else if (context.body_type == BodyType::FormUrlEncoded && keys_repeat(context.form_rows)) {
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
    const std::vector<std::string> files = file_stand_ins(context.multipart_rows, "fileInput", ".files[0]");
    std::size_t file = 0;
    for (const FormField& field : context.multipart_rows) {
      if (field.is_file) {
        lines.push_back("// Replace with File / Blob instance for " + comment_safe(field.value));
        lines.push_back("form.append(" + quoted_json_string(field.key) + ", " +
                        file_append_arguments(field, files[file++]) + ");");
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
  if (body_line) lines.push_back(std::move(*body_line));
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
    const std::vector<std::string> files = file_stand_ins(context.multipart_rows, "fileBlob", "");
    std::size_t file = 0;
    for (const FormField& field : context.multipart_rows) {
      if (field.is_file) {
        lines.push_back("form.append(" + quoted_json_string(field.key) + ", " +
                        file_append_arguments(field, files[file++]) + ");");
      } else {
        lines.push_back("form.append(" + quoted_json_string(field.key) + ", " + quoted_json_string(field.value) + ");");
      }
    }
    lines.push_back("");
  }

  lines.push_back("const { data, status } = await axios.request({");
  lines.push_back("  method: " + quoted_json_string(context.method) + ",");
  lines.push_back("  url: " + quoted_json_string(context.url) + ",");
  // An object keeps one value per name: repeated names are joined.
  std::vector<HeaderPair> headers = headers_joined(context.headers);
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
  std::optional<std::string> data_line;
  bool data_is_text = false;
  switch (context.body_type) {
    case BodyType::FormUrlEncoded: data_line = "  data: params,"; break;
    case BodyType::Multipart: data_line = "  data: form,"; break;
    case BodyType::RawText:
      if (!context.raw.empty()) data_line = "  data: " + quoted_json_string(context.raw) + ",";
      data_is_text = true;
      break;
    case BodyType::Json:
      data_line = json_body_line(context.raw, "data", false);
      data_is_text = !js_json_literal(context.raw);
      break;
    case BodyType::None: break;
  }
  if (data_line) lines.push_back(std::move(*data_line));
  if (data_line && data_is_text && has_json_content_type(headers)) {
    // Under a JSON type axios would send text that is not JSON as a quoted
    // JSON string, and trim the rest.
    lines.push_back("  transformRequest: [(body) => body],");
  }
  lines.push_back("});");
  lines.push_back("");
  lines.push_back("console.log(status, data);");
  return join_lines(lines);
}

}  // namespace sorvel
