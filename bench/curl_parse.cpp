// Reading and writing big pasted commands, and laying out big JSON.
//
// A command whose body is one JSON object of N keys (30,000 and 100,000,
// numbers among the values) is parsed as the cURL import does it, written
// back as a command and as Python and fetch snippets; the same object, as a
// response body, is pretty-printed by both paths of the response view.
// Each figure is the best of a few runs, in wall-clock and in CPU time (the
// second is steadier on a busy machine; the work is single-threaded).
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "codegen/generate_code.hpp"
#include "curl/curl_export.hpp"
#include "curl/curl_parse.hpp"
#include "http_client/json_pretty.hpp"

using namespace sorvel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 5;

std::string object_of(int keys) {
  std::string out = "{";
  for (int i = 0; i < keys; ++i) {
    if (i) out += ",";
    out += "\"key" + std::to_string(i) + "\":";
    switch (i % 4) {
      case 0: out += std::to_string(i); break;
      case 1: out += std::to_string(i) + ".10"; break;
      case 2: out += "\"value " + std::to_string(i) + "\""; break;
      default: out += "[true,null,1E+2]"; break;
    }
  }
  return out + "}";
}

struct Figure {
  double wall_ms = 1e300;
  double cpu_ms = 1e300;
};

double cpu_now_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

Figure best_ms(const std::function<void()>& work) {
  Figure best;
  for (int r = 0; r < kRuns; ++r) {
    auto t0 = Clock::now();
    const double c0 = cpu_now_ms();
    work();
    best.cpu_ms = std::min(best.cpu_ms, cpu_now_ms() - c0);
    best.wall_ms = std::min(best.wall_ms, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return best;
}

void print(const std::string& name, Figure f) { std::printf("%-44s %10.1f %10.1f\n", name.c_str(), f.wall_ms, f.cpu_ms); }

}  // namespace

int main() {
  std::printf("%-44s %10s %10s\n", "case", "wall ms", "cpu ms");
  for (int keys : {30000, 100000}) {
    const std::string json = object_of(keys);
    const std::string command =
        "curl -X POST 'https://api.test/bulk' \\\n  -H 'Content-Type: application/json' \\\n  --data-raw '" + json + "'";
    ApiRequest parsed;
    const Figure parse = best_ms([&] {
      auto r = parse_curl(command);
      if (!r) std::fprintf(stderr, "parse failed: %s\n", r.error().c_str());
      else parsed = std::move(*r);
    });
    print("parse_curl, body of " + std::to_string(keys) + " keys", parse);
    print("export_curl, " + std::to_string(keys) + " keys", best_ms([&] { (void)export_curl(parsed, nullptr); }));
    for (const char* lang : {"python", "fetch"}) {
      print(std::string(lang) + " snippet, " + std::to_string(keys) + " keys",
            best_ms([&] { (void)generate_code(lang, parsed, nullptr, false); }));
    }
    std::string out;
    print("pretty response (one pass), " + std::to_string(keys) + " keys", best_ms([&] {
            if (!pretty_json(json, out)) std::fprintf(stderr, "pretty_json declined\n");
          }));
    print("pretty response (tree path), " + std::to_string(keys) + " keys", best_ms([&] {
            if (!pretty_json_by_tree(json, out)) std::fprintf(stderr, "pretty_json_by_tree declined\n");
          }));
  }
  return 0;
}
