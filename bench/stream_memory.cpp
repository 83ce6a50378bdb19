// Does the backend give back the memory of stream sessions once they stop?
// The backend starts in-process as the app starts it (allocator settings
// included) on a temporary data folder; 50 WebSocket sessions are started
// through "/rpc/stream/start" against a local server that floods each with
// 1,200 messages of 16 KiB, polled until all have arrived (about 16 MB of log
// per session); then all are stopped through "/rpc/stream/stop". RSS is read
// idle, at the peak, 0.2 s, 1.5 s and 3 s after the last stop, and 1.5 s
// after one small send that follows.
//
// RSS is the whole process: the local servers run in it too.
//
//   bench_stream_memory [sessions] [messages]   (default 50 and 1,200)
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "realtime/ws_test_server.hpp"
#include "routes/routes.hpp"
#include "server/memory_return.hpp"
#include "server/rpc_test_server.hpp"
#include "server/startup.hpp"
#include "support/local_http_server.hpp"

using namespace sorvel;
using Json = nlohmann::ordered_json;

namespace {

double rss_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// One POST on a fresh connection, as the page makes it; the reply's body.
std::string post(std::uint16_t port, const std::string& token, const std::string& path, const std::string& body) {
  const std::string reply = test::round_trip(
      port, "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Zembralion-Token: " +
                token + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n\r\n" + body);
  std::size_t at = reply.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : reply.substr(at + 4);
}

Json request_json(const std::string& method, const std::string& url) {
  return Json{{"id", "6f1d7a52-3c1e-4c5e-9a43-0b8e2f0f6a10"},
              {"name", "bench"},
              {"method", method},
              {"url", url},
              {"params", Json::array()},
              {"headers", Json::array()},
              {"auth", {{"type", "none"}}},
              {"body", {{"body_type", "none"}, {"raw", ""}, {"url_encoded", Json::array()}, {"multipart", Json::array()}}}};
}

}  // namespace

int main(int argc, char** argv) {
  const int sessions = argc > 1 ? std::atoi(argv[1]) : 50;
  const int messages = argc > 2 ? std::atoi(argv[2]) : 1200;

  const std::filesystem::path data = std::filesystem::temp_directory_path() /
                                     ("sorvel-bench-streams-" + std::to_string(::getpid()));
  ::setenv("SORVEL_DATA_DIR", data.c_str(), 1);
  test::WsTestServer ws;
  test::LocalHttpServer http;
  http.on("/small", [](const test::SeenRequest&) { return test::ScriptedReply::text("[1]"); });
  StartupOptions options;
  options.server.router = find_route;
  auto backend = start_backend(std::move(options));
  if (!backend) {
    std::fprintf(stderr, "%s\n", backend.error().message.c_str());
    return 1;
  }
  const std::uint16_t port = backend->port;
  const std::string token = backend->state->session_token;
  const std::string flood = ws.url("/burst?n=" + std::to_string(messages) + "&size=16384");

  post(port, token, "/rpc/send", Json{{"call_id", "warm"}, {"request", request_json("GET", http.url("/small"))}}.dump());
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const double idle = rss_mb();

  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < sessions; ++i)
    post(port, token, "/rpc/stream/start",
         Json{{"session_id", "s" + std::to_string(i)}, {"kind", "ws"}, {"request", request_json("WS", flood)}}.dump());
  double peak = rss_mb();
  // Every message in: the frame after the last one (the open frame comes first).
  for (int i = 0; i < sessions; ++i) {
    const std::string id = "s" + std::to_string(i);
    for (;;) {
      Json reply = Json::parse(post(port, token, "/rpc/stream/poll",
                                    Json{{"session_id", id}, {"after_seq", messages}}.dump()));
      peak = std::max(peak, rss_mb());
      if (!reply["new_frames"].empty() || !reply["connected"].get<bool>()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  const double filled = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  peak = std::max(peak, rss_mb());

  const std::uint64_t returns_before = memory_returns_requested();
  for (int i = 0; i < sessions; ++i)
    post(port, token, "/rpc/stream/stop", Json{{"session_id", "s" + std::to_string(i)}}.dump());
  const auto stopped = std::chrono::steady_clock::now();
  auto rss_at = [&](int ms) {
    std::this_thread::sleep_until(stopped + std::chrono::milliseconds(ms));
    return rss_mb();
  };
  const double at_200 = rss_at(200), at_1500 = rss_at(1500), at_3000 = rss_at(3000);
  const std::uint64_t returns_after = memory_returns_requested();

  post(port, token, "/rpc/send", Json{{"call_id", "after"}, {"request", request_json("GET", http.url("/small"))}}.dump());
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const double after_send = rss_mb();

  std::printf("%d WebSocket sessions x %d messages of 16 KiB, all in after %.2f s\n", sessions, messages, filled);
  std::printf("RSS idle %.1f MB, peak %.1f MB\n", idle, peak);
  std::printf("after the stops: 0.2 s %.1f MB, 1.5 s %.1f MB, 3 s %.1f MB (%llu returns asked for)\n", at_200,
              at_1500, at_3000, static_cast<unsigned long long>(returns_after - returns_before));
  std::printf("1.5 s after one small send: %.1f MB\n", after_send);

  backend = {};
  std::error_code ec;
  std::filesystem::remove_all(data, ec);
  return 0;
}
