// Replies written around a long text: the bytes on the wire are those of the
// whole reply written at once, whatever the text holds and wherever its
// pieces are cut.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/as_tuple.hpp>

#include "model/json_write.hpp"
#include "server/reply.hpp"
#include "server/rpc_test_server.hpp"
#include "server/text_reply.hpp"

namespace sorvel {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// How the reply is written: with its length at once, with its length and its
// end settled after the text, or in chunks.
enum class Steps { one, two, chunked };

// The reply `write_reply_around_text` (or its two-step and chunked forms)
// puts on a loopback connection, read to its end.
std::string wire_bytes(std::string_view before, std::string_view text, std::string_view after,
                       Steps steps = Steps::one) {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  std::string received;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
        if (steps == Steps::one) {
          co_await write_reply_around_text(socket, 200, before, text, after);
        } else if (steps == Steps::two) {
          if (co_await write_reply_up_to_end(socket, 200, before, text, after.size()))
            co_await write_reply_end(socket, after);
        } else if (co_await write_chunked_up_to_end(socket, 200, before, text)) {
          co_await write_chunked_end(socket, after);
        }
        socket.close();
      },
      asio::detached);
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        tcp::socket socket(io);
        co_await socket.async_connect(acceptor.local_endpoint(), asio::use_awaitable);
        auto buffer = asio::dynamic_buffer(received);
        co_await asio::async_read(socket, buffer, asio::as_tuple(asio::use_awaitable));
      },
      asio::detached);
  io.run();
  return received;
}

// The same reply built in one piece by the JSON writer.
std::string whole_reply(std::string_view before, std::string_view text, std::string_view after) {
  std::string quoted;
  append_json_string(quoted, text);
  std::string body = std::string(before) + quoted.substr(1, quoted.size() - 2) + std::string(after);
  return format_response_head(200, json_content_type, body.size()) + body;
}

std::string every_byte_below(int end) {
  std::string out;
  for (int c = 0; c < end; ++c) out += static_cast<char>(c);
  return out;
}

// A long text whose multi-byte characters and escapes fall on every offset,
// so the pieces are cut inside them and next to them.
std::string long_mixed_text(std::size_t size) {
  const std::string unit = "ab\"c\\d\n\x01\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 {\"k\": [1, 2.5, true]}\t";
  std::string out;
  while (out.size() < size) out += unit;
  return out;
}

struct TextCase {
  const char* name;
  std::string text;
};

TEST(WriteReplyAroundText, SameBytesAsTheWholeReply) {
  const TextCase cases[] = {
      {"empty", ""},
      {"plain", "hello world"},
      {"quotes and backslashes", R"(a "b" \c\ "")"},
      {"every control and ASCII byte", every_byte_below(128)},
      {"UTF-8", "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"invalid UTF-8 becomes U+FFFD", "a\xFF" "b\xC3"},
      {"one byte over a piece", std::string((1 << 20) + 1, 'x')},
      {"three pieces of mixed text", long_mixed_text((3 << 20) + 17)},
      {"long text with invalid bytes", long_mixed_text(2 << 20) + "\xFE\xFF"},
      {"invalid bytes in a middle piece", long_mixed_text(3 << 19) + "\xC3(\xE2\x82" + long_mixed_text(3 << 19)},
      {"a piece of continuation bytes only", "a" + std::string((1 << 20) + 5, '\x80') + "b"},
  };
  const std::string before = R"({"ok":true,"response":{"body_raw":")";
  const std::string after = R"(","is_json":false},"history":[]})";
  for (const auto& c : cases) {
    const std::string want = whole_reply(before, c.text, after);
    for (Steps steps : {Steps::one, Steps::two}) {
      const std::string got = wire_bytes(before, c.text, after, steps);
      EXPECT_EQ(got.size(), want.size()) << c.name;
      EXPECT_TRUE(got == want) << c.name << (steps == Steps::two ? ", in two steps" : "");
    }
    // In chunks: the same body, framed by its chunks instead of its length.
    const std::string got = wire_bytes(before, c.text, after, Steps::chunked);
    const std::size_t head_end = got.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos) << c.name;
    const std::string head = got.substr(0, head_end + 2);
    EXPECT_NE(head.find("\r\nTransfer-Encoding: chunked\r\n"), std::string::npos) << c.name;
    EXPECT_EQ(head.find("Content-Length"), std::string::npos) << c.name;
    const std::string body = test::dechunked(std::string_view(got).substr(head_end + 4));
    EXPECT_TRUE(body == want.substr(want.find("\r\n\r\n") + 4)) << c.name << ", in chunks";
  }
}

TEST(JsonStringInnerSize, MatchesTheWriter) {
  const TextCase cases[] = {
      {"empty", ""},
      {"plain", "abc"},
      {"escapes", "\"\\\b\f\n\r\t"},
      {"other controls", every_byte_below(32)},
      {"DEL and non-ASCII stay", "\x7F\xC3\xA9"},
      {"mixed", long_mixed_text(100'000)},
  };
  for (const auto& c : cases) {
    std::string quoted;
    append_json_string(quoted, c.text);
    EXPECT_EQ(json_string_inner_size(c.text), quoted.size() - 2) << c.name;
  }
}

}  // namespace
}  // namespace sorvel
