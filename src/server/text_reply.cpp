#include "server/text_reply.hpp"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <string>

#include "model/json_write.hpp"
#include "model/text.hpp"

namespace sorvel {

namespace asio = boost::asio;

namespace {

// Pieces are escaped into one reused buffer of about this size.
constexpr std::size_t kPiece = std::size_t{1} << 20;

struct InnerSize {
  std::size_t bytes = 0;
  bool ascii = true;
};

// One pass without branches, so that it runs on vectors: ", \ and the five
// controls with a short escape take one byte more, other controls five.
InnerSize inner_size(std::string_view text) {
  std::size_t extra = 0;
  unsigned high = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const unsigned control = c < 0x20;
    const unsigned short_escape = (c == '\b') | (c == '\t') | (c == '\n') | (c == '\f') | (c == '\r');
    extra += (c == '"') + (c == '\\') + control + 4 * (control & (short_escape ^ 1));
    high |= c;
  }
  return {text.size() + extra, (high & 0x80) == 0};
}

// The end of the piece that starts at `from`: at most kPiece bytes, ending on
// a code point boundary so that each piece is valid UTF-8 on its own.
std::size_t piece_end(std::string_view text, std::size_t from) {
  if (text.size() - from <= kPiece) return text.size();
  std::size_t end = from + kPiece;
  while (end > from && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end > from ? end : from + kPiece;
}

asio::awaitable<bool> send_all(RpcStream& stream, std::string_view a, std::string_view b = {}) {
  std::array<asio::const_buffer, 2> buffers{asio::buffer(a.data(), a.size()), asio::buffer(b.data(), b.size())};
  auto [error, written] = co_await asio::async_write(stream, buffers, asio::as_tuple(asio::use_awaitable));
  (void)written;
  co_return !error;
}

}  // namespace

std::size_t json_string_inner_size(std::string_view text) { return inner_size(text).bytes; }

asio::awaitable<void> write_reply_around_text(RpcStream& stream, std::uint16_t status, std::string_view before,
                                              std::string_view text, std::string_view after) {
  InnerSize size = inner_size(text);
  // Text that is not UTF-8 is written with U+FFFD in its place, as the writers do.
  std::string repaired;
  if (!size.ascii && !is_valid_utf8(text)) {
    repaired = utf8_lossy(text);
    text = repaired;
    size = inner_size(text);
  }
  std::string pending = format_response_head(status, json_content_type, before.size() + size.bytes + after.size());
  pending += before;
  if (text.size() > kPiece) {
    // Several writes follow each other: none should wait for the peer's
    // acknowledgement of the one before.
    boost::system::error_code ignored;
    stream.set_option(asio::ip::tcp::no_delay(true), ignored);
  }
  std::string piece;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = piece_end(text, at);
    piece.clear();
    append_json_string(piece, text.substr(at, end - at));
    const std::string_view inner = std::string_view(piece).substr(1, piece.size() - 2);
    at = end;
    if (at == text.size()) {
      // The last piece goes out with the end of the reply (a short reply in one write).
      pending += inner;
      break;
    }
    if (!co_await send_all(stream, pending, inner)) co_return;
    pending.clear();
  }
  pending += after;
  co_await send_all(stream, pending);
}

}  // namespace sorvel
