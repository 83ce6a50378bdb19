/*
 * Table tests for the request-head parser, the strict Content-Length reader and the incremental
 * finder of the head's end. Each test lists cases, runs the function on each one and compares the
 * results, tagging every failure with the case's name or text. parse_request_head is given the
 * head text only, without the blank line that ends it. The finder is fed growing prefixes of a
 * buffer through one object, as bytes would arrive from a socket.
 */
#include <gtest/gtest.h>

#include "server/http_head.hpp"

namespace sorvel {
namespace {

// Expected fields after parsing `head`: a length of 0 or an empty token covers a header that is
// absent as well as one whose value cannot be read.
struct HeadCase {
  const char* name;
  std::string head;
  std::string method;
  std::string path;
  std::uint64_t content_length;
  std::string token;
};

TEST(ParseRequestHead, Table) {
  // The "name with blanks around" case still yields length 5 even though the folding test marks
  // that same head as folded. An em space splits words like a blank, and a byte that is not valid
  // UTF-8 becomes U+FFFD (EF BF BD).
  const HeadCase cases[] = {
      {"plain", "GET / HTTP/1.1\r\nHost: x", "GET", "/", 0, ""},
      {"post with length", "POST /rpc/send HTTP/1.1\r\nContent-Length: 12", "POST", "/rpc/send", 12, ""},
      {"empty request line", "", "GET", "/", 0, ""},
      {"method only", "DELETE", "DELETE", "/", 0, ""},
      {"extra words ignored", "PUT  /a   HTTP/1.1 extra", "PUT", "/a", 0, ""},
      {"tabs and unicode blanks split", "GET\t/p\xE2\x80\x83HTTP/1.1", "GET", "/p", 0, ""},
      {"query kept raw", "GET /rpc/x?a=%20b HTTP/1.1", "GET", "/rpc/x?a=%20b", 0, ""},
      {"length not a number", "POST / HTTP/1.1\r\nContent-Length: abc", "POST", "/", 0, ""},
      {"length with plus sign", "POST / HTTP/1.1\r\nContent-Length: +5", "POST", "/", 0, ""},
      {"length negative", "POST / HTTP/1.1\r\nContent-Length: -5", "POST", "/", 0, ""},
      {"length over 64 bits", "POST / HTTP/1.1\r\nContent-Length: 18446744073709551616", "POST", "/", 0, ""},
      {"length at 64-bit max", "POST / HTTP/1.1\r\nContent-Length: 18446744073709551615", "POST", "/",
       18446744073709551615ull, ""},
      {"length padded and any case", "POST / HTTP/1.1\r\ncOnTeNt-LeNgTh:   7  ", "POST", "/", 7, ""},
      {"last length wins", "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 9", "POST", "/", 9, ""},
      {"unreadable last length resets", "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: x", "POST", "/", 0,
       ""},
      {"token trimmed", "GET / HTTP/1.1\r\nX-Zembralion-Token:  abc \r\n", "GET", "/", 0, "abc"},
      {"token name any case", "GET / HTTP/1.1\r\nx-zembralion-TOKEN: abc", "GET", "/", 0, "abc"},
      {"last token wins", "GET / HTTP/1.1\r\nX-Zembralion-Token: a\r\nX-Zembralion-Token: b", "GET", "/", 0, "b"},
      {"token value keeps case", "GET / HTTP/1.1\r\nX-Zembralion-Token: AbC", "GET", "/", 0, "AbC"},
      {"value with colons", "GET / HTTP/1.1\r\nX-Zembralion-Token: a:b:c", "GET", "/", 0, "a:b:c"},
      {"line without colon skipped", "GET / HTTP/1.1\r\nnonsense\r\nContent-Length: 2", "GET", "/", 2, ""},
      {"bare LF lines", "POST /x HTTP/1.1\nContent-Length: 4\nX-Zembralion-Token: t", "POST", "/x", 4, "t"},
      {"name with blanks around", "GET / HTTP/1.1\r\n  Content-Length  : 5", "GET", "/", 5, ""},
      {"invalid UTF-8 replaced", "GET /\xFF HTTP/1.1", "GET", "/\xEF\xBF\xBD", 0, ""},
  };
  for (const auto& c : cases) {
    RequestHead head = parse_request_head(c.head);
    EXPECT_EQ(head.method, c.method) << c.name;
    EXPECT_EQ(head.path, c.path) << c.name;
    EXPECT_EQ(head.content_length, c.content_length) << c.name;
    EXPECT_EQ(head.token, c.token) << c.name;
    // Parsing a head alone never fills the body.
    EXPECT_TRUE(head.body.empty()) << c.name;
  }
}

// A header line that starts with a space or tab is a continuation line, so the head is marked
// folded; a blank before the request line does not count.
TEST(ParseRequestHead, ContinuationLinesAreMarkedFolded) {
  const std::pair<std::string, bool> cases[] = {
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1:5\r\n evil.test", true},
      {"GET / HTTP/1.1\r\nX-A: 1\r\n\tmore", true},
      {"GET / HTTP/1.1\r\n  Content-Length  : 5", true},
      {" GET / HTTP/1.1\r\nHost: a", false},  // the request line is no header line
      {"GET / HTTP/1.1\r\nX-A:  spaced value ", false},
  };
  for (const auto& [text, folded] : cases) EXPECT_EQ(parse_request_head(text).folded, folded) << text;
}

TEST(ParseRequestHead, HostsAndOrigins) {
  RequestHead head = parse_request_head(
      "GET / HTTP/1.1\r\nHost: 127.0.0.1:5\r\nhost:  evil.test \r\nOrigin: http://a\r\nORIGIN: null");
  // Unlike the token and the length, Host and Origin keep every line, in order and trimmed,
  // whatever the case of the name.
  EXPECT_EQ(head.hosts, (std::vector<std::string>{"127.0.0.1:5", "evil.test"}));
  EXPECT_EQ(head.origins, (std::vector<std::string>{"http://a", "null"}));
}

// The version is kept for the Host rule; Content-Length lines that disagree
// are marked, a length repeated as it was is not.
TEST(ParseRequestHead, VersionAndDisagreeingLengths) {
  // Lengths are compared as trimmed text: "3" and " 3 " agree, while "03" disagrees with "3"
  // although both read as 3. A later unreadable "x" also disagrees.
  struct Case {
    std::string head, version;
    bool conflicting;
  } cases[] = {
      {"GET / HTTP/1.1", "HTTP/1.1", false},
      {"GET / HTTP/1.0", "HTTP/1.0", false},
      {"GET /", "", false},
      {"POST / HTTP/1.1\r\nContent-Length: 3", "HTTP/1.1", false},
      {"POST / HTTP/1.1\r\nContent-Length: 3\r\ncontent-length:  3 ", "HTTP/1.1", false},
      {"POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 9", "HTTP/1.1", true},
      {"POST / HTTP/1.1\r\nContent-Length: 3\r\nX: y\r\nContent-Length: 03", "HTTP/1.1", true},
      {"POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\nContent-Length: x", "HTTP/1.1", true},
  };
  for (const auto& c : cases) {
    RequestHead head = parse_request_head(c.head);
    EXPECT_EQ(head.version, c.version) << c.head;
    EXPECT_EQ(head.conflicting_lengths, c.conflicting) << c.head;
  }
}

struct ContentLengthCase {
  std::string text;
  std::optional<std::uint64_t> value;
};

// Only decimal digits are accepted, with leading zeros allowed: signs, blanks, exponents and hex
// give nullopt. The value 18446744073709551615 is 2^64-1 and still fits, while the 20-digit
// 99999999999999999999 overflows and gives nullopt.
TEST(ParseContentLength, Table) {
  const ContentLengthCase cases[] = {
      {"0", 0}, {"42", 42}, {"007", 7}, {"", std::nullopt}, {"+5", std::nullopt}, {"-1", std::nullopt},
      {"5 ", std::nullopt}, {"1e3", std::nullopt}, {"0x10", std::nullopt},
      {"18446744073709551615", 18446744073709551615ull}, {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_content_length(c.text), c.value) << c.text;
}

// Feeds the buffer in pieces of `step` bytes and returns the first offset found.
std::optional<std::size_t> find_in_steps(const std::string& all, std::size_t step) {
  // One finder serves every call, so it can resume where the previous, shorter buffer left off;
  // the whole buffer is passed each time.
  HeadEndFinder finder;
  std::string buffer;
  for (std::size_t i = 0; i < all.size(); i += step) {
    buffer += all.substr(i, step);
    // Only the first offset found counts, so a later "\r\n\r\n" inside the body is never reported.
    if (auto at = finder.find(buffer)) return at;
  }
  return std::nullopt;
}

struct FinderCase {
  std::string bytes;
  std::optional<std::size_t> at;
};

TEST(HeadEndFinder, FindsTheMarkerWhateverThePieces) {
  // The offset is where "\r\n\r\n" starts. Bare LF pairs never count, and in "x\r\r\n\r\n" the
  // extra "\r" does not hide the marker, which starts at 2.
  const FinderCase cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", 14},
      {"GET / HTTP/1.1\r\nA: b\r\n\r\nbody\r\n\r\n", 20},
      {"\r\n\r\n", 0},
      {"\r\n\r", std::nullopt},
      {"GET / HTTP/1.1\r\n\n\r\n", std::nullopt},
      {"GET / HTTP/1.1\n\n", std::nullopt},
      {"x\r\r\n\r\n", 2},
  };
  for (const auto& c : cases) {
    // Steps of 1, 2, 3 and 5 split the marker at different points across calls, while 1000
    // delivers each case in a single call.
    for (std::size_t step : {1u, 2u, 3u, 5u, 1000u}) {
      EXPECT_EQ(find_in_steps(c.bytes, step), c.at) << c.bytes << " step " << step;
    }
  }
}

}  // namespace
}  // namespace sorvel
