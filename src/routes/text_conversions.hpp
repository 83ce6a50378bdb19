// Conversions of the optional texts that route bodies and picked files carry:
// blank or missing names and their defaults, file names given as the system's
// bytes, and the two chains the collection-save and OpenAPI-import routes apply.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace sorvel {

// The text when present (even empty), else "My Collection".
std::string default_collection_name(const std::optional<std::string>& name);
// The text when present, else "Imported .env".
std::string default_env_import_name(const std::optional<std::string>& name);
inline std::string env_import_name_or_default(const std::optional<std::string>& name) {
  return default_env_import_name(name);
}
// The text unchanged (not trimmed) when present and not blank, else absent.
std::optional<std::string> non_blank_text(const std::optional<std::string>& text);
// The text when present and not empty, else absent.
std::optional<std::string> non_empty_text(const std::optional<std::string>& text);
// A White_Space-trimmed copy when present, else absent.
std::optional<std::string> trimmed_text(const std::optional<std::string>& text);
// A file name given as the system's bytes: the text when valid UTF-8, else
// absent (never a lossy conversion).
std::optional<std::string> file_name_text(const std::optional<std::string>& name_bytes);
// The last component of a picked path (extension included) through
// file_name_text; absent when the path names no file (empty, "/", "..").
std::optional<std::string> path_file_name_text(const std::filesystem::path& path);

// The two chains the routes apply:
// the name of the collection that the request-save route creates:
// non_blank_text, then default_collection_name, then trimmed;
std::string new_collection_name_for_save(const std::optional<std::string>& new_collection_name);
// the address the OpenAPI import downloads from: trimmed_text, then non_empty_text.
std::optional<std::string> openapi_url_to_fetch(const std::optional<std::string>& url);

}  // namespace sorvel
