#include "server/text_reply.hpp"

#include <array>
#include <boost/asio/buffer.hpp>
#include <charconv>
#include <string>
#include <vector>

#include "model/json_read_scan.hpp"
#include "model/json_write.hpp"
#include "model/text.hpp"
#include "server/socket_io.hpp"

namespace sorvel {

namespace asio = boost::asio;

namespace {

// Pieces are escaped into one reused buffer of about this size.
constexpr std::size_t kPiece = std::size_t{1} << 20;

// The end of the piece that starts at `from`: at most kPiece bytes, ending on
// a code point boundary so that each piece is valid UTF-8 on its own.
std::size_t piece_end(std::string_view text, std::size_t from) {
  if (text.size() - from <= kPiece) return text.size();
  std::size_t end = from + kPiece;
  while (end > from && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end > from ? end : from + kPiece;
}

// One gather write of up to five parts; false when the connection failed.
asio::awaitable<bool> send_all(RpcStream& stream, std::array<std::string_view, 5> parts) {
  std::array<asio::const_buffer, 5> buffers;
  for (std::size_t i = 0; i < parts.size(); ++i) buffers[i] = asio::buffer(parts[i].data(), parts[i].size());
  auto [error, written] = co_await write_all_soon(stream, buffers);
  (void)written;
  co_return !error;
}

// Appends `raw` escaped, `escaped` bytes as json_string_inner_size counts them.
// (The size is given back explicitly: this library's resize_and_overwrite
// hands the operation the grown capacity, not the size asked for.)
void append_escaped(std::string& out, std::string_view raw, std::size_t escaped) {
  const std::size_t start = out.size();
  out.resize_and_overwrite(start + escaped, [&](char* buf, std::size_t) {
    write_json_escaped(buf + start, raw);
    return start + escaped;
  });
}

}  // namespace

std::size_t json_string_inner_size(std::string_view text) { return text.size() + json_escape_extra(text); }

namespace {

// The head of a body of `before`, the escaped `text` and `after_size` more
// bytes, then `before` and `text`; `after`, when given, goes out with the
// last piece (a short reply in one write).
asio::awaitable<bool> write_around(RpcStream& stream, std::uint16_t status, std::string_view before,
                                   std::string_view text, std::size_t after_size, const std::string_view* after) {
  // Text that is not UTF-8 is written with U+FFFD in its place, as the writers do.
  std::string repaired;
  if (!is_valid_utf8(text.substr(json_scan::ascii_prefix_length(text.data(), text.data() + text.size())))) {
    repaired = utf8_lossy(text);
    text = repaired;
  }
  // The pieces and their escaped sizes, counted once: the length goes in the
  // head, and each piece is then escaped straight into a buffer of its size.
  struct Piece {
    std::size_t end;
    std::size_t escaped;
  };
  std::vector<Piece> pieces;
  std::size_t length = before.size() + after_size;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = piece_end(text, at);
    pieces.push_back({end, json_string_inner_size(text.substr(at, end - at))});
    length += pieces.back().escaped;
    at = end;
  }
  std::string pending = format_response_head(status, json_content_type, length);
  pending += before;
  if (pieces.size() > 1) {
    // Several writes follow each other: none should wait for the peer's
    // acknowledgement of the one before.
    boost::system::error_code ignored;
    stream.set_option(asio::ip::tcp::no_delay(true), ignored);
  }
  std::string piece;
  std::size_t at = 0;
  for (const Piece& p : pieces) {
    const std::string_view raw = text.substr(at, p.end - at);
    at = p.end;
    if (at == text.size()) {
      // The last piece goes out with what follows it.
      append_escaped(pending, raw, p.escaped);
      break;
    }
    piece.clear();
    append_escaped(piece, raw, p.escaped);
    if (!co_await send_all(stream, {pending, piece})) co_return false;
    pending.clear();
  }
  if (after) pending += *after;
  co_return co_await send_all(stream, {pending});
}

}  // namespace

asio::awaitable<void> write_reply_around_text(RpcStream& stream, std::uint16_t status, std::string_view before,
                                              std::string_view text, std::string_view after) {
  co_await write_around(stream, status, before, text, after.size(), &after);
}

asio::awaitable<bool> write_reply_up_to_end(RpcStream& stream, std::uint16_t status, std::string_view before,
                                            std::string_view text, std::size_t after_size) {
  co_return co_await write_around(stream, status, before, text, after_size, nullptr);
}

asio::awaitable<void> write_reply_end(RpcStream& stream, std::string_view after) {
  co_await send_all(stream, {after});
}

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kLastChunk = "0\r\n\r\n";

// A chunk's size line: the size in hex and a line end.
std::string chunk_size_line(std::size_t size) {
  std::array<char, 24> line{};
  char* end = std::to_chars(line.data(), line.data() + 20, size, 16).ptr;
  *end++ = '\r';
  *end++ = '\n';
  return std::string(line.data(), end);
}

}  // namespace

asio::awaitable<bool> write_chunked_up_to_end(RpcStream& stream, std::uint16_t status, std::string_view before,
                                              std::string_view text) {
  std::string head = format_chunked_response_head(status, json_content_type);
  if (text.size() > kPiece) {
    boost::system::error_code ignored;
    stream.set_option(asio::ip::tcp::no_delay(true), ignored);
  }
  // A chunk a piece: each is checked, counted and escaped just before it goes
  // out. Pieces end between characters, so a piece that is not UTF-8 gets
  // U+FFFD exactly where the whole text would.
  std::string escaped;
  std::string repaired;
  std::size_t at = 0;
  std::string_view lead = before;
  do {
    const std::size_t end = piece_end(text, at);
    std::string_view raw = text.substr(at, end - at);
    at = end;
    if (!is_valid_utf8(raw.substr(json_scan::ascii_prefix_length(raw.data(), raw.data() + raw.size())))) {
      repaired = utf8_lossy(raw);
      raw = repaired;
    }
    const std::size_t size = json_string_inner_size(raw);
    escaped.clear();
    append_escaped(escaped, raw, size);
    // An empty chunk would end the body.
    const std::string size_line = lead.size() + size > 0 ? chunk_size_line(lead.size() + size) : std::string();
    const std::string_view line_end = lead.size() + size > 0 ? kLineEnd : std::string_view();
    if (!co_await send_all(stream, {head, size_line, lead, escaped, line_end})) co_return false;
    head.clear();
    lead = {};
  } while (at < text.size());
  co_return true;
}

asio::awaitable<void> write_chunked_end(RpcStream& stream, std::string_view after) {
  const std::string size_line = after.empty() ? std::string() : chunk_size_line(after.size());
  const std::string_view line_end = after.empty() ? std::string_view() : kLineEnd;
  co_await send_all(stream, {size_line, after, line_end, kLastChunk});
}

}  // namespace sorvel
