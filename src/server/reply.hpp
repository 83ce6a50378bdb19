// Reply framing of the loopback server: every reply is one head and one body
// on a connection that is closed afterwards. Bodies are sent with their
// length, or in chunks where the end is settled while the start goes out.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace sorvel {

// The connection a handler answers on.
using RpcStream = boost::asio::ip::tcp::socket;

inline constexpr std::string_view json_content_type = "application/json; charset=utf-8";
inline constexpr std::string_view html_content_type = "text/html; charset=utf-8";

// "OK", "No Content", "Bad Request", "Forbidden", "Not Found"; "Server Error" for any other status.
std::string_view reason_phrase(std::uint16_t status);

// The full head: status line, Content-Type, Content-Length, Cache-Control: no-store,
// Connection: close, then `extra_lines` (each already ended by "\r\n"), then the empty line.
std::string format_response_head(std::uint16_t status, std::string_view content_type, std::size_t body_length,
                                 std::string_view extra_lines = {});
// The same head for a body sent in chunks (Transfer-Encoding: chunked), whose
// length is not known when it starts.
std::string format_chunked_response_head(std::uint16_t status, std::string_view content_type);

// Writes the head, then (only when that succeeded) the body. Write failures are
// swallowed: the caller closes the connection either way.
boost::asio::awaitable<void> write_response(RpcStream& stream, std::uint16_t status, std::string_view content_type,
                                            std::string_view body, std::string_view extra_lines = {});

// `value` as compact JSON (see compact_json) with the JSON content type.
boost::asio::awaitable<void> write_json_reply(RpcStream& stream, std::uint16_t status,
                                              const nlohmann::ordered_json& value);

// {"error": message} with `status`.
boost::asio::awaitable<void> write_error_reply(RpcStream& stream, std::uint16_t status, std::string_view message);

// {"ok": false, "error": message} with `status`: the server's own refusals
// (bad head, wrong token, body too large, busy, no such route), which come
// before any route and so answer every call alike.
boost::asio::awaitable<void> write_refusal_reply(RpcStream& stream, std::uint16_t status, std::string_view message);

// 400 {"error":"Invalid JSON"}: the answer to a body whose record does not read.
boost::asio::awaitable<void> write_invalid_json_reply(RpcStream& stream);

// Compact JSON text of `value` by the model's writer: text that is not UTF-8
// gets U+FFFD, integers wider than 64 bits keep every digit.
std::string compact_json(const nlohmann::ordered_json& value);

}  // namespace sorvel
