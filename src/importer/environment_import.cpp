/*
 * Turns environment text into one Environment. import_environment_text strips a byte-order mark
 * and tries JSON first: an object with a "values" array goes to import_postman_environment, and a
 * bare array of objects goes to postman_variables as globals. Any other JSON is refused, and text
 * that is not JSON is read line by line by import_dotenv. Each successful path starts from
 * new_environment_named with its variables cleared and ends with append_blank_variable, so the
 * result ends with exactly one blank row.
 */
#include "importer/environment_import.hpp"

#include <nlohmann/json.hpp>

#include "importer/byte_order_mark.hpp"
#include "model/blank_rows.hpp"
#include "model/json_read.hpp"
#include "model/text.hpp"

namespace sorvel {

using Json = nlohmann::ordered_json;

namespace {

// The variables of a Postman "values" array (also a globals file's array).
Environment postman_variables(const Json& values, std::string env_name) {
  Environment out = new_environment_named(std::move(env_name));
  // Cleared so that the result holds only the document's rows, plus the one blank row added at the
  // end.
  out.variables.clear();
  for (const Json& element : values) {
    if (!element.is_object()) continue;
    EnvVar var;
    if (auto it = element.find("key"); it != element.end() && it->is_string()) {
      var.key = std::string(trim_white_space(it->get_ref<const std::string&>()));
    }
    // Elements whose key is missing, not text, or blank once trimmed are dropped; value, enabled
    // and type keep the EnvVar defaults when absent or of another JSON type.
    if (var.key.empty()) continue;
    if (auto it = element.find("value"); it != element.end() && it->is_string()) var.value = it->get<std::string>();
    if (auto it = element.find("enabled"); it != element.end() && it->is_boolean()) var.enabled = it->get<bool>();
    auto type = element.find("type");
    // Only the exact text "secret" marks a variable secret; "Secret" or a missing type leaves it
    // not secret.
    var.secret = type != element.end() && type->is_string() && type->get_ref<const std::string&>() == "secret";
    out.variables.push_back(std::move(var));
  }
  append_blank_variable(out);
  return out;
}

Environment import_postman_environment(const Json& doc, std::string_view name) {
  std::string env_name(name);
  // The document's own "name" text wins over the caller's name; when it is absent or not text, the
  // caller's name is kept as given, even when empty.
  if (auto it = doc.find("name"); it != doc.end() && it->is_string()) env_name = it->get<std::string>();
  // Reached only after import_environment_text has checked that "values" is an array, so the const
  // operator[] finds it.
  return postman_variables(doc["values"], std::move(env_name));
}

// A globals file is a bare array of variable objects; it has no name of its own.
bool is_postman_globals(const Json& doc) {
  // An empty array also counts as globals and gives an environment holding only the blank row.
  if (!doc.is_array()) return false;
  for (const Json& element : doc) {
    if (!element.is_object()) return false;
  }
  return true;
}

std::expected<Environment, std::string> import_dotenv(std::string_view text, std::string_view name) {
  std::string env_name(trim_white_space(name));
  // Example: a name of "  " trims to empty, so the default name is used.
  if (env_name.empty()) env_name = kDefaultDotenvName;
  Environment out = new_environment_named(std::move(env_name));
  out.variables.clear();
  while (true) {
    std::size_t lf = text.find('\n');
    std::string_view line = trim_white_space(text.substr(0, lf));
    // The last piece, with no line feed after it, is still read; the loop stops after it at the
    // break below.
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    if (!line.empty() && line.front() != '#') {
      // Example: "export TOKEN=abc" is read as "TOKEN=abc".
      if (line.size() > 6 && line.starts_with("export ")) line = trim_white_space(line.substr(7));
      // The first '=' splits the line: "A=b=c" gives key A and value "b=c"; lines without '=' or
      // with a blank key are skipped.
      std::size_t eq = line.find('=');
      if (eq != std::string_view::npos) {
        std::string_view key = trim_white_space(line.substr(0, eq));
        if (!key.empty()) {
          EnvVar var;
          var.key = std::string(key);
          var.value = dotenv_value_text(line.substr(eq + 1));
          var.secret = dotenv_key_is_secret(key);
          var.enabled = true;
          out.variables.push_back(std::move(var));
        }
      }
    }
    if (lf == std::string_view::npos) break;
  }
  // Text with no pair, such as only comments or blank lines, is refused rather than giving an
  // empty environment.
  if (out.variables.empty()) return std::unexpected(std::string(kNoDotenvPairMessage));
  append_blank_variable(out);
  return out;
}

}  // namespace

std::string dotenv_value_text(std::string_view raw) {
  std::string_view value = trim_white_space(raw);
  // Quotes come off only when both ends hold the same quote character: "abc' and a lone " are
  // kept, trimmed, as written.
  if (value.size() < 2 || value.front() != value.back() || (value.front() != '"' && value.front() != '\'')) {
    return std::string(value);
  }
  char quote = value.front();
  std::string_view inner = value.substr(1, value.size() - 2);
  // Single-quoted values are literal: 'a\nb' keeps its backslash.
  if (quote == '\'') return std::string(inner);
  std::string out;
  out.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i) {
    char c = inner[i];
    // A backslash before any other character, or at the very end, is kept: "a\tb" keeps both the
    // backslash and the t, while "x\"y" reads as x"y.
    if (c == '\\' && i + 1 < inner.size()) {
      char next = inner[i + 1];
      if (next == '\\' || next == '"') {
        out += next;
        ++i;
        continue;
      }
      if (next == 'n' || next == 'r') {
        out += next == 'n' ? '\n' : '\r';
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

bool dotenv_key_is_secret(std::string_view key) {
  std::string lower = ascii_lower(key);
  // A substring match on the lowercased key, so ACCESS_TOKEN and db_password_hint both count as
  // secret.
  for (std::string_view word : {"secret", "token", "password", "api_key", "apikey"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

std::expected<Environment, std::string> import_environment_text(std::string_view text, std::string_view name) {
  text = without_utf8_bom(text);
  // .env reading is for text that is not JSON: JSON of another kind (a
  // collection saved under an environment's name, say) read as lines would
  // give variables made of its punctuation.
  if (auto doc = parse_json_text(trim_white_space(text))) {
    if (doc->is_object()) {
      auto values = doc->find("values");
      if (values != doc->end() && values->is_array()) return import_postman_environment(*doc, name);
    }
    if (is_postman_globals(*doc)) {
      std::string env_name(trim_white_space(name));
      // Example: a blank name gives kDefaultGlobalsName, while "Team" stays "Team".
      return postman_variables(*doc, env_name.empty() ? std::string(kDefaultGlobalsName) : env_name);
    }
    // Covers, for example, an object without "values" and an array holding a number.
    return std::unexpected(std::string(kNoDotenvPairMessage));
  }
  // import_dotenv gets the text untrimmed; the trim above served only the JSON parse.
  return import_dotenv(text, name);
}

}  // namespace sorvel
