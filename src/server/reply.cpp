/*
 * Builds the server's HTTP/1.1 replies. format_head puts together the status line, the content
 * type, one framing line and the fixed no-store and close headers, and the two public head
 * formatters differ only in that framing line. write_response sends a length-framed head together
 * with its body. The JSON replies sit on top of it: error and refusal bodies become compact text
 * in write_json_reply, which hands them on to write_response.
 */
#include "server/reply.hpp"

#include "model/json_write.hpp"

#include <array>
#include <boost/asio/buffer.hpp>

#include "server/socket_io.hpp"

namespace sorvel {

namespace asio = boost::asio;

// Only these six statuses have their own phrase, so 503 gives "Service Unavailable" while 500 or
// 418 fall to "Server Error".
std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 503: return "Service Unavailable";
    default: return "Server Error";
  }
}

namespace {

// The head with `framing` (the line that says where the body ends) in place.
std::string format_head(std::uint16_t status, std::string_view content_type, std::string_view framing,
                        std::string_view extra_lines) {
  std::string head;
  // The 128 bytes cover the fixed text, status line and framing line of a usual head, so it is
  // built without regrowing; a longer head just grows.
  head.reserve(128 + content_type.size() + extra_lines.size());
  head += "HTTP/1.1 ";
  head += std::to_string(status);
  head += ' ';
  head += reason_phrase(status);
  head += "\r\nContent-Type: ";
  head += content_type;
  head += "\r\n";
  head += framing;
  head += "\r\nCache-Control: no-store\r\nConnection: close\r\n";
  head += extra_lines;
  // This second CRLF forms the blank line that ends the head, so body bytes may follow at once.
  head += "\r\n";
  return head;
}

}  // namespace

std::string format_response_head(std::uint16_t status, std::string_view content_type, std::size_t body_length,
                                 std::string_view extra_lines) {
  // For example, a body_length of 12 gives the framing line "Content-Length: 12".
  return format_head(status, content_type, "Content-Length: " + std::to_string(body_length), extra_lines);
}

std::string format_chunked_response_head(std::uint16_t status, std::string_view content_type) {
  // Chunked heads take no extra lines, so the page's framing headers cannot be added to them here.
  return format_head(status, content_type, "Transfer-Encoding: chunked", {});
}

asio::awaitable<void> write_response(RpcStream& stream, std::uint16_t status, std::string_view content_type,
                                     std::string_view body, std::string_view extra_lines) {
  std::string head = format_response_head(status, content_type, body.size(), extra_lines);
  // Head and body go out in one gathered write: the body follows the head only
  // when the head went out whole, and no small trailing segment waits on an ACK.
  std::array<asio::const_buffer, 2> buffers{asio::buffer(head), asio::buffer(body.data(), body.size())};
  co_await write_all_soon(stream, buffers);
}

std::string compact_json(const nlohmann::ordered_json& value) { return json_to_compact_text(value); }

asio::awaitable<void> write_json_reply(RpcStream& stream, std::uint16_t status, const nlohmann::ordered_json& value) {
  co_await write_response(stream, status, json_content_type, compact_json(value));
}

asio::awaitable<void> write_error_reply(RpcStream& stream, std::uint16_t status, std::string_view message) {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["error"] = std::string(message);
  co_await write_json_reply(stream, status, value);
}

asio::awaitable<void> write_refusal_reply(RpcStream& stream, std::uint16_t status, std::string_view message) {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  // ordered_json keeps insertion order, so the text reads {"ok":false,"error":"..."} with "ok"
  // first.
  value["ok"] = false;
  value["error"] = std::string(message);
  co_await write_json_reply(stream, status, value);
}

asio::awaitable<void> write_invalid_json_reply(RpcStream& stream) {
  co_await write_error_reply(stream, 400, "Invalid JSON");
}

}  // namespace sorvel
