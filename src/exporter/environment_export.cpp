#include "exporter/environment_export.hpp"

#include <nlohmann/json.hpp>

#include "model/blank_rows.hpp"
#include "model/json_write.hpp"
#include "model/text.hpp"

namespace sorvel {

using Json = nlohmann::ordered_json;

std::string export_postman_environment(const Environment& environment) {
  Environment stored = environment_without_blank_rows(environment);
  Json values = Json::array();
  for (const EnvVar& var : stored.variables) {
    Json v = Json::object();
    v["key"] = var.key;
    v["value"] = var.value;
    v["type"] = var.secret ? "secret" : "default";
    v["enabled"] = var.enabled;
    values.push_back(std::move(v));
  }
  Json doc = Json::object();
  doc["id"] = to_string(stored.id);
  doc["name"] = stored.name;
  doc["values"] = std::move(values);
  doc["_postman_variable_scope"] = "environment";
  return json_to_pretty_text(doc);
}

namespace {

// Quoted when a reader would otherwise cut, trim or misread the value (white
// space at either end included: the reader trims it); inside the quotes the
// importer undoes \\, \", \n and \r.
std::string dotenv_value(const std::string& value) {
  const bool plain = value.find_first_of(" #\"'\n") == std::string::npos && trim_white_space(value) == value;
  if (plain) return value;
  std::string out = "\"";
  for (char c : value) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  out += '"';
  return out;
}

// A name or key goes on one line: a line break in it would start a line of
// its own that reads back as a variable.
std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

}  // namespace

std::string export_env_dotenv(const Environment& environment) {
  Environment stored = environment_without_blank_rows(environment);
  std::string out = "# Environment: " + one_line(stored.name) + "\n";
  for (const EnvVar& var : stored.variables) {
    if (!var.enabled) out += "# ";
    out += std::string(trim_white_space(one_line(var.key))) + "=" + dotenv_value(var.value) + "\n";
  }
  return out;
}

}  // namespace sorvel
