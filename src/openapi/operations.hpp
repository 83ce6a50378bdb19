// The pieces of the OpenAPI / Swagger import that work on single
// declarations: security schemes and requirements (authentication with
// credential placeholders, and the variables that name them) and operations
// (one request each, with folder, name, URL, parameters, body, Accept header
// and authentication).
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/records.hpp"

namespace sorvel {

struct SecuritySchemeKind {
  enum class Kind { bearer, basic, api_key };
  Kind kind = Kind::bearer;
  std::string name;       // api_key: the header or query parameter name
  bool in_query = false;  // api_key: travels in the query string
  bool in_cookie = false; // api_key: travels as the cookie `name`
  friend bool operator==(const SecuritySchemeKind&, const SecuritySchemeKind&) = default;
};

// Declared schemes by the name the document declares them under.
using SecuritySchemes = std::unordered_map<std::string, SecuritySchemeKind>;

// "securityDefinitions" (Swagger 2) or "components"/"securitySchemes".
SecuritySchemes openapi_security_schemes(const nlohmann::ordered_json& root, bool swagger_mode);

// Appends {key, "", enabled, secret} unless a variable with exactly this key exists.
void ensure_env_var(std::vector<EnvVar>& variables, std::string_view key, bool secret);

// Authentication for a "security" requirement list (null: the key was absent).
// A key in a cookie is an API key sent as the header Cookie: name={{api_key}}.
AuthConfig security_to_auth(const nlohmann::ordered_json* requirements, const SecuritySchemes& schemes,
                            std::vector<EnvVar>& variables);

// Trimmed, non-empty segments of a path that do not begin with "{".
std::vector<std::string> static_path_segments(std::string_view path);

// The folder a path without tags goes to: its first static segment that is
// neither "api" nor a version ("v", "v1" .. "v999"; ASCII case ignored);
// empty for the root.
FolderPath folder_for_path(std::string_view path);

// One operation as a request. `path_item_parameters` is the path item's
// "parameters" list (null when it has none); `operation` is already resolved.
// May add folder paths to `collection` and variables to `variables`.
ApiRequest openapi_operation_to_request(const nlohmann::ordered_json& root, bool swagger_mode, std::string_view path,
                                        const nlohmann::ordered_json* path_item_parameters, HttpMethod method,
                                        const nlohmann::ordered_json& operation, std::string_view request_base,
                                        const AuthConfig& default_auth, const SecuritySchemes& schemes,
                                        std::vector<EnvVar>& variables, Collection& collection);

}  // namespace sorvel
