// One HTTP exchange as the engine carries it out: what goes out
// (TransferRequest), what came back (TransferHead, TransferResult) and how it
// failed (TransferError). Plain values; the engine (engine.hpp) runs them.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http_client/streamed_body.hpp"

namespace sorvel {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::uint64_t kDefaultMaxBodyBytes = 256ull * 1024 * 1024;
inline constexpr int kMaxRedirects = 10;

// What a send that was cancelled reports (the page shows it as it is).
inline constexpr std::string_view kCancelledMessage = "Request cancelled";

// The body of an outgoing request: absent, or bytes held by an owner the
// transfer keeps alive while it runs. A big body (a 60 MB upload) is then
// handed from the request that holds it to curl without a copy, and a
// redirect's next hop shares it too.
class TransferBody {
 public:
  TransferBody() = default;
  TransferBody(std::nullopt_t) {}
  // Takes the bytes over.
  TransferBody(std::string bytes) { own(std::move(bytes)); }
  TransferBody(const char* bytes) { own(bytes); }
  TransferBody(std::optional<std::string> bytes) {
    if (bytes) own(std::move(*bytes));
  }
  // `bytes` lives as long as `owner` does.
  static TransferBody shared(std::shared_ptr<const void> owner, std::string_view bytes) {
    TransferBody body;
    body.owner_ = std::move(owner);
    body.bytes_ = bytes;
    return body;
  }

  bool has_value() const { return owner_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const std::string_view& operator*() const { return bytes_; }
  const std::string_view* operator->() const { return &bytes_; }
  void reset() { *this = TransferBody(); }

 private:
  void own(std::string bytes) {
    auto held = std::make_shared<const std::string>(std::move(bytes));
    bytes_ = *held;
    owner_ = std::move(held);
  }
  std::shared_ptr<const void> owner_;
  std::string_view bytes_;
};

struct TransferRequest {
  std::string method = "GET";  // request-line method, upper case
  std::string url;             // absolute http(s) URL
  // Header rows to send, already validated (headers.hpp); names as they go out.
  // Rows with an empty value go out as "name:" with nothing after it.
  HeaderList headers;
  // Absent: no body. Present (even empty): sent with a Content-Length.
  TransferBody body;
  // Set: the body instead of `body`, read while it is sent (attachments).
  std::shared_ptr<const StreamedBody> streamed_body;
  // Whole exchange, redirects and body included; zero means the engine default.
  std::chrono::milliseconds timeout{0};
  int max_redirects = kMaxRedirects;
  // Decoded body bytes kept at most; more fails the read.
  std::uint64_t max_body_bytes = kDefaultMaxBodyBytes;
  // Extra header names (lower case) that hold credentials and so are dropped
  // when a redirect leaves the origin, besides authorization, cookie and
  // proxy-authorization.
  std::vector<std::string> credential_headers;
};

// Figures of the network phases of one exchange, summed over its hops.
struct TransferTimings {
  using Clock = std::chrono::steady_clock;
  Clock::time_point start;  // just before the first hop was handed to curl
  Clock::time_point head;   // final response head complete
  Clock::time_point end;    // body complete
  bool new_connection = false;  // some hop opened a connection
  double dns_ms = 0;            // name lookups of new connections
  double tcp_ms = 0;            // TCP connects (proxy included)
  double tls_ms = 0;            // TLS handshakes (APPCONNECT - CONNECT)
};

struct TransferHead {
  std::uint16_t status = 0;
  HeaderList headers;      // as received: names in their case, arrival order
  std::string final_url;   // URL of the final hop
  std::string http_version;  // "HTTP/1.1"
  std::string remote_ip;   // server or proxy address
  long remote_port = 0;
  bool tls = false;        // final hop was https
  std::optional<std::size_t> cert_der_size;  // leaf certificate, https only
};

struct TransferResult {
  TransferHead head;
  std::string body;          // decoded when the content coding is known
  bool body_decoded = true;  // false: shown as received (a coding we do not know)
  TransferTimings timings;
};

struct TransferError {
  enum class Kind {
    Timeout,    // before the final head
    Connect,    // name lookup, TCP, TLS or proxy
    Protocol,   // anything else before the final head (refused header included)
    Read,       // after the final head, time-outs included
    Cancelled,
  };
  Kind kind = Kind::Protocol;
  std::string message;  // the client's description
};

}  // namespace sorvel
