// Stream sessions under load, driven as the stream routes drive them (start,
// poll, send, stop on a registry behind its lock, tasks on four workers).
//
//   SSE: 100,000 small AI-style events from a local server through one
//        session, polled every 95 ms as the page polls: events per second,
//        frames the poller saw, peak and final RSS.
//   WebSocket: 100,000 echo round trips of 100 bytes, one at a time, the
//        reply awaited by polling: round trips per second.
//   Churn: 100 sessions that each receive 1,000 frames of 16 KiB, started
//        and stopped one after the other: RSS before, at its peak and after.
//
// RSS is the whole process: the local servers run in it too.
//
//   bench_realtime_streams [events] [round_trips] [sessions]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "http_client/curl_proxy.hpp"
#include "http_client/engine.hpp"
#include "realtime/sse_session.hpp"
#include "realtime/ws_session.hpp"
#include "realtime/session_runtime.hpp"
#include "realtime/ws_test_server.hpp"
#include "support/local_http_server.hpp"

using namespace sorvel;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double rss_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The server's four workers and its registry.
using Backend = test::SessionRuntime;

ApiRequest request_for(HttpMethod method, std::string url) {
  ApiRequest r;
  r.method = method;
  r.url = std::move(url);
  return r;
}

void bench_sse(Backend& backend, int events) {
  test::LocalHttpServer server;
  std::string body;
  for (int i = 0; i < events; ++i) body += "data: {\"response\":\"t" + std::to_string(i % 10) + "\"}\n\n";
  server.on("/events", [&body](const test::SeenRequest&) {
    test::ScriptedReply reply;
    reply.headers = {{"Content-Type", "text/event-stream"}};
    reply.body = body;
    reply.chunked = true;
    reply.chunk_size = 16384;
    return reply;
  });
  EngineOptions options;
  options.proxies = ProxySettings{};
  Engine engine(options);

  const double rss_start = rss_mb();
  double rss_peak = rss_start;
  std::uint64_t seen = 0, last_seq = 0;
  auto t0 = Clock::now();
  auto started = start_sse_session(backend.registry(), backend.executor(), "sse", request_for(HttpMethod::Sse, server.url("/events")),
                                   engine, nullptr);
  if (!started) {
    std::printf("SSE start failed: %s\n", started.error().c_str());
    return;
  }
  double elapsed = 0;
  std::size_t merged = 0;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(95));
    auto reply = backend.poll("sse", last_seq);
    rss_peak = std::max(rss_peak, rss_mb());
    seen += reply.new_frames.size();
    if (!reply.new_frames.empty()) last_seq = reply.new_frames.back().seq;
    if (!reply.connected) {
      // The end is stamped on the close frame: the poll interval does not count.
      elapsed = static_cast<double>(reply.new_frames.empty() ? 0 : reply.new_frames.back().elapsed_ms) / 1000.0;
      merged = reply.merged_text.size();
      break;
    }
  }
  const double wall = seconds_since(t0);
  stop_stream_session(backend.registry(), "sse");
  std::printf("SSE       %d events in %.3f s: %.0f events/s  (%llu frames logged, %llu seen by the 95 ms poller, "
              "merged text %zu bytes, %.2f s until the poller saw the end)\n",
              events, elapsed, elapsed > 0 ? events / elapsed : 0.0, static_cast<unsigned long long>(last_seq),
              static_cast<unsigned long long>(seen), merged, wall);
  std::printf("SSE       RSS start %.1f MB, peak %.1f MB, final %.1f MB\n", rss_start, rss_peak, rss_mb());
}

void bench_ws_echo(Backend& backend, test::WsTestServer& server, int round_trips) {
  if (!start_ws_session(backend.registry(), backend.executor(), "echo", request_for(HttpMethod::Ws, server.url("/echo")),
                        nullptr)) {
    std::printf("WebSocket start failed\n");
    return;
  }
  std::uint64_t last_seq = 0;
  auto wait_in = [&]() -> bool {
    for (;;) {
      auto reply = backend.poll("echo", last_seq);
      for (const auto& f : reply.new_frames) {
        last_seq = f.seq;
        if (f.direction == "in") return true;
      }
      if (!reply.connected) return false;
      std::this_thread::yield();
    }
  };
  // The open frame first.
  while (backend.poll("echo", 0).new_frames.empty()) std::this_thread::yield();
  last_seq = 1;
  const std::string message(100, 'm');
  auto t0 = Clock::now();
  int done = 0;
  for (; done < round_trips; ++done) {
    if (!send_stream_message(backend.registry(), "echo", message) || !wait_in()) break;
  }
  const double elapsed = seconds_since(t0);
  stop_stream_session(backend.registry(), "echo");
  std::printf("WebSocket %d echo round trips of 100 bytes in %.3f s: %.0f round trips/s, %.1f us each\n", done,
              elapsed, done / elapsed, elapsed * 1e6 / std::max(done, 1));
}

void bench_churn(Backend& backend, test::WsTestServer& server, int sessions) {
  const double rss_before = rss_mb();
  double rss_peak = rss_before;
  auto t0 = Clock::now();
  for (int i = 0; i < sessions; ++i) {
    std::string id = "churn" + std::to_string(i);
    if (!start_ws_session(backend.registry(), backend.executor(), id,
                          request_for(HttpMethod::Ws, server.url("/burst?n=1000&size=16384")), nullptr)) {
      std::printf("WebSocket start failed\n");
      return;
    }
    // 1,001 frames: the open frame and the thousand messages.
    for (;;) {
      auto reply = backend.poll(id, 1000);
      if (!reply.new_frames.empty() || !reply.connected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    rss_peak = std::max(rss_peak, rss_mb());
    stop_stream_session(backend.registry(), id);
  }
  const double elapsed = seconds_since(t0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // stopped tasks wind down
  std::size_t kept = 0;
  backend.registry()([&](StreamSessionRegistry& r) { kept = r.sessions.size(); });
  const double rss_after = rss_mb();
  std::printf("Churn     %d sessions x 1,000 frames of 16 KiB in %.2f s; %zu sessions still readable\n", sessions,
              elapsed, kept);
  std::printf("Churn     RSS before %.1f MB, peak %.1f MB, after %.1f MB (%+.1f MB)\n", rss_before, rss_peak, rss_after,
              rss_after - rss_before);
}

}  // namespace

int main(int argc, char** argv) {
  const int events = argc > 1 ? std::atoi(argv[1]) : 100'000;
  const int round_trips = argc > 2 ? std::atoi(argv[2]) : 100'000;
  const int sessions = argc > 3 ? std::atoi(argv[3]) : 100;
  test::WsTestServer ws_server;  // outlives the sessions
  Backend backend(4);
  bench_sse(backend, events);
  bench_ws_echo(backend, ws_server, round_trips);
  bench_churn(backend, ws_server, sessions);
  return 0;
}
