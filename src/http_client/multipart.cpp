/*
 * Builds multipart/form-data bodies: a random boundary and the header value naming it, escaped
 * disposition values, and a StreamedBody whose text pieces and attachment files alternate, so file
 * bytes are read only while the body is sent. attachment_file_name picks the name a file part
 * carries from its path.
 */
#include "http_client/multipart.hpp"

#include <sys/random.h>

#include <cstdio>
#include <random>

#include "model/text.hpp"

namespace sorvel {

std::string make_multipart_boundary() {
  std::uint64_t words[4];
  // A short read or a failure (-1) both fall back to random_device, with two draws per word.
  if (getrandom(words, sizeof words, 0) != static_cast<ssize_t>(sizeof words)) {
    std::random_device rd;
    for (auto& w : words) w = (static_cast<std::uint64_t>(rd()) << 32) | rd();
  }
  std::string out;
  for (int i = 0; i < 4; ++i) {
    char buf[20];
    // Zero padding keeps each word at 16 digits (0x1f gives 000000000000001f), so the boundary is
    // always 67 characters.
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(words[i]));
    if (i) out += '-';
    out += buf;
  }
  return out;
}

std::string multipart_content_type(std::string_view boundary) {
  return "multipart/form-data; boundary=" + std::string(boundary);
}

std::string escape_disposition_value(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '"') out += "%22";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

StreamedBody encode_multipart(const std::vector<MultipartPart>& parts, std::string_view boundary) {
  StreamedBody body;
  std::string text;  // what goes before the next file, or to the end
  for (const auto& p : parts) {
    text += "--";
    text += boundary;
    text += "\r\nContent-Disposition: form-data; name=\"" + escape_disposition_value(p.name) + "\"";
    if (p.file_name) text += "; filename=\"" + escape_disposition_value(*p.file_name) + "\"";
    if (!p.content_type.empty()) text += "\r\nContent-Type: " + p.content_type;
    text += "\r\n\r\n";
    text += p.content;
    // A file's bytes go after the text and content gathered so far; the part's closing CRLF then
    // starts the next text piece.
    if (p.file) {
      body.append_text(text);
      body.append_file(p.file);
      text.clear();
    }
    text += "\r\n";
  }
  text += "--";
  text += boundary;
  text += "--\r\n";
  body.append_text(text);
  return body;
}

std::string attachment_file_name(std::string_view path) {
  // Components as a path library sees them: separators collapse and "."
  // components vanish, so "dir/." and "dir/" both name "dir".
  std::string_view last;
  std::size_t pos = 0;
  // Using <= lets a trailing '/' yield one empty last part, which is skipped: "a//b/./" ends with
  // last = "b", and "/" leaves last empty, giving "upload.bin".
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    std::string_view part = path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    if (!part.empty() && part != ".") last = part;
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  if (last.empty() || last == ".." || !is_valid_utf8(last)) return "upload.bin";
  return std::string(last);
}

}  // namespace sorvel
