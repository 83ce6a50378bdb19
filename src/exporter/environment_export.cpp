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

// Quoted only when a reader would otherwise cut or misread the value.
std::string dotenv_value(const std::string& value) {
  if (value.find_first_of(" #\"'\n") == std::string::npos) return value;
  std::string out = "\"";
  for (char c : value) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  out += '"';
  return out;
}

}  // namespace

std::string export_env_dotenv(const Environment& environment) {
  Environment stored = environment_without_blank_rows(environment);
  std::string out = "# Environment: " + stored.name + "\n";
  for (const EnvVar& var : stored.variables) {
    if (!var.enabled) out += "# ";
    out += std::string(trim_white_space(var.key)) + "=" + dotenv_value(var.value) + "\n";
  }
  return out;
}

}  // namespace sorvel
