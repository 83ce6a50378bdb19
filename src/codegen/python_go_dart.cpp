/*
 * Writes request snippets for Python requests, Go net/http and Dart package:http from a prepared
 * SnippetContext, with the Python and Dart literal helpers they use. Each writer picks a body form
 * per body type. Python and Go drop Content-Type for multipart, and Python also drops a plain
 * application/json it leaves to json=. Map forms switch to pair lists, Add calls or separate parts
 * when keys or header names repeat. Go gathers imports in a sorted set and appends file helper
 * functions after main only when a file row calls them.
 */
#include "codegen/python_go_dart.hpp"

#include <algorithm>
#include <set>
#include <vector>

#include "codegen/json_numbers.hpp"
#include "http_client/multipart.hpp"
#include "model/json_as_written.hpp"
#include "model/json_write.hpp"
#include "model/text.hpp"

namespace sorvel {

namespace {

using Json = nlohmann::ordered_json;

// All three writers use it, so an empty path still yields a path argument for open, os.Open or
// fromPath.
std::string file_path_or_placeholder(const std::string& path) { return path.empty() ? "path/to/file" : path; }

// Takes the list by value so callers can move theirs in and get the filtered list back; name
// matching is left to is_content_type_key.
std::vector<HeaderPair> without_content_type(std::vector<HeaderPair> pairs) {
  std::erase_if(pairs, [](const HeaderPair& p) { return is_content_type_key(p.first); });
  return pairs;
}

// Any byte at or above 0x80 counts, whether it is part of UTF-8 or a stray byte; the Python writer
// then encodes the credentials to bytes.
bool has_non_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// A Python dict of the entries, or a list of pairs when keys repeat (a dict
// keeps one value per key; requests takes either).
void push_python_entries(std::vector<std::string>& lines, const std::string& name,
                         const std::vector<std::pair<std::string, std::string>>& entries, bool as_pairs) {
  // Keys and values arrive already rendered as Python expressions and are written verbatim, e.g.
  // with as_pairs: `payload = [`, `    ("a", "1"),`, `]`.
  lines.push_back(name + " = " + (as_pairs ? "[" : "{"));
  for (const auto& [key, value] : entries)
    lines.push_back(as_pairs ? "    (" + key + ", " + value + ")," : "    " + key + ": " + value + ",");
  lines.push_back(as_pairs ? "]" : "}");
}

// Compares every pair with ASCII case folding, so "Accept" and "accept" count as a repeat.
bool header_names_repeat(const std::vector<HeaderPair>& pairs) {
  for (std::size_t k = 0; k < pairs.size(); ++k)
    for (std::size_t j = k + 1; j < pairs.size(); ++j)
      if (ascii_iequals(pairs[k].first, pairs[j].first)) return true;
  return false;
}

// A file row as requests takes it: the open file, or with a type of its own
// the tuple of the file name the send gives the part, the file and the type.
std::string python_file_value(const FormField& field) {
  // The placeholder path feeds both open() and the file name in the tuple.
  const std::string path = file_path_or_placeholder(field.value);
  const std::string file = "open(" + quoted_json_string(path) + ", \"rb\")";
  if (field.content_type.empty()) return file;
  return "(" + quoted_json_string(attachment_file_name(path)) + ", " + file + ", " +
         quoted_json_string(field.content_type) + ")";
}

// Go helper that puts one file into a multipart writer, after main.
constexpr std::string_view kGoAddFormFile =
    "\nfunc addFormFile(writer *multipart.Writer, field, path string) {\n"
    "\tfile, err := os.Open(path)\n\tif err != nil {\n\t\tpanic(err)\n\t}\n\tdefer file.Close()\n"
    "\tpart, err := writer.CreateFormFile(field, filepath.Base(path))\n\tif err != nil {\n\t\tpanic(err)\n\t}\n"
    "\tif _, err := io.Copy(part, file); err != nil {\n\t\tpanic(err)\n\t}\n}\n";

// The same for a file with a type of its own: CreateFormFile would name it
// application/octet-stream. The part header is written as CreateFormFile
// writes it.
constexpr std::string_view kGoAddTypedFormFile =
    "\nfunc addTypedFormFile(writer *multipart.Writer, field, path, contentType string) {\n"
    "\tfile, err := os.Open(path)\n\tif err != nil {\n\t\tpanic(err)\n\t}\n\tdefer file.Close()\n"
    "\tquote := strings.NewReplacer(\"\\\\\", \"\\\\\\\\\", `\"`, \"\\\\\\\"\")\n"
    "\theader := textproto.MIMEHeader{}\n"
    "\theader.Set(\"Content-Disposition\", fmt.Sprintf(`form-data; name=\"%s\"; filename=\"%s\"`,\n"
    "\t\tquote.Replace(field), quote.Replace(filepath.Base(path))))\n"
    "\theader.Set(\"Content-Type\", contentType)\n"
    "\tpart, err := writer.CreatePart(header)\n\tif err != nil {\n\t\tpanic(err)\n\t}\n"
    "\tif _, err := io.Copy(part, file); err != nil {\n\t\tpanic(err)\n\t}\n}\n";

}  // namespace

namespace {

// Appends in place: a body of many thousand members is one growing text,
// not a text per member.
void append_python_literal(std::string& out, const Json& value, std::size_t level) {
  // Recursion depth follows the value's nesting. Members are indented four blanks per level + 1
  // and the closing bracket by level, while empty containers are written inline.
  if (value.is_null()) {
    out += "None";
  } else if (value.is_boolean()) {
    out += value.get<bool>() ? "True" : "False";
  } else if (value.is_string()) {
    out += quoted_json_string(value.get_ref<const std::string&>());
  } else if (value.is_array() || value.is_object()) {
    bool is_object = value.is_object();
    if (value.empty()) {
      out += is_object ? "{}" : "[]";
      return;
    }
    // Example at level 0 for {"a":[1]}: `{`, `    "a": [`, `        1`, `    ]`, `}`.
    out += is_object ? '{' : '[';
    out += '\n';
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
      // The separator goes before every member but the first, so no trailing comma is written.
      if (!first) out += ",\n";
      first = false;
      out.append(4 * (level + 1), ' ');
      if (is_object) {
        out += quoted_json_string(it.key());
        out += ": ";
      }
      append_python_literal(out, *it, level + 1);
    }
    out += '\n';
    out.append(4 * level, ' ');
    out += is_object ? '}' : ']';
  } else {
    // Numbers (and anything else) as the JSON writer writes them: a number
    // kept as written is also a Python literal of the same value.
    out += json_to_compact_text(value);
  }
}

}  // namespace

// A fresh buffer per call; level 0 puts the closing bracket at column zero, under the `payload = `
// line that takes it.
std::string python_literal(const Json& value, std::size_t level) {
  std::string out;
  append_python_literal(out, value, level);
  return out;
}

// Single-quoted Dart string. Backslash, quote, `$` (which Dart reads as interpolation), CR and LF
// are escaped, and every other byte passes through. Example: a$b'c becomes 'a\$b\'c'.
std::string dart_string_literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '$': out += "\\$"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  out += '\'';
  return out;
}

std::string write_python_snippet(const SnippetContext& context) {
  // requests sets its own Content-Type for files= (with the boundary) and,
  // when none is given, application/json for json=: only those are dropped.
  // A JSON body sent as data= keeps its header, as does an explicit type
  // such as application/vnd.api+json.
  // A number a Python float does not keep (1e400 would stop the send, and
  // more digits than a double holds would change) sends the text as written.
  std::optional<Json> json_value;
  // Only a body that parses and whose numbers Python keeps becomes json=. exact_integers is on
  // because Python reads integer text as an int of any size.
  if (context.body_type == BodyType::Json) {
    auto value = parse_json_as_written(trim_white_space(context.raw));
    if (value && json_numbers_kept_by_doubles(*value, true)) json_value = std::move(*value);
  }
  // Repeated header names are joined into one entry, as a dict holds one value per name.
  std::vector<HeaderPair> headers = headers_joined(context.headers);
  if (context.body_type == BodyType::Multipart) {
    headers = without_content_type(std::move(headers));
  } else if (context.body_type == BodyType::Json && (json_value || is_blank(context.raw))) {
    std::erase_if(headers, [](const HeaderPair& p) {
      return is_content_type_key(p.first) && ascii_iequals(trim_white_space(p.second), "application/json");
    });
  }

  std::vector<std::string> lines = {"import requests", "", "url = " + quoted_json_string(context.url)};
  if (!headers.empty()) {
    lines.push_back("headers = {");
    for (const auto& [key, value] : headers)
      lines.push_back("    " + quoted_json_string(key) + ": " + quoted_json_string(value) + ",");
    lines.push_back("}");
  }

  // Body arguments are gathered apart so the call can place them after headers and auth.
  std::vector<std::string> body_args;
  switch (context.body_type) {
    case BodyType::Json: {
      std::string_view trimmed = trim_white_space(context.raw);
      if (json_value) {
        // The parsed value is written, not the raw text, so requests sends its own JSON encoding
        // of it.
        lines.push_back("payload = " + python_literal(*json_value, 0));
        body_args.push_back("json=payload");
      } else if (!trimmed.empty()) {
        // Text that is not JSON, or holds numbers Python would change, goes as data= untrimmed, so
        // the server gets it as written.
        lines.push_back("payload = " + quoted_json_string(context.raw));
        body_args.push_back("data=payload");
      }
      break;
    }
    case BodyType::FormUrlEncoded: {
      std::vector<std::pair<std::string, std::string>> entries;
      for (const KeyValue& row : context.form_rows)
        entries.emplace_back(quoted_json_string(row.key), quoted_json_string(row.value));
      // Repeated keys switch to a tuple list, e.g. a=1 and a=2 give [("a", "1"), ("a", "2")].
      push_python_entries(lines, "payload", entries, keys_repeat(context.form_rows));
      body_args.push_back("data=payload");
      break;
    }
    case BodyType::Multipart: {
      std::vector<FormField> text_rows;
      std::vector<FormField> file_rows;
      for (const FormField& field : context.multipart_rows) (field.is_file ? file_rows : text_rows).push_back(field);
      // With no rows at all, neither this branch nor the two below write anything, and the call
      // carries no body.
      if (file_rows.empty() && !text_rows.empty()) {
        // data= alone would be sent url-encoded: (None, value) parts keep
        // the body multipart.
        std::vector<std::pair<std::string, std::string>> entries;
        for (const FormField& field : text_rows)
          entries.emplace_back(quoted_json_string(field.key), "(None, " + quoted_json_string(field.value) + ")");
        push_python_entries(lines, "files", entries, keys_repeat(text_rows));
        body_args.push_back("files=files");
        break;
      }
      // Text rows next to file rows go as data= beside files=, and requests builds one multipart
      // body from both.
      if (!text_rows.empty()) {
        std::vector<std::pair<std::string, std::string>> entries;
        for (const FormField& field : text_rows)
          entries.emplace_back(quoted_json_string(field.key), quoted_json_string(field.value));
        push_python_entries(lines, "data", entries, keys_repeat(text_rows));
        body_args.push_back("data=data");
      }
      if (!file_rows.empty()) {
        std::vector<std::pair<std::string, std::string>> entries;
        for (const FormField& field : file_rows)
          entries.emplace_back(quoted_json_string(field.key), python_file_value(field));
        // Files are keyed by field name; a repeated name switches to a tuple list so each file
        // keeps its own part.
        push_python_entries(lines, "files", entries, keys_repeat(file_rows));
        body_args.push_back("files=files");
      }
      break;
    }
    case BodyType::RawText:
      // Raw text is tested with empty(), not blankness, so whitespace alone is still sent.
      if (!context.raw.empty()) {
        lines.push_back("payload = " + quoted_json_string(context.raw));
        body_args.push_back("data=payload");
      }
      break;
    case BodyType::None: break;
  }

  std::string call = "response = requests.request(" + quoted_json_string(context.method) + ", url";
  if (!headers.empty()) call += ", headers=headers";
  if (context.basic) {
    // requests encodes text credentials as Latin-1; the engine sends UTF-8,
    // and bytes are sent as they are.
    const auto& [username, password] = *context.basic;
    // Example: username "ü" gives auth=("ü".encode("utf-8"), "pw".encode("utf-8")); both get the
    // suffix when either has a non-ASCII byte.
    const std::string utf8 = has_non_ascii(username) || has_non_ascii(password) ? ".encode(\"utf-8\")" : "";
    call += ", auth=(" + quoted_json_string(username) + utf8 + ", " + quoted_json_string(password) + utf8 + ")";
  }
  // Body arguments go last, in switch order, so data= precedes files=.
  for (const std::string& arg : body_args) call += ", " + arg;
  call += ")";
  lines.push_back("");
  lines.push_back(std::move(call));
  lines.push_back("print(response.status_code, response.text)");
  return join_lines(lines);
}

std::string write_go_snippet(const SnippetContext& context) {
  // A set adds each package once when several rows insert it, and prints them in sorted order.
  std::set<std::string> imports = {"\"fmt\"", "\"io\"", "\"net/http\""};
  std::string preamble;
  // Stays the Go literal nil when no case sets a body, and is passed to NewRequest as is.
  std::string payload = "nil";
  // These flags decide which helper functions follow main, so a snippet defines only the helpers
  // it calls.
  bool untyped_files = false;
  bool typed_files = false;
  switch (context.body_type) {
    case BodyType::FormUrlEncoded:
      imports.insert({"\"net/url\"", "\"strings\""});
      preamble += "\tform := url.Values{}\n";
      for (const KeyValue& row : context.form_rows)  // Set keeps one value per key
        preamble += std::string(keys_repeat(context.form_rows) ? "\tform.Add(" : "\tform.Set(") +
                    quoted_json_string(row.key) + ", " + quoted_json_string(row.value) + ")\n";
      // The repeat test covers the whole list, so one repeated key turns every row into Add;
      // form.Encode then builds the body text.
      preamble += "\tpayload := strings.NewReader(form.Encode())\n";
      payload = "payload";
      break;
    case BodyType::Multipart:
      imports.insert({"\"bytes\"", "\"mime/multipart\""});
      preamble += "\tvar buf bytes.Buffer\n\twriter := multipart.NewWriter(&buf)\n";
      for (const FormField& field : context.multipart_rows) {
        // A typed file needs the hand-built part header, so textproto and strings are imported for
        // the helper's quoting.
        if (field.is_file && !field.content_type.empty()) {
          imports.insert({"\"os\"", "\"path/filepath\"", "\"net/textproto\"", "\"strings\""});
          typed_files = true;
          preamble += "\taddTypedFormFile(writer, " + quoted_json_string(field.key) + ", " +
                      quoted_json_string(file_path_or_placeholder(field.value)) + ", " +
                      quoted_json_string(field.content_type) + ")\n";
          continue;
        }
        if (field.is_file) {
          imports.insert({"\"os\"", "\"path/filepath\""});
          untyped_files = true;
          preamble += "\taddFormFile(writer, " + quoted_json_string(field.key) + ", " +
                      quoted_json_string(file_path_or_placeholder(field.value)) + ")\n";
          continue;
        }
        // Every row writes straight into the one writer, so text fields and files keep their row
        // order.
        preamble += "\t_ = writer.WriteField(" + quoted_json_string(field.key) + ", " + quoted_json_string(field.value) + ")\n";
      }
      // Close writes the closing boundary, so it must run before the buffer is sent.
      preamble += "\t_ = writer.Close()\n";
      payload = "&buf";
      break;
    case BodyType::Json:
    case BodyType::RawText:
      // JSON and raw text both go unchanged; only empty text leaves the body nil.
      if (!context.raw.empty()) {
        imports.insert("\"strings\"");
        preamble += "\tpayload := strings.NewReader(" + quoted_json_string(context.raw) + ")\n";
        payload = "payload";
      }
      break;
    case BodyType::None: break;
  }

  bool multipart = context.body_type == BodyType::Multipart;
  std::string out = "package main\n\nimport (\n";
  for (const std::string& name : imports) out += "\t" + name + "\n";
  out += ")\n\nfunc main() {\n";
  out += preamble;
  out += "\treq, err := http.NewRequest(" + quoted_json_string(context.method) + ", " + quoted_json_string(context.url) +
         ", " + payload + ")\n\tif err != nil {\n\t\tpanic(err)\n\t}\n";
  // Headers stay unjoined here, since Add can give one name several values.
  std::vector<HeaderPair> headers = context.headers;
  if (multipart) headers = without_content_type(std::move(headers));
  // Set keeps one value per name: a repeated name adds every value.
  const std::string set = header_names_repeat(headers) ? "\treq.Header.Add(" : "\treq.Header.Set(";
  for (const auto& [key, value] : headers)
    out += set + quoted_json_string(key) + ", " + quoted_json_string(value) + ")\n";
  // The dropped Content-Type is replaced by the writer's, which carries the boundary.
  if (multipart) out += "\treq.Header.Set(\"Content-Type\", writer.FormDataContentType())\n";
  if (context.basic)
    out += "\treq.SetBasicAuth(" + quoted_json_string(context.basic->first) + ", " +
           quoted_json_string(context.basic->second) + ")\n";
  out +=
      "\n\tresp, err := http.DefaultClient.Do(req)\n\tif err != nil {\n\t\tpanic(err)\n\t}\n\tdefer resp.Body.Close()\n\n"
      "\tbody, _ := io.ReadAll(resp.Body)\n\tfmt.Println(resp.StatusCode, string(body))\n}\n";
  // Each helper text begins with a newline, leaving a blank line after main's closing brace.
  if (untyped_files) out += kGoAddFormFile;
  if (typed_files) out += kGoAddTypedFormFile;
  return out;
}

std::string write_dart_snippet(const SnippetContext& context) {
  // This writer emits no separate auth call, unlike Python and Go; header_list_with_basic supplies
  // the header list used below.
  std::vector<HeaderPair> headers = header_list_with_basic(context);
  const bool multipart = context.body_type == BodyType::Multipart;
  // Only decides whether the http_parser import for MediaType is written.
  const bool typed_files = multipart && std::ranges::any_of(context.multipart_rows, [](const FormField& field) {
    return field.is_file && !field.content_type.empty();
  });
  std::vector<std::string> lines = {"import 'dart:convert';", "import 'package:http/http.dart' as http;"};
  // MediaType, for a file part with a type of its own, comes with package:http.
  if (typed_files) lines.push_back("import 'package:http_parser/http_parser.dart';");
  lines.insert(lines.end(), {"", "Future<void> main() async {",
                             "  final uri = Uri.parse(" + dart_string_literal(context.url) + ");"});
  if (multipart) {
    lines.push_back("  final request = http.MultipartRequest(" + dart_string_literal(context.method) + ", uri);");
    for (const auto& [key, value] : headers)
      lines.push_back("  request.headers[" + dart_string_literal(key) + "] = " + dart_string_literal(value) + ";");
    std::vector<FormField> text_rows;
    for (const FormField& field : context.multipart_rows)
      if (!field.is_file) text_rows.push_back(field);
    // `fields` keeps one value per key: a repeated one goes in as a part of its own.
    const bool repeated = keys_repeat(text_rows);
    // The repeat test looks only at text rows; when it holds, every text row becomes a fromString
    // part, not just the repeated ones.
    for (const FormField& field : context.multipart_rows) {
      if (field.is_file) {
        const std::string type = field.content_type.empty()
                                     ? ""
                                     : ", contentType: MediaType.parse(" + dart_string_literal(field.content_type) + ")";
        lines.push_back("  request.files.add(await http.MultipartFile.fromPath(" + dart_string_literal(field.key) +
                        ", " + dart_string_literal(file_path_or_placeholder(field.value)) + type + "));");
      } else if (repeated) {
        lines.push_back("  request.files.add(http.MultipartFile.fromString(" + dart_string_literal(field.key) + ", " +
                        dart_string_literal(field.value) + "));");
      } else {
        lines.push_back("  request.fields[" + dart_string_literal(field.key) + "] = " + dart_string_literal(field.value) +
                        ";");
      }
    }
  } else {
    lines.push_back("  final request = http.Request(" + dart_string_literal(context.method) + ", uri);");
    if (!headers.empty()) {
      lines.push_back("  request.headers.addAll({");
      for (const auto& [key, value] : headers)
        lines.push_back("    " + dart_string_literal(key) + ": " + dart_string_literal(value) + ",");
      lines.push_back("  });");
    }
    switch (context.body_type) {
      case BodyType::FormUrlEncoded:
        // Example: rows a=1 and a=2 give request.body = 'a=1&a=2', with each key and value passed
        // through encode_query_text.
        if (keys_repeat(context.form_rows)) {
          // `bodyFields` keeps one value per key: the form text itself is sent.
          std::string form;
          for (const KeyValue& row : context.form_rows)
            form += (form.empty() ? "" : "&") + encode_query_text(row.key) + "=" + encode_query_text(row.value);
          lines.push_back("  request.body = " + dart_string_literal(form) + ";");
          break;
        }
        lines.push_back("  request.bodyFields = {");
        for (const KeyValue& row : context.form_rows)
          lines.push_back("    " + dart_string_literal(row.key) + ": " + dart_string_literal(row.value) + ",");
        lines.push_back("  };");
        break;
      case BodyType::RawText:
        if (!context.raw.empty()) lines.push_back("  request.body = " + dart_string_literal(context.raw) + ";");
        break;
      case BodyType::Json: {
        std::string_view trimmed = trim_white_space(context.raw);
        // A body that parses goes as its compact text, dropping the raw layout; no number check is
        // made here.
        if (auto value = parse_json_as_written(trimmed)) {
          lines.push_back("  request.body = " + dart_string_literal(json_to_compact_text(*value)) + ";");
        } else if (!trimmed.empty()) {
          lines.push_back("  request.body = " + dart_string_literal(context.raw) + ";");
        }
        break;
      }
      case BodyType::None:
      case BodyType::Multipart: break;
    }
  }
  lines.push_back("  final streamed = await request.send();");
  lines.push_back("  final response = await http.Response.fromStream(streamed);");
  lines.push_back("  print('${response.statusCode}: ${response.body}');");
  lines.push_back("}");
  return join_lines(lines);
}

}  // namespace sorvel
