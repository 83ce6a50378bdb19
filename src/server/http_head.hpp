// What the loopback server keeps of one incoming request, and the pure steps
// that get it out of the received bytes: finding the end of the head and
// parsing the head lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel {

// Name of the header that carries the per-run session token.
inline constexpr std::string_view session_token_header = "X-Zembralion-Token";

struct RequestHead {
  std::string method = "GET";       // first word of the request line
  std::string path = "/";           // raw request target, query included, not decoded
  std::string version;              // third word of the request line ("HTTP/1.1"), "" when missing
  std::uint64_t content_length = 0; // last Content-Length; 0 when absent or unreadable
  bool conflicting_lengths = false; // Content-Length lines that disagree
  std::string token;                // trimmed value of the last token header
  std::vector<std::string> hosts;   // every Host value, trimmed
  std::vector<std::string> origins; // every Origin value, trimmed
  bool folded = false;              // a header line continued on the next (obsolete folding)
  std::string body;                 // at most content_length bytes after the head
};

// Incremental search for the "\r\n\r\n" that ends a head. Each call looks only
// at bytes not examined before (plus the three that may start a split marker),
// so a head that trickles in byte by byte costs linear time.
class HeadEndFinder {
 public:
  // Offset of the first "\r\n\r\n" in `buffer`, or nullopt. `buffer` must be the
  // same growing buffer on every call.
  std::optional<std::size_t> find(std::string_view buffer);

 private:
  std::size_t searched_ = 0;
};

// Parses the head text (the bytes before "\r\n\r\n"). Never fails: invalid UTF-8
// becomes U+FFFD, missing words and unreadable values take their defaults.
RequestHead parse_request_head(std::string_view head_bytes);

// Whether a reply to this request may be sent in chunks: HTTP/1.1 requests
// only, since an HTTP/1.0 client cannot read chunked framing.
bool accepts_chunked_reply(const RequestHead& head);

// A Content-Length value: ASCII digits only, fitting in 64 bits; nullopt otherwise.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace sorvel
