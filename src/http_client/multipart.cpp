#include "http_client/multipart.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "model/text.hpp"

namespace sorvel {

std::string make_multipart_boundary() {
  std::uint64_t words[4];
  if (getrandom(words, sizeof words, 0) != static_cast<ssize_t>(sizeof words)) {
    std::random_device rd;
    for (auto& w : words) w = (static_cast<std::uint64_t>(rd()) << 32) | rd();
  }
  std::string out;
  for (int i = 0; i < 4; ++i) {
    char buf[20];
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

std::string encode_multipart(const std::vector<MultipartPart>& parts, std::string_view boundary) {
  std::size_t size = 0;
  for (const auto& p : parts) size += p.content.size() + p.name.size() + 128;
  std::string out;
  out.reserve(size + boundary.size() * (parts.size() + 1));
  for (const auto& p : parts) {
    out += "--";
    out += boundary;
    out += "\r\nContent-Disposition: form-data; name=\"" + escape_disposition_value(p.name) + "\"";
    if (p.file_name) out += "; filename=\"" + escape_disposition_value(*p.file_name) + "\"";
    if (!p.content_type.empty()) out += "\r\nContent-Type: " + p.content_type;
    out += "\r\n\r\n";
    out += p.content;
    out += "\r\n";
  }
  out += "--";
  out += boundary;
  out += "--\r\n";
  return out;
}

std::string attachment_file_name(std::string_view path) {
  // Components as a path library sees them: separators collapse and "."
  // components vanish, so "dir/." and "dir/" both name "dir".
  std::string_view last;
  std::size_t pos = 0;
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

std::expected<std::string, std::string> read_attachment_file(const std::string& path, const std::atomic<bool>* cancelled) {
  auto fail = [&](int err) {
    return std::unexpected("Cannot read attachment `" + path + "`: " + std::strerror(err) + " (os error " +
                           std::to_string(err) + ")");
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  std::string data;
  char buf[1 << 16];
  for (;;) {
    if (cancelled && cancelled->load()) {
      ::close(fd);
      return std::unexpected(std::string(kCancelledMessage));
    }
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(err);
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

}  // namespace sorvel
