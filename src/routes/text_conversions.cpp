/*
 * Turns the optional texts of route bodies and picked paths into defaults, absent values or
 * trimmed copies; the two chain functions at the end compose the single steps in a fixed order.
 */
#include "routes/text_conversions.hpp"

#include "model/text.hpp"

namespace sorvel {

std::string default_collection_name(const std::optional<std::string>& name) {
  // Only an absent name gets the default; a present empty one stays empty.
  return name ? *name : std::string("My Collection");
}

std::string default_env_import_name(const std::optional<std::string>& name) {
  return name ? *name : std::string("Imported .env");
}

std::optional<std::string> non_blank_text(const std::optional<std::string>& text) {
  if (!text || is_blank(*text)) return std::nullopt;
  return text;
}

std::optional<std::string> non_empty_text(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  return text;
}

std::optional<std::string> trimmed_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // A present all-space text becomes a present empty string, not absent.
  return std::string(trim_white_space(*text));
}

std::optional<std::string> file_name_text(const std::optional<std::string>& name_bytes) {
  if (!name_bytes || !is_valid_utf8(*name_bytes)) return std::nullopt;
  return name_bytes;
}

std::optional<std::string> path_file_name_text(const std::filesystem::path& path) {
  // Trailing separators do not hide the last component: "/a/b/" names "b".
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  // The loop above keeps a lone "/", whose filename is empty, so that path ends here as absent.
  std::filesystem::path trimmed(text);
  if (!trimmed.has_filename()) return std::nullopt;
  std::string name = trimmed.filename().native();
  if (name == ".." || name == "." || name == "/") return std::nullopt;
  return file_name_text(name);
}

std::string new_collection_name_for_save(const std::optional<std::string>& new_collection_name) {
  // Example: "  " is blank, so it becomes "My Collection"; " Work " is kept, then trimmed to
  // "Work".
  return std::string(trim_white_space(default_collection_name(non_blank_text(new_collection_name))));
}

std::optional<std::string> openapi_url_to_fetch(const std::optional<std::string>& url) {
  // Trimming first matters: "  " trims to "" and is then dropped, while the reverse order would
  // keep it.
  return non_empty_text(trimmed_text(url));
}

}  // namespace sorvel
