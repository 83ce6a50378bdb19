// The timing breakdown of a response, from the figures curl measured for the
// transfer itself (no shared timing stores: concurrent requests can never be
// credited with each other's lookups or connections).
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "http_client/transfer.hpp"
#include "model/json_write.hpp"

namespace sorvel {

struct ResponseTiming {
  double dns_ms = 0;       // name lookup of a new connection
  double tcp_ms = 0;       // TCP connect of a new connection (to the proxy when there is one)
  double tls_ms = 0;       // TLS handshake (0 for plain http)
  double ttfb_ms = 0;      // wait for the head once the connection was ready
  double download_ms = 0;  // head to end of body
  double total_ms = 0;     // start of sending to end of body
  bool connection_reused = false;
  std::string http_version;  // "HTTP/1.1"
  std::string remote_addr;   // "1.2.3.4:443", "[::1]:8080", or ""
  bool tls_secured = false;  // the final hop was https
  std::string tls_cert_subject;  // "X.509 DER (N bytes)" or ""
  friend bool operator==(const ResponseTiming&, const ResponseTiming&) = default;
};

// x rounded to two decimals, an exact half away from zero.
double round_ms(double x);

// Milliseconds from a to b, 0 when b is before a.
double elapsed_ms(TransferTimings::Clock::time_point a, TransferTimings::Clock::time_point b);

ResponseTiming derive_response_timing(const TransferTimings& timings, const TransferHead& head);

// The 11 keys in their order; durations as floating-point numbers.
nlohmann::ordered_json timing_to_json(const ResponseTiming& timing);
// The same object written straight into a text writer.
void write_timing(const ResponseTiming& timing, JsonWriter& w);

}  // namespace sorvel
