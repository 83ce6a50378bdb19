// Environment export: a Postman environment document and .env text. Blank
// variables are never exported; secret values are written in clear, as the
// user asked for an export of them.
#pragma once

#include <string>

#include "model/records.hpp"

namespace sorvel {

// Pretty JSON {"id", "name", "values", "_postman_variable_scope"}, no final
// line break.
std::string export_postman_environment(const Environment& environment);

// "# Environment: <name>" then one KEY=VALUE line per variable ("# " in front
// of disabled ones); ends with a line feed.
std::string export_env_dotenv(const Environment& environment);

}  // namespace sorvel
