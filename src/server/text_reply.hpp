// A JSON reply that carries one long text as a string value: the text is
// escaped a piece at a time straight onto the connection. A 20 MB response
// body is then never held a second time as one escaped copy, and the page
// receives the first bytes while the rest is still being escaped.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/reply.hpp"

namespace sorvel {

// The number of bytes append_json_string writes for `text`, quotes left out,
// when `text` is valid UTF-8.
std::size_t json_string_inner_size(std::string_view text);

// Replies `status` with the JSON content type and the body `before`, then
// `text` written as append_json_string writes it but without the quotes (so
// `before` ends with the opening quote and `after` starts with the closing
// one), then `after`. The bytes are exactly those of the whole text written at
// once; Content-Length is known before the first byte goes out. Write failures
// are swallowed like write_response's.
boost::asio::awaitable<void> write_reply_around_text(RpcStream& stream, std::uint16_t status, std::string_view before,
                                                     std::string_view text, std::string_view after);

// The same in two steps, for a reply whose end is settled while its text is
// written: the head (counting `after_size` bytes after the text), `before`
// and `text`, then write_reply_end with exactly `after_size` bytes. False
// when the connection failed.
boost::asio::awaitable<bool> write_reply_up_to_end(RpcStream& stream, std::uint16_t status, std::string_view before,
                                                   std::string_view text, std::size_t after_size);
boost::asio::awaitable<void> write_reply_end(RpcStream& stream, std::string_view after);

// The same reply in chunks (Transfer-Encoding: chunked), for a reply whose end
// is not known when it starts: the head, `before` and `text` go out with
// nothing counted first, a piece of the text at a time; write_chunked_end
// then sends `after` and the last chunk. False when the connection failed.
boost::asio::awaitable<bool> write_chunked_up_to_end(RpcStream& stream, std::uint16_t status, std::string_view before,
                                                     std::string_view text);
boost::asio::awaitable<void> write_chunked_end(RpcStream& stream, std::string_view after);

}  // namespace sorvel
