// Import and export of a large Postman collection.
//
// Generates a collection of 5,000 requests in nested folders (10 top folders,
// 5 below each, 4 below those, 25 requests in each of the 200 innermost ones)
// with parameters, headers, bodies of every kind and authentication, writes
// it as a Postman v2.1 collection, then times the import of that text and the
// export of the collection (and the same for the own collection JSON). Each
// operation runs in a process of its own (this program started again), so
// that its peak resident memory is measured alone: the figures are that
// process's peak, input included, and how much it grew over the input.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "exporter/collection_export.hpp"
#include "importer/collection_import.hpp"
#include "model/blank_rows.hpp"
#include "model/records.hpp"

using namespace sorvel;

namespace {

constexpr int kTop = 10, kMiddle = 5, kInner = 4, kPerFolder = 25;
constexpr int kRuns = 5;

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Processor time of this process, which other load on the machine changes
// less than the wall clock.
double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

ApiRequest make_request(int n, FolderPath folder) {
  ApiRequest r = new_api_request();
  r.name = "Request " + std::to_string(n);
  r.folder_path = std::move(folder);
  r.method = static_cast<HttpMethod>(n % 5);
  r.url = "{{baseUrl}}/api/v1/items/" + std::to_string(n) + "/details";
  r.params = {key_value_new("page", std::to_string(n % 10)), key_value_new("limit", "50"),
              KeyValue{false, "debug", "1", "off by default"}};
  r.headers = {key_value_new("Accept", "application/json"), key_value_new("X-Trace", "trace-" + std::to_string(n))};
  switch (n % 4) {
    case 0: r.auth = AuthBearer{"{{token}}"}; break;
    case 1: r.auth = AuthBasic{"user" + std::to_string(n), "{{password}}"}; break;
    case 2: r.auth = AuthApiKey{"X-Api-Key", "{{apiKey}}", AddTo::Header}; break;
    default: break;
  }
  switch (n % 3) {
    case 0:
      r.body.body_type = BodyType::Json;
      r.body.raw = "{\n  \"name\": \"item " + std::to_string(n) + "\",\n  \"tags\": [\"a\", \"b\", \"c\"],\n  \"count\": " +
                   std::to_string(n) + "\n}";
      break;
    case 1:
      r.body.body_type = BodyType::FormUrlEncoded;
      r.body.url_encoded = {key_value_new("status", "open"), key_value_new("owner", "{{user}}")};
      break;
    default:
      r.body.body_type = BodyType::Multipart;
      r.body.multipart = {form_field_text("title", "Item " + std::to_string(n)), form_field_file("file", "/tmp/item.bin")};
      break;
  }
  append_blank_rows(r);
  return r;
}

Collection make_collection() {
  Collection c = new_collection("Generated API");
  c.description = "5,000 requests in nested folders";
  int n = 0;
  for (int a = 0; a < kTop; ++a) {
    for (int b = 0; b < kMiddle; ++b) {
      for (int i = 0; i < kInner; ++i) {
        FolderPath path = {"Area " + std::to_string(a), "Group " + std::to_string(b), "Set " + std::to_string(i)};
        c.folders.push_back(path);
        for (int k = 0; k < kPerFolder; ++k) c.requests.push_back(make_request(n++, path));
      }
    }
  }
  return c;
}

long rss_kb_now() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// One operation, run kRuns times in this process (a fresh one started for
// it): prints the median and best time, the memory it started with and a
// number that shows it did its job.
int run_operation(const std::string& name) {
  const Collection collection = make_collection();
  const std::string postman_text = export_postman_collection(collection);
  const std::string own_text = export_collection_json(collection);
  std::function<std::size_t()> work;
  auto imported_count = [](const std::string& text) {
    auto imported = import_collection_text(text);
    if (!imported) std::fprintf(stderr, "import failed: %s\n", imported.error().c_str());
    return imported ? imported->requests.size() : std::size_t{0};
  };
  if (name == "import-postman") work = [&] { return imported_count(postman_text); };
  else if (name == "export-postman") work = [&] { return export_postman_collection(collection).size(); };
  else if (name == "import-own") work = [&] { return imported_count(own_text); };
  else if (name == "export-own") work = [&] { return export_collection_json(collection).size(); };
  else return 2;
  const long start_kb = rss_kb_now();
  std::vector<double> times, cpu_times;
  std::size_t check = 0;
  for (int run = 0; run < kRuns; ++run) {
    auto start = Clock::now();
    const double cpu_start = cpu_ms();
    check = work();
    times.push_back(ms_since(start));
    cpu_times.push_back(cpu_ms() - cpu_start);
  }
  std::sort(times.begin(), times.end());
  std::sort(cpu_times.begin(), cpu_times.end());
  std::printf("%.1f %.1f %.1f %ld %zu\n", times[times.size() / 2], times.front(), cpu_times[cpu_times.size() / 2],
              start_kb, check);
  return 0;
}

// Starts this program again for one operation; its peak memory is its own.
void measure(const char* label, const char* operation) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    std::perror("pipe");
    return;
  }
  std::fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    dup2(pipe_fds[1], 1);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    execl("/proc/self/exe", "bench_postman_interchange", operation, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_fds[1]);
  char buffer[256] = {};
  ssize_t got = read(pipe_fds[0], buffer, sizeof buffer - 1);
  close(pipe_fds[0]);
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  double median = 0, best = 0, cpu = 0;
  long start_kb = 0;
  std::size_t check = 0;
  if (got <= 0 || std::sscanf(buffer, "%lf %lf %lf %ld %zu", &median, &best, &cpu, &start_kb, &check) != 5) {
    std::printf("%-20s failed\n", label);
    return;
  }
  std::printf("%-20s median %6.1f ms  best %6.1f ms  cpu %6.1f ms  peak RSS %5.1f MB (+%.1f MB over the input)  [%zu]\n",
              label, median, best, cpu, usage.ru_maxrss / 1024.0, (usage.ru_maxrss - start_kb) / 1024.0, check);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) return run_operation(argv[1]);
  const Collection collection = make_collection();
  const std::string postman_text = export_postman_collection(collection);
  const std::string own_text = export_collection_json(collection);
  std::printf("collection: %zu requests in %zu folders; Postman text %.1f MB, own JSON %.1f MB; %d runs each\n",
              collection.requests.size(), collection.folders.size(), postman_text.size() / 1e6, own_text.size() / 1e6,
              kRuns);
  measure("import Postman v2.1", "import-postman");
  measure("export Postman v2.1", "export-postman");
  measure("import own JSON", "import-own");
  measure("export own JSON", "export-own");
  return 0;
}
