// The type a file part is sent with when none is given: curl's table.
#include "http_client/file_content_type.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sorvel {
namespace {

// Matching uses the last extension only and ignores case: "PHOTO.JPG" is a JPEG and
// "backup.tar.zip" is a zip. Four kinds of name fall back to application/octet-stream: "a.png.gz",
// an unlisted extension such as ".htm", a bare "png" with no dot, and the empty name.
TEST(FileContentType, CurlsExtensionTable) {
  const std::pair<std::string, std::string> cases[] = {
      {"a.jpg", "image/jpeg"},          {"a.jpeg", "image/jpeg"},      {"PHOTO.JPG", "image/jpeg"},
      {"a.png", "image/png"},           {"a.gif", "image/gif"},        {"logo.svg", "image/svg+xml"},
      {"notes.txt", "text/plain"},      {"page.html", "text/html"},    {"data.json", "application/json"},
      {"feed.xml", "application/xml"},  {"doc.pdf", "application/pdf"}, {"all.zip", "application/zip"},
      {"backup.tar.zip", "application/zip"}, {"page.htm", "application/octet-stream"},
      {"a.bin", "application/octet-stream"}, {"README", "application/octet-stream"},
      {"png", "application/octet-stream"},   {"a.png.gz", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  // The name is streamed after the assertion, so a failure shows which entry broke.
  for (const auto& [name, type] : cases) EXPECT_EQ(content_type_for_file_name(name), type) << name;
}

}  // namespace
}  // namespace sorvel
