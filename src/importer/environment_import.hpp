// Environment documents to one new environment: a Postman environment (JSON
// with a "values" array), a Postman globals file (a bare array of variables)
// or .env text (KEY=VALUE lines). Other JSON is refused with the message of
// text without pairs: .env reading is for text that is not JSON. A leading
// UTF-8 byte-order mark is skipped. Plain function: the text is data only,
// nothing in it is expanded or executed.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "model/records.hpp"

namespace sorvel {

inline constexpr std::string_view kNoDotenvPairMessage = "Không tìm thấy cặp KEY=VALUE nào hợp lệ.";
inline constexpr std::string_view kDefaultDotenvName = "Imported .env";
inline constexpr std::string_view kDefaultGlobalsName = "Globals";

// `name`: what the user typed, the picked file's name, or the caller's
// default. The result has a new id, no file stem, and ends with one blank
// variable.
std::expected<Environment, std::string> import_environment_text(std::string_view text, std::string_view name);

// A value of a .env line after the "=": trimmed; one pair of matching
// enclosing quotes removed; inside double quotes the escapes the .env export
// writes (\\, \", \n and \r) are undone, so exported values read back.
std::string dotenv_value_text(std::string_view raw);

// Key names that hold credentials (secret, token, password, api_key, apikey
// in any ASCII case).
bool dotenv_key_is_secret(std::string_view key);

}  // namespace sorvel
