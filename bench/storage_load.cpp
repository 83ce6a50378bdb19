// Start-up loading and saving of a large data folder.
//
// Builds a data folder of 1,000 collection files holding 50,000 requests in
// all, 20 environments, a full history (100 entries) and a workspace, then
// times load_app_data over it and the save of one collection of 1,000
// requests. Everything is written to a fresh temporary folder that is
// removed at the end.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "model/records.hpp"
#include "storage/data_paths.hpp"
#include "storage/file_store.hpp"
#include "storage/loader.hpp"

using namespace sorvel;
namespace fs = std::filesystem;

namespace {

// The sizes of the generated folder: 1,000 collections of 50 requests make 50,000 requests, and
// every load run checks its collection, environment and history counts against these constants.
constexpr int kCollections = 1000;
constexpr int kRequestsPerCollection = 50;
constexpr int kEnvironments = 20;
constexpr int kHistory = 100;
// Loads are timed kRuns times and saves kRuns * 2 times, so the medians come from 5 and 10
// samples.
constexpr int kRuns = 5;

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Varies each request by its number n, so no two files are identical. Every third n gets a folder
// path, with n % 7 picking one of seven "Admin" folders. Odd n are POSTs with a JSON body, and
// even n are GETs without one. For example, n = 3 gives folder Users/Admin 3, a POST, and a body
// with count 3.
ApiRequest make_request(int n) {
  ApiRequest r = new_api_request();
  r.name = "Request " + std::to_string(n);
  if (n % 3 == 0) r.folder_path = {"Users", "Admin " + std::to_string(n % 7)};
  r.method = n % 2 ? HttpMethod::Post : HttpMethod::Get;
  r.url = "{{base_url}}/api/v1/items/" + std::to_string(n) + "?expand=owner";
  r.params = {key_value_new("page", std::to_string(n % 10)), key_value_new("limit", "50")};
  r.headers = {key_value_new("Accept", "application/json"), key_value_new("X-Trace", "trace-" + std::to_string(n))};
  r.auth = AuthBearer{"{{token}}"};
  if (n % 2) {
    r.body.body_type = BodyType::Json;
    r.body.raw = "{\n  \"name\": \"item " + std::to_string(n) + "\",\n  \"tags\": [\"a\", \"b\", \"c\"],\n  \"count\": " +
                 std::to_string(n) + "\n}";
  }
  r.extractors = {ResponseExtractor{true, ExtractorSource::Body, "$.data.id", "item_id", false}};
  return r;
}

// Takes the samples by value, so sorting leaves the caller's order alone. With an even count it
// picks the upper middle: 10 samples give index 5. Both callers pass at least 5 samples.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  std::string templ = (fs::temp_directory_path() / "sorvel-bench-XXXXXX").native();
  if (!::mkdtemp(templ.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  fs::path root = templ;
  DataPaths paths = data_paths_for(root / "data");
  create_data_folders(paths);

  // The printed generation time covers building and writing every file below.
  auto start = Clock::now();
  // n runs on across collections, so request numbers are unique and n ends at kCollections *
  // kRequestsPerCollection, the count printed.
  int n = 0;
  for (int c = 0; c < kCollections; ++c) {
    Collection col = new_collection("Collection " + std::to_string(c));
    col.description = "Generated collection number " + std::to_string(c);
    for (int r = 0; r < kRequestsPerCollection; ++r) col.requests.push_back(make_request(n++));
    save_collection(paths.collections_dir, col);
  }
  for (int e = 0; e < kEnvironments; ++e) {
    Environment env = new_environment("Environment " + std::to_string(e));
    env.variables.clear();
    for (int v = 0; v < 30; ++v)
      env.variables.push_back(EnvVar{true, "var_" + std::to_string(v), "value " + std::to_string(v), v % 5 == 0});
    save_environment(paths.environments_dir, env);
  }
  std::vector<HistoryEntry> history;
  for (int h = 0; h < kHistory; ++h) {
    HistoryEntry entry;
    entry.id = new_uuid_v4();
    entry.timestamp = local_now();
    entry.request = make_request(h);
    entry.status = 200;
    entry.duration_ms = 120 + h;
    entry.size_bytes = 2048;
    history.push_back(std::move(entry));
  }
  save_history(paths.history_file, history);
  WorkspacePrefs prefs;
  for (int t = 0; t < 10; ++t) prefs.open_tabs.push_back(SavedWorkspaceTab{make_request(t), std::nullopt, false, "params", "body"});
  save_workspace(paths, prefs);
  // The reported size is the sum of the regular files found recursively under paths.storage_dir.
  std::uintmax_t bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(paths.storage_dir))
    if (e.is_regular_file()) bytes += e.file_size();
  std::printf("generated %d collections / %d requests, %d environments, %d history entries (%.1f MB) in %.0f ms\n",
              kCollections, n, kEnvironments, kHistory, static_cast<double>(bytes) / 1e6, ms_since(start));

  std::vector<double> loads;
  std::size_t loaded_requests = 0;
  // Each run loads the whole folder from disk again. loaded_requests is reset each time, so the
  // printed count is the last run's.
  for (int run = 0; run < kRuns; ++run) {
    auto t0 = Clock::now();
    AppData data = load_app_data(paths);
    loads.push_back(ms_since(t0));
    loaded_requests = 0;
    for (const auto& c : data.collections) loaded_requests += c.requests.size();
    // A load that returns other counts than were written stops the benchmark with exit code 1
    // before any timing is printed.
    if (data.collections.size() != kCollections || data.environments.size() != kEnvironments ||
        data.history.size() != kHistory) {
      std::fprintf(stderr, "unexpected load result\n");
      return 1;
    }
  }
  std::printf("load_app_data: median %.1f ms, best %.1f ms over %d runs (%zu requests)\n", median(loads),
              *std::min_element(loads.begin(), loads.end()), kRuns, loaded_requests);

  // The big collection reuses request numbers 0 to 999, so its requests match the first 1,000
  // generated ones apart from the extra empty parameter.
  Collection big = new_collection("Big Collection");
  for (int r = 0; r < 1000; ++r) {
    big.requests.push_back(make_request(r));
    big.requests.back().params.push_back(KeyValue{});  // editing form, as in memory
  }
  std::vector<double> saves;
  // The same collection is saved on every run, and each run's time goes into saves, including the
  // first.
  for (int run = 0; run < kRuns * 2; ++run) {
    auto t0 = Clock::now();
    auto ok = save_collection(paths.collections_dir, big);
    saves.push_back(ms_since(t0));
    // A failed save stops the benchmark and prints the error text it returned.
    if (!ok) {
      std::fprintf(stderr, "save failed: %s\n", ok.error().c_str());
      return 1;
    }
  }
  // The printed size is read from the file named by big.file_stem in the collections folder, after
  // the last save.
  std::printf("save_collection (1,000 requests, %.2f MB): median %.2f ms, best %.2f ms over %d runs\n",
              static_cast<double>(fs::file_size(paths.collections_dir / (*big.file_stem + ".json"))) / 1e6,
              median(saves), *std::min_element(saves.begin(), saves.end()), kRuns * 2);

  // Removing root also removes the data folder made inside it.
  fs::remove_all(root);
  return 0;
}
