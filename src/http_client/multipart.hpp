// multipart/form-data bodies, built by us: curl's mime API adds its own part
// headers and rewrites names, which the wire form here must not have.
//
// Each part: "--" boundary CRLF, a Content-Disposition line
// (form-data; name="..."[; filename="..."]), a Content-Type line for a part
// that has a type, CRLF, the content, CRLF; then
// "--" boundary "--" CRLF. Names and file names escape '"', CR and LF as
// %22, %0D and %0A, so a field name cannot end the header line or quote.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_client/engine.hpp"

namespace sorvel {

struct MultipartPart {
  std::string name;
  std::string content;
  std::optional<std::string> file_name;  // present for a file part
  std::string content_type{};            // empty: no Content-Type line
};

// Four random 64-bit numbers in hexadecimal, joined by "-".
std::string make_multipart_boundary();
std::string multipart_content_type(std::string_view boundary);
std::string encode_multipart(const std::vector<MultipartPart>& parts, std::string_view boundary);
std::string escape_disposition_value(std::string_view text);

// The file name a path's part carries: its last component when that is a
// plain name in valid UTF-8, else "upload.bin" (a path ending in "..", the root).
std::string attachment_file_name(std::string_view path);

// Reads a whole file; the error is "Cannot read attachment `PATH`: REASON".
// Blocking: run it on the pool for blocking work.
std::expected<std::string, std::string> read_attachment_file(const std::string& path,
                                                             const std::atomic<bool>* cancelled = nullptr);

// read_attachment_file on `blocking`; a cancel resumes the waiter at once
// (the read stops at its next block).
template <class Token>
auto async_read_attachment(boost::asio::any_io_executor blocking, std::string path, Token&& token) {
  using Result = std::expected<std::string, std::string>;
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  return engine_detail::async_deliver<Result>(
      [blocking, cancelled, path = std::move(path)](std::function<void(Result)> deliver) mutable {
        boost::asio::post(blocking, [cancelled, path = std::move(path), deliver = std::move(deliver)] {
          deliver(read_attachment_file(path, cancelled.get()));
        });
      },
      [cancelled] { cancelled->store(true); }, std::string(kCancelledMessage),
      std::forward<Token>(token));
}

}  // namespace sorvel
