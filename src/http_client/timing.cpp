/*
 * Turns the figures measured for one transfer into the rounded breakdown a response shows, and
 * writes that breakdown as JSON in two ways. derive_response_timing measures the spans between the
 * start, head and end time points with elapsed_ms, credits lookup, connect and handshake only when
 * a hop opened a connection, and rounds every figure with round_ms. timing_to_json builds a value
 * object while write_timing streams the same eleven keys in the same order into a writer, so a key
 * added to one must be added to the other.
 */
#include "http_client/timing.hpp"

#include <algorithm>
#include <cmath>

namespace sorvel {

// Scales to hundredths before rounding: 3.14159 becomes 314.159, rounds to 314 and gives back
// 3.14.
double round_ms(double x) { return std::round(x * 100.0) / 100.0; }

double elapsed_ms(TransferTimings::Clock::time_point a, TransferTimings::Clock::time_point b) {
  // Keeps the result from going negative when the later point is earlier than the first.
  if (b < a) return 0.0;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count();
  // Whole seconds and the nanosecond remainder are converted separately: 1'500'000'000 ns gives 1
  // + 0.5 seconds, times 1000 is 1500 ms.
  double whole = static_cast<double>(ns / 1'000'000'000);
  double frac = static_cast<double>(ns % 1'000'000'000) / 1e9;
  return (whole + frac) * 1000.0;
}

ResponseTiming derive_response_timing(const TransferTimings& t, const TransferHead& head) {
  ResponseTiming out;
  double total = elapsed_ms(t.start, t.end);
  double download = elapsed_ms(t.head, t.end);
  double wait = elapsed_ms(t.start, t.head);
  if (t.new_connection) {
    out.dns_ms = t.dns_ms;
    out.tcp_ms = t.tcp_ms;
    out.tls_ms = t.tls_ms;
    // The wait from start to head includes the phases of any new connection, so they are taken
    // off: a wait of 120 with 10, 20 and 30 leaves 60. The figures are summed over hops, so the
    // result is floored at 0.
    out.ttfb_ms = std::max(wait - (t.dns_ms + t.tcp_ms + t.tls_ms), 0.0);
  } else {
    // On a reused connection the three phase figures stay 0 and the whole wait counts as time to
    // first byte.
    out.ttfb_ms = wait;
  }
  out.dns_ms = round_ms(out.dns_ms);
  out.tcp_ms = round_ms(out.tcp_ms);
  out.tls_ms = round_ms(out.tls_ms);
  out.ttfb_ms = round_ms(out.ttfb_ms);
  out.download_ms = round_ms(download);
  out.total_ms = round_ms(total);
  out.connection_reused = !t.new_connection;
  out.http_version = head.http_version;
  if (!head.remote_ip.empty()) {
    bool v6 = head.remote_ip.find(':') != std::string::npos;
    // An address with a colon is IPv6 and is bracketed so the port stays readable: "::1" and 8080
    // give "[::1]:8080".
    out.remote_addr = (v6 ? "[" + head.remote_ip + "]" : head.remote_ip) + ":" + std::to_string(head.remote_port);
  }
  out.tls_secured = head.tls;
  if (head.cert_der_size) out.tls_cert_subject = "X.509 DER (" + std::to_string(*head.cert_der_size) + " bytes)";
  return out;
}

nlohmann::ordered_json timing_to_json(const ResponseTiming& t) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["dns_ms"] = t.dns_ms;
  j["tcp_ms"] = t.tcp_ms;
  j["tls_ms"] = t.tls_ms;
  j["ttfb_ms"] = t.ttfb_ms;
  j["download_ms"] = t.download_ms;
  j["total_ms"] = t.total_ms;
  j["connection_reused"] = t.connection_reused;
  j["http_version"] = t.http_version;
  j["remote_addr"] = t.remote_addr;
  j["tls_secured"] = t.tls_secured;
  j["tls_cert_subject"] = t.tls_cert_subject;
  return j;
}

void write_timing(const ResponseTiming& t, JsonWriter& w) {
  w.begin_object();
  w.key("dns_ms");
  w.value_double(t.dns_ms);
  w.key("tcp_ms");
  w.value_double(t.tcp_ms);
  w.key("tls_ms");
  w.value_double(t.tls_ms);
  w.key("ttfb_ms");
  w.value_double(t.ttfb_ms);
  w.key("download_ms");
  w.value_double(t.download_ms);
  w.key("total_ms");
  w.value_double(t.total_ms);
  w.key("connection_reused");
  w.value_bool(t.connection_reused);
  w.key("http_version");
  w.value_string(t.http_version);
  w.key("remote_addr");
  w.value_string(t.remote_addr);
  w.key("tls_secured");
  w.value_bool(t.tls_secured);
  w.key("tls_cert_subject");
  w.value_string(t.tls_cert_subject);
  w.end_object();
}

}  // namespace sorvel
