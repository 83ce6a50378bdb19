// The environment importer: any document is refused with a message or
// imported, and an imported environment exported imports again. Bytes that
// are not UTF-8 come back as U+FFFD after the first export, so from the second
// on Postman JSON keeps the enabled variables, and so does a .env file.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "exporter/environment_export.hpp"
#include "fuzz_check.hpp"
#include "importer/environment_import.hpp"

namespace {

using namespace sorvel;

std::vector<std::pair<std::string, std::string>> enabled_pairs(const Environment& env) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& v : env.variables) {
    if (v.enabled && !v.key.empty()) pairs.emplace_back(v.key, v.value);
  }
  return pairs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto imported = import_environment_text(fuzz::as_text(data, size), "fuzz");
  if (!imported) {
    FUZZ_REQUIRE(!imported.error().empty());
    return 0;
  }
  auto env = import_environment_text(export_postman_environment(*imported), "fuzz");
  FUZZ_REQUIRE(env.has_value());
  auto postman = import_environment_text(export_postman_environment(*env), "fuzz");
  FUZZ_REQUIRE(postman.has_value());
  FUZZ_REQUIRE(postman->name == env->name);
  FUZZ_REQUIRE(enabled_pairs(*postman) == enabled_pairs(*env));
  // A .env line carries only keys that cannot read as a comment or an assignment.
  bool plain_keys = std::ranges::all_of(env->variables, [](const EnvVar& v) {
    return std::ranges::all_of(v.key, [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '.'; });
  });
  if (plain_keys && !enabled_pairs(*env).empty()) {
    auto dotenv = import_environment_text(export_env_dotenv(*env), "fuzz");
    FUZZ_REQUIRE(dotenv.has_value());
    FUZZ_REQUIRE(enabled_pairs(*dotenv) == enabled_pairs(*env));
  }
  return 0;
}
