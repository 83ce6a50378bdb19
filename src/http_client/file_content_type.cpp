/*
 * Picks a media type from a file name's extension by case-insensitive suffix match against a fixed
 * table, and falls back to application/octet-stream.
 */
#include "http_client/file_content_type.hpp"

#include "model/text.hpp"

namespace sorvel {

std::string_view content_type_for_file_name(std::string_view name) {
  struct Entry {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr Entry kTable[] = {
      {".gif", "image/gif"},         {".jpg", "image/jpeg"},      {".jpeg", "image/jpeg"},
      {".png", "image/png"},         {".svg", "image/svg+xml"},   {".txt", "text/plain"},
      {".html", "text/html"},        {".pdf", "application/pdf"}, {".xml", "application/xml"},
      {".json", "application/json"}, {".zip", "application/zip"},
  };
  for (const Entry& entry : kTable) {
    // The size check keeps substr in range; the first matching entry wins, so "photo.JPG" matches
    // ".jpg" and gives image/jpeg.
    if (name.size() >= entry.extension.size() &&
        ascii_iequals(name.substr(name.size() - entry.extension.size()), entry.extension)) {
      return entry.type;
    }
  }
  return "application/octet-stream";
}

}  // namespace sorvel
