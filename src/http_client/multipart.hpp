// multipart/form-data bodies, built by us: curl's mime API adds its own part
// headers and rewrites names, which the wire form here must not have.
// Attachments are not read into memory: the body holds the opened files and
// the engine reads them while it sends (streamed_body.hpp).
//
// Each part: "--" boundary CRLF, a Content-Disposition line
// (form-data; name="..."[; filename="..."]), a Content-Type line for a part
// that has a type, CRLF, the content, CRLF; then
// "--" boundary "--" CRLF. Names and file names escape '"', CR and LF as
// %22, %0D and %0A, so a field name cannot end the header line or quote.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_client/engine.hpp"
#include "http_client/streamed_body.hpp"

namespace sorvel {

struct MultipartPart {
  std::string name;
  std::string content{};                   // a text part's value
  std::optional<std::string> file_name{};  // present for a file part
  std::string content_type{};              // empty: no Content-Type line
  // A file part's bytes, after `content`; read only when the body is sent.
  std::shared_ptr<const AttachmentFile> file = nullptr;
};

// Four random 64-bit numbers in hexadecimal, joined by "-".
std::string make_multipart_boundary();
std::string multipart_content_type(std::string_view boundary);
StreamedBody encode_multipart(const std::vector<MultipartPart>& parts, std::string_view boundary);
std::string escape_disposition_value(std::string_view text);

// The file name a path's part carries: its last component when that is a
// plain name in valid UTF-8, else "upload.bin" (a path ending in "..", the root).
std::string attachment_file_name(std::string_view path);

// AttachmentFile::open on `blocking`. The open never waits on what it opens,
// so a cancel leaves nothing behind on the pool; it resumes the waiter at once.
template <class Token>
auto async_open_attachment(boost::asio::any_io_executor blocking, std::string path, Token&& token) {
  using Result = std::expected<std::shared_ptr<const AttachmentFile>, std::string>;
  return engine_detail::async_deliver<Result>(
      [blocking, path = std::move(path)](std::function<void(Result)> deliver) mutable {
        boost::asio::post(blocking, [path = std::move(path), deliver = std::move(deliver)] {
          deliver(AttachmentFile::open(path));
        });
      },
      [] {}, std::string(kCancelledMessage), std::forward<Token>(token));
}

}  // namespace sorvel
