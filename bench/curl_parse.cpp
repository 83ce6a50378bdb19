// Reading and writing big pasted commands, and laying out big JSON.
//
// A command whose body is one JSON object of N keys (30,000 and 100,000,
// numbers among the values) is parsed as the cURL import does it, written
// back as a command and as Python and fetch snippets; the same object, as a
// response body, is pretty-printed by both paths of the response view.
// Each figure is the best of a few runs.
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

double best_ms(const std::function<void()>& work) {
  double best = 1e300;
  for (int r = 0; r < kRuns; ++r) {
    auto t0 = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main() {
  std::printf("%-44s %10s\n", "case", "ms");
  for (int keys : {30000, 100000}) {
    const std::string json = object_of(keys);
    const std::string command =
        "curl -X POST 'https://api.test/bulk' \\\n  -H 'Content-Type: application/json' \\\n  --data-raw '" + json + "'";
    ApiRequest parsed;
    const double parse = best_ms([&] {
      auto r = parse_curl(command);
      if (!r) std::fprintf(stderr, "parse failed: %s\n", r.error().c_str());
      else parsed = std::move(*r);
    });
    std::printf("%-44s %10.1f\n", ("parse_curl, body of " + std::to_string(keys) + " keys").c_str(), parse);
    const double exported = best_ms([&] { (void)export_curl(parsed, nullptr); });
    std::printf("%-44s %10.1f\n", ("export_curl, " + std::to_string(keys) + " keys").c_str(), exported);
    for (const char* lang : {"python", "fetch"}) {
      const double snippet = best_ms([&] { (void)generate_code(lang, parsed, nullptr, false); });
      std::printf("%-44s %10.1f\n", (std::string(lang) + " snippet, " + std::to_string(keys) + " keys").c_str(),
                  snippet);
    }
    std::string out;
    const double one_pass = best_ms([&] {
      if (!pretty_json(json, out)) std::fprintf(stderr, "pretty_json declined\n");
    });
    std::printf("%-44s %10.1f\n", ("pretty response (one pass), " + std::to_string(keys) + " keys").c_str(), one_pass);
    const double tree = best_ms([&] {
      if (!pretty_json_by_tree(json, out)) std::fprintf(stderr, "pretty_json_by_tree declined\n");
    });
    std::printf("%-44s %10.1f\n", ("pretty response (tree path), " + std::to_string(keys) + " keys").c_str(), tree);
  }
  return 0;
}
