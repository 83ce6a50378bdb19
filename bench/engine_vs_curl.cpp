// The engine against the curl command-line tool, both fetching the same URLs
// from a local keep-alive server: (a) 2,000 sequential GETs of 1 KB,
// (b) 200 GETs of a 200 KB JSON body (the engine also builds the response
// record, pretty-printing included), (c) 20 GETs of 20 MB.
// curl gets all URLs of a case in one invocation (one process, one kept-alive
// connection), writing the bodies to /dev/null.
//
//   bench_engine_vs_curl [a|b|c|all] [ROUNDS] [--engine-only]
//     one case (or all), ROUNDS times; --engine-only skips curl, for profiling
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "env/resolve_request.hpp"
#include "http_client/execute.hpp"
#include "support/local_http_server.hpp"
#include "support/run_awaitable.hpp"

using namespace sorvel;
using Clock = std::chrono::steady_clock;

namespace {

std::string json_body(std::size_t target) {
  std::string out = "[";
  for (int i = 0; out.size() < target - 80; ++i) {
    if (i) out += ",";
    out += "{\"id\":" + std::to_string(i) + ",\"name\":\"item " + std::to_string(i) +
           "\",\"tags\":[\"a\",\"b\"],\"price\":" + std::to_string(i % 100) + ".5,\"ok\":true}";
  }
  return out + "]";
}

double run_engine(Engine& engine, boost::asio::thread_pool& pool, const std::string& url, int count) {
  ApiRequest req;
  req.url = url;
  auto task = [&]() -> boost::asio::awaitable<int> {
    int failures = 0;
    for (int i = 0; i < count; ++i) {
      const ResolvedRequest resolved = resolve_request(req, nullptr);
      auto r = co_await execute_request(engine, resolved, pool.get_executor());
      if (!r || r->status != 200) ++failures;
    }
    co_return failures;
  };
  auto t0 = Clock::now();
  int failures = test::run_awaitable(task());
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  if (failures) std::fprintf(stderr, "engine: %d failures\n", failures);
  return ms;
}

double run_curl(const std::string& url, int count) {
  std::string config = "/tmp/sorvel-bench-curl-" + std::to_string(::getpid()) + ".cfg";
  {
    std::ofstream f(config);
    for (int i = 0; i < count; ++i) f << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
  }
  std::string cmd = "curl -s -f --noproxy '*' --config " + config;
  auto t0 = Clock::now();
  int rc = std::system(cmd.c_str());
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  std::remove(config.c_str());
  if (rc != 0) std::fprintf(stderr, "curl exited with %d\n", rc);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  std::string only;
  int rounds = 1;
  bool engine_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--engine-only") engine_only = true;
    else if (arg == "a" || arg == "b" || arg == "c") only = arg;
    else if (arg != "all") rounds = std::max(1, std::atoi(arg.c_str()));
  }
  test::LocalHttpServer server;
  const std::string small(1024, 's');
  const std::string json = json_body(200 * 1024);
  // Only made when case (c) runs, so a profile of the others is theirs alone.
  std::string big;
  if (only.empty() || only == "c") big.assign(20 * 1024 * 1024, 'b');
  server.on("/small", [&](const test::SeenRequest&) { return test::ScriptedReply::text(small); });
  server.on("/json", [&](const test::SeenRequest&) { return test::ScriptedReply::json(json); });
  server.on("/big", [&](const test::SeenRequest&) {
    test::ScriptedReply r;
    r.headers = {{"Content-Type", "application/octet-stream"}};
    r.body = big;
    return r;
  });

  EngineOptions options;
  options.proxies = ProxySettings{};
  Engine engine(options);
  boost::asio::thread_pool pool(1);

  struct Case {
    const char* name;
    std::string path;
    int count;
  } cases[] = {
      {"(a) 2000 x 1 KB", "/small", 2000},
      {"(b) 200 x 200 KB JSON", "/json", 200},
      {"(c) 20 x 20 MB", "/big", 20},
  };
  std::printf("%-24s %12s %12s %8s\n", "case", "engine ms", "curl ms", "ratio");
  for (const auto& c : cases) {
    if (!only.empty() && std::string(c.name).substr(1, 1) != only) continue;
    std::string url = server.url(c.path);
    run_engine(engine, pool, url, 2);  // warm the connection
    for (int r = 0; r < rounds; ++r) {
      double e = run_engine(engine, pool, url, c.count);
      double k = engine_only ? 0 : run_curl(url, c.count);
      if (engine_only) std::printf("%-24s %12.1f\n", c.name, e);
      else std::printf("%-24s %12.1f %12.1f %8.2f\n", c.name, e, k, e / k);
    }
  }
  return 0;
}
