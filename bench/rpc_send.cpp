// "/rpc/send" round trips against the curl command-line tool.
//
// The backend runs in-process on a temporary data folder with a history
// already holding 100 entries, so every send also rewrites a full
// history.json. Each round trip opens a fresh loopback connection to the RPC
// server (whose owner the server looks up before it reads a byte), posts one
// send of a 1 KB GET to a local keep-alive server, and reads the whole reply
// (response record, history, environments).
// curl fetches the same URL directly: once as one process per request (what
// a user's script would pay), once as one process for all requests.
// With --json-kb N the upstream body is instead an N KB JSON array of
// records, which the send also pretty-prints and returns twice (raw, pretty).
//
// With --folder-in DIR the data folder is made under DIR instead of the
// temporary folder: on a tmpfs (/dev/shm) the history write's fsync costs
// nothing, which shows the server's own share apart from the disk's.
//
// The allocator is set up as start-up sets it (memory_return.hpp), unless
// --glibc-malloc leaves glibc's own behaviour (as GLIBC_TUNABLES would): the
// two runs show what the settings and giving memory back cost per send.
//
//   bench_rpc_send [count] [--rpc-only] [--json-kb N] [--folder-in DIR] [--glibc-malloc]
//     (default 500; --rpc-only skips the curl comparisons, for profiling)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "http_client/engine.hpp"
#include "env/resolve_request.hpp"
#include "http_client/execute.hpp"
#include "model/history_texts.hpp"
#include "model/json_write.hpp"
#include "model/uuid.hpp"
#include "platform/clipboard.hpp"
#include "platform/dialogs.hpp"
#include "routes/routes.hpp"
#include "server/app_state.hpp"
#include "server/memory_return.hpp"
#include "server/peer_owner.hpp"
#include "server/server.hpp"
#include "storage/data_paths.hpp"
#include "storage/file_store.hpp"
#include "support/local_http_server.hpp"

extern char** environ;

using namespace sorvel;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// One request on a fresh connection; the whole reply goes into `out`, whose
// room is kept from one call to the next: the client's own growing buffer
// is not what is measured.
void rpc_round_trip(std::uint16_t port, const std::string& request, std::string& out) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  out.clear();
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::string_view rest = request;
    while (!rest.empty()) {
      ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    char buf[65536];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
}

int run_process(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Stats {
  double total_ms = 0;
  double median_ms = 0;
  double p90_ms = 0;
};

Stats stats_of(std::vector<double> samples, double total_ms) {
  std::sort(samples.begin(), samples.end());
  return {total_ms, samples[samples.size() / 2], samples[samples.size() * 9 / 10]};
}

// `count` lookups of who owns the peer of one loopback connection, as the
// server makes one for each connection it accepts.
double peer_lookups_ms(int count, int& failures) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener, 1);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size);
  int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  int accepted = ::accept(listener, nullptr, nullptr);
  PeerOwners owners(1);
  auto t0 = Clock::now();
  for (int i = 0; i < count; ++i)
    if (owners.owner_of_peer(accepted) != ::geteuid()) ++failures;
  double ms = ms_since(t0);
  ::close(accepted);
  ::close(client);
  ::close(listener);
  return ms;
}

// A JSON array of small records, about `target` bytes.
std::string json_records(std::size_t target) {
  std::string out = "[";
  for (int i = 0; out.size() + 80 < target; ++i) {
    if (i) out += ",";
    out += "{\"id\":" + std::to_string(i) + ",\"name\":\"item " + std::to_string(i) +
           "\",\"tags\":[\"a\",\"b\"],\"price\":" + std::to_string(i % 100) + ".5,\"ok\":true}";
  }
  return out + "]";
}

}  // namespace

int main(int argc, char** argv) {
  int count = 500;
  bool rpc_only = false;
  bool glibc_malloc = false;
  std::size_t json_kb = 0;
  std::filesystem::path folder_in = std::filesystem::temp_directory_path();
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--rpc-only")
      rpc_only = true;
    else if (std::string_view(argv[i]) == "--json-kb" && i + 1 < argc)
      json_kb = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
    else if (std::string_view(argv[i]) == "--folder-in" && i + 1 < argc)
      folder_in = argv[++i];
    else if (std::string_view(argv[i]) == "--glibc-malloc")
      glibc_malloc = true;
    else
      count = std::max(10, std::atoi(argv[i]));
  }

  // Made before any thread: the backend then leaves glibc's allocator alone.
  if (glibc_malloc) ::setenv("GLIBC_TUNABLES", "glibc.malloc.perturb=0", 1);
  tune_allocator_for_sends();

  test::LocalHttpServer upstream;
  const std::string kb = json_kb ? json_records(json_kb * 1024) : std::string(1024, 'k');
  upstream.on("/kb", [&](const test::SeenRequest&) {
    return json_kb ? test::ScriptedReply::json(kb) : test::ScriptedReply::text(kb);
  });
  const std::string what = (json_kb ? "a " + std::to_string(json_kb) + " KB JSON GET" : std::string("a 1 KB GET")) +
                           (glibc_malloc ? ", glibc's own malloc settings" : ", start-up's malloc settings");
  const std::string url = upstream.url("/kb");

  // The backend, as start-up builds it, on a folder of its own.
  std::string pattern = (folder_in / "sorvel-bench-send-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const std::filesystem::path folder = pattern;
  DataPaths paths = data_paths_for(folder);
  create_data_folders(paths);
  const std::string token = to_string(new_uuid_v4());

  int failures = 0;
  Stats rpc;
  double engine_ms = 0;   // the same GET through the engine alone
  double history_ms = 0;  // one history.json write of 100 entries
  double peer_ms = 0;     // one lookup of the peer's owner
  {
    boost::asio::io_context io;
    auto work = boost::asio::make_work_guard(io);
    boost::asio::thread_pool blocking(2);
    EngineOptions options;
    options.proxies = ProxySettings{};
    auto engine = std::make_unique<Engine>(options);
    auto state = std::make_shared<AppState>(
        paths, token, "<p></p>", AppData{},
        PlatformServices{std::make_shared<ScriptedFileDialogs>(), std::make_shared<MemoryClipboard>()},
        blocking.get_executor(), engine.get());
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) workers.emplace_back([&] { io.run(); });
    auto port = boost::asio::co_spawn(io, start_rpc_server(state, ServerOptions{.router = find_route}), boost::asio::use_future).get();
    if (!port) {
      std::fprintf(stderr, "%s\n", port.error().message.c_str());
      return 1;
    }

    ApiRequest request = new_api_request();
    request.name = "Bench";
    request.url = url;
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["call_id"] = "bench";
    body["request"] = api_request_to_json_value(request);
    const std::string text = json_to_compact_text(body);
    const std::string wire = "POST /rpc/send HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(*port) +
                             "\r\nX-Zembralion-Token: " + token +
                             "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) +
                             "\r\n\r\n" + text;

    std::string reply;
    auto send_once = [&] {
      rpc_round_trip(*port, wire, reply);
      if (reply.find("\"ok\":true") == std::string::npos) ++failures;
      return reply.size();
    };
    // Fill the history to its limit, so every measured send rewrites 100 entries.
    for (int i = 0; i < 100; ++i) send_once();
    std::size_t reply_bytes = 0;
    std::vector<double> samples;
    auto t0 = Clock::now();
    for (int i = 0; i < count; ++i) {
      auto s = Clock::now();
      reply_bytes = send_once();
      samples.push_back(ms_since(s));
    }
    rpc = stats_of(samples, ms_since(t0));
    // The parts on their own: the exchange, and the history write.
    auto engine_loop = [&]() -> boost::asio::awaitable<void> {
      for (int i = 0; i < count; ++i) {
        const ResolvedRequest resolved = resolve_request(request, nullptr);
        auto r = co_await execute_request(*engine, resolved, blocking.get_executor());
        if (!r) ++failures;
      }
    };
    auto t_engine = Clock::now();
    boost::asio::co_spawn(io, engine_loop(), boost::asio::use_future).get();
    engine_ms = ms_since(t_engine);
    // As a send writes it: the texts of the entries, made once, joined.
    HistoryTexts texts;
    texts.sync(state->with_data([](AppData& d) { return d.history; }));
    auto t_history = Clock::now();
    for (int i = 0; i < count; ++i)
      if (!save_history_texts(paths.history_file, texts)) ++failures;
    history_ms = ms_since(t_history);
    peer_ms = peer_lookups_ms(count, failures);

    std::error_code ec;
    std::printf("reply size %zu bytes, history.json %ju bytes\n", reply_bytes,
                static_cast<std::uintmax_t>(std::filesystem::file_size(paths.history_file, ec)));

    io.stop();
    for (auto& w : workers) w.join();
    blocking.join();
    engine.reset();
  }
  std::filesystem::remove_all(folder);
  if (failures) std::fprintf(stderr, "rpc: %d failed sends\n", failures);
  if (rpc_only) {
    std::printf("%d round trips of %s\n", count, what.c_str());
    std::printf("%-34s %10s %10s %10s %10s\n", "", "total ms", "per req ms", "median ms", "p90 ms");
    std::printf("%-34s %10.1f %10.3f %10.3f %10.3f\n", "/rpc/send, a fresh connection each", rpc.total_ms,
                rpc.total_ms / count, rpc.median_ms, rpc.p90_ms);
    std::printf("%-34s %10.1f %10.3f %10s %10s\n", "  of which: engine GET alone", engine_ms, engine_ms / count, "-",
                "-");
    std::printf("%-34s %10.1f %10.3f %10s %10s\n", "  of which: history.json write", history_ms, history_ms / count,
                "-", "-");
    std::printf("%-34s %10.1f %10.3f %10s %10s\n", "  of which: peer owner lookup", peer_ms, peer_ms / count, "-",
                "-");
    return failures ? 1 : 0;
  }

  // curl, one process per request.
  const std::vector<std::string> curl_one{"curl", "-s", "-f", "--noproxy", "*", "-o", "/dev/null", url};
  std::vector<double> samples;
  int curl_failures = 0;
  auto t0 = Clock::now();
  for (int i = 0; i < count; ++i) {
    auto s = Clock::now();
    if (run_process(curl_one) != 0) ++curl_failures;
    samples.push_back(ms_since(s));
  }
  Stats curl = stats_of(samples, ms_since(t0));

  // curl, one process for all requests (one kept-alive connection).
  std::string config =
      (std::filesystem::temp_directory_path() / ("sorvel-bench-send-" + std::to_string(::getpid()) + ".cfg")).string();
  {
    std::ofstream f(config);
    for (int i = 0; i < count; ++i) f << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
  }
  auto t1 = Clock::now();
  if (run_process({"curl", "-s", "-f", "--noproxy", "*", "--config", config}) != 0) ++curl_failures;
  double curl_batch_ms = ms_since(t1);
  std::remove(config.c_str());
  if (curl_failures) std::fprintf(stderr, "curl: %d failures\n", curl_failures);

  std::printf("%d round trips of %s\n", count, what.c_str());
  std::printf("%-34s %10s %10s %10s %10s\n", "", "total ms", "per req ms", "median ms", "p90 ms");
  std::printf("%-34s %10.1f %10.3f %10.3f %10.3f\n", "/rpc/send, a fresh connection each", rpc.total_ms,
              rpc.total_ms / count, rpc.median_ms, rpc.p90_ms);
  std::printf("%-34s %10.1f %10.3f %10.3f %10.3f\n", "curl, one process per request", curl.total_ms,
              curl.total_ms / count, curl.median_ms, curl.p90_ms);
  std::printf("%-34s %10.1f %10.3f %10s %10s\n", "curl, one process for all", curl_batch_ms, curl_batch_ms / count,
              "-", "-");
  std::printf("%-34s %10.1f %10.3f %10s %10s\n", "  of which: engine GET alone", engine_ms, engine_ms / count, "-",
              "-");
  std::printf("%-34s %10.1f %10.3f %10s %10s\n", "  of which: history.json write", history_ms, history_ms / count, "-",
              "-");
  std::printf("%-34s %10.1f %10.3f %10s %10s\n", "  of which: peer owner lookup", peer_ms, peer_ms / count, "-", "-");
  std::printf("ratio /rpc/send : curl per process   %.2f\n", rpc.total_ms / curl.total_ms);
  std::printf("ratio /rpc/send : curl one process   %.2f\n", rpc.total_ms / curl_batch_ms);
  return failures || curl_failures ? 1 : 0;
}
