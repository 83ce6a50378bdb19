// OpenAPI import of a large generated document, as JSON and as YAML.
//
// Generates an OpenAPI 3 document of 2,000 operations (500 paths with four
// methods each) whose bodies, parameters and responses refer to 300 shared
// component schemas (about 10 MB as JSON), writes it also as YAML, and times
// import_openapi over each text. Peak memory is the process's high-water
// mark during one import, reset before it (/proc/self/clear_refs), both as
// a whole and above what the process held before the import.
//
// A third case times 40,000 references into one components object of 40,000
// entries (4,000 operations of ten referenced parameters each): with lookups
// that scanned the object, the time grew with the square of the count.
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "openapi/import_openapi.hpp"

using namespace sorvel;
using Json = nlohmann::ordered_json;

namespace {

// With four methods per path this yields 2,000 operations, numbered 0 to 1,999 by the running
// counter n in make_document.
constexpr int kPaths = 500;
// schema_ref takes every index modulo this count, so any reference built from an operation or
// schema number lands on one of Model0 to Model299, all of which make_document defines.
constexpr int kSchemas = 300;
// With three timed runs, the median printed by run is index 1 of the sorted times.
constexpr int kRuns = 3;

using Clock = std::chrono::steady_clock;

// Picks words deterministically from n and the word position through index (n*7 + i*3) % 16 over
// the 16-word vocabulary; for example, n=1 gives "by pagination ..." (indices 7, 10). With words
// of zero the result is just ".".
std::string sentence(int n, int words) {
  static const char* vocabulary[] = {"resource", "returns", "the", "list", "of", "items", "owned", "by",
                                     "account", "with", "pagination", "and", "filters", "applied", "when", "given"};
  std::string out;
  for (int i = 0; i < words; ++i) {
    if (i) out += ' ';
    out += vocabulary[(n * 7 + i * 3) % 16];
  }
  return out + ".";
}

// Wraps around, so n=302 and n=2 both give Model2.
std::string schema_ref(int n) { return "#/components/schemas/Model" + std::to_string(n % kSchemas); }

// Each schema refers to the next three by number (owner, parent, children), wrapping at 300, so
// the references form cycles such as Model299 to Model0.
Json make_schema(int n) {
  Json properties = Json::object();
  properties["id"] = {{"type", "string"}, {"format", "uuid"}, {"readOnly", true}};
  properties["created"] = {{"type", "string"}, {"format", "date-time"}};
  properties["name"] = {{"type", "string"}, {"description", sentence(n, 12)}, {"maxLength", 200}};
  properties["count"] = {{"type", "integer"}, {"minimum", 0}};
  properties["ratio"] = {{"type", "number"}};
  properties["active"] = {{"type", "boolean"}, {"default", true}};
  properties["status"] = {{"type", "string"}, {"enum", {"pending", "active", "closed", "archived"}}};
  properties["tags"] = {{"type", "array"}, {"items", {{"type", "string"}}}};
  properties["owner"] = {{"$ref", schema_ref(n + 1)}};
  properties["parent"] = {{"oneOf", {{{"$ref", schema_ref(n + 2)}}, {{"type", "null"}}}}};
  properties["children"] = {{"type", "array"}, {"items", {{"$ref", schema_ref(n + 3)}}}};
  properties["metadata"] = {{"type", "object"}, {"additionalProperties", {{"type", "string"}}}};
  // Odd i gives an integer field and even i a string field, each with its own ten-word
  // description.
  for (int i = 0; i < 8; ++i)
    properties["field" + std::to_string(i)] = {{"type", i % 2 ? "integer" : "string"},
                                               {"description", sentence(n + i, 10)}};
  Json schema = {{"type", "object"}, {"description", sentence(n, 60)}, {"required", {"id", "name"}},
                 {"properties", properties}};
  // Every fifth schema (n = 0, 5, 10 ...), 60 of the 300, is wrapped in allOf with a reference to
  // schema n+4.
  if (n % 5 == 0) return Json{{"allOf", {{{"$ref", schema_ref(n + 4)}}, schema}}};
  return schema;
}

Json response(int n, const char* what) {
  return {{"description", what},
          {"content", {{"application/json", {{"schema", {{"$ref", schema_ref(n)}}}}}}}};
}

// Here n is the global operation number, which sets its text, its response schemas and whether it
// gets its own security.
Json make_operation(int path, const char* method, int n) {
  Json parameters = Json::array();
  parameters.push_back({{"name", "limit"}, {"in", "query"}, {"description", sentence(n, 8)},
                        {"schema", {{"type", "integer"}, {"default", 20}, {"maximum", 100}}}});
  parameters.push_back({{"name", "cursor"}, {"in", "query"}, {"schema", {{"type", "string"}}}});
  parameters.push_back({{"name", "expand"}, {"in", "query"}, {"style", "form"}, {"explode", true},
                        {"schema", {{"type", "array"}, {"items", {{"type", "string"}}}}}, {"example", {"owner", "tags"}}});
  parameters.push_back({{"name", "X-Request-Id"}, {"in", "header"}, {"schema", {{"type", "string"}, {"format", "uuid"}}}});
  Json operation = {{"tags", {"Group " + std::to_string(path % 40)}},
                    {"summary", std::string(method) + " resource " + std::to_string(path)},
                    {"operationId", std::string(method) + "Resource" + std::to_string(path)},
                    {"description", sentence(n, 300)},
                    {"parameters", parameters},
                    {"responses",
                     {{"200", response(n, "OK")}, {"400", response(n + 7, "Bad request")},
                      {"404", response(n + 11, "Not found")}, {"default", response(n + 13, "Error")}}}};
  // Only post and put get a request body.
  if (std::string(method) != "get" && std::string(method) != "delete")
    operation["requestBody"] = {{"required", true},
                                {"content", {{"application/json", {{"schema", {{"$ref", schema_ref(n)}}}}}}}};
  // n is path*4 plus the method's position in get, post, put, delete, so n%4==0 selects exactly
  // the get operations; they override the document-level key security with bearer.
  if (n % 4 == 0) operation["security"] = {{{"bearer", Json::array()}}};
  return operation;
}

Json make_document() {
  Json doc = Json::object();
  doc["openapi"] = "3.0.3";
  doc["info"] = {{"title", "Generated API"}, {"version", "1.0.0"}, {"description", sentence(1, 80)}};
  doc["servers"] = {{{"url", "https://api.generated.test/{version}"}, {"variables", {{"version", {{"default", "v2"}}}}}}};
  doc["security"] = {{{"key", Json::array()}}};
  Json paths = Json::object();
  int n = 0;
  for (int p = 0; p < kPaths; ++p) {
    Json item = Json::object();
    // The path-level id parameter is shared by all four operations under the path and matches the
    // {id} in its template.
    item["parameters"] = {{{"name", "id"}, {"in", "path"}, {"required", true}, {"schema", {{"type", "string"}}}}};
    for (const char* method : {"get", "post", "put", "delete"}) item[method] = make_operation(p, method, n++);
    // For example, p=45 gives /v2/resources5/item45/{id}; the item number keeps every key unique.
    paths["/v2/resources" + std::to_string(p % 40) + "/item" + std::to_string(p) + "/{id}"] = std::move(item);
  }
  doc["paths"] = std::move(paths);
  Json schemas = Json::object();
  for (int s = 0; s < kSchemas; ++s) schemas["Model" + std::to_string(s)] = make_schema(s);
  doc["components"] = {{"schemas", std::move(schemas)},
                       {"securitySchemes",
                        {{"key", {{"type", "apiKey"}, {"name", "X-Api-Key"}, {"in", "header"}}},
                         {"bearer", {{"type", "http"}, {"scheme", "bearer"}}}}}};
  return doc;
}

// Block-style YAML; every text double-quoted with JSON escapes, which YAML reads alike.
void write_yaml(const Json& value, std::string& out, int indent) {
  std::string pad(static_cast<std::size_t>(indent), ' ');
  if (value.is_object()) {
    if (value.empty()) {
      out += " {}\n";
      return;
    }
    out += '\n';
    for (auto it = value.begin(); it != value.end(); ++it) {
      // Dumping the key as a JSON string quotes and escapes it.
      out += pad + Json(it.key()).dump() + ":";
      write_yaml(it.value(), out, indent + 2);
    }
  } else if (value.is_array()) {
    if (value.empty()) {
      out += " []\n";
      return;
    }
    out += '\n';
    for (const Json& element : value) {
      out += pad + "-";
      write_yaml(element, out, indent + 2);
    }
  } else {
    // Numbers, booleans and null are dumped as JSON literals, which YAML reads with the same
    // meaning.
    out += ' ' + value.dump() + '\n';
  }
}

// Returns the number after the first line that starts with field, in kB; stol stops before the "
// kB" suffix. Returns -1 when no line matches.
long status_kb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return -1;
}

// User plus system time of the whole process, in milliseconds.
double cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
}

void reset_peak() {
  // Hands free heap memory back to the system, so the starting RSS and the reset peak leave out
  // memory freed earlier.
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

void run(const char* label, const std::string& text) {
  // Memory first, on a trimmed heap with a fresh high-water mark.
  reset_peak();
  long before = status_kb("VmRSS:");
  std::size_t requests = 0;
  {
    auto result = import_openapi(text, std::nullopt, true);
    if (!result) {
      std::fprintf(stderr, "%s: import failed: %s\n", label, result.error().c_str());
      // Exits the whole program, so any later case does not run.
      std::exit(1);
    }
    requests = result->collection.requests.size();
  }
  long peak_kb = status_kb("VmHWM:");

  std::vector<double> times, cpu, reads;
  for (int run = 0; run < kRuns; ++run) {
    auto start = Clock::now();
    double cpu_start = cpu_ms();
    auto result = import_openapi(text, std::nullopt, true);
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    cpu.push_back(cpu_ms() - cpu_start);
    // Releases the imported collection before the read-only timing.
    result = {};
    auto read_start = Clock::now();
    // Parsing of the text alone, printed as "reading alone".
    auto read = read_openapi_text(text);
    reads.push_back(std::chrono::duration<double, std::milli>(Clock::now() - read_start).count());
  }
  std::sort(times.begin(), times.end());
  std::sort(reads.begin(), reads.end());
  std::sort(cpu.begin(), cpu.end());
  // The peak minus the RSS before the import is the import's own growth.
  std::printf("%-4s %5.1f MB: %zu requests, median %.0f ms (CPU %.0f ms), best %.0f ms over %d runs "
              "(reading alone: median %.0f ms); peak RSS %.0f MB (%.0f MB above the start)\n",
              label, static_cast<double>(text.size()) / 1e6, requests, times[times.size() / 2], cpu[cpu.size() / 2],
              times.front(), kRuns, reads[reads.size() / 2], static_cast<double>(peak_kb) / 1024,
              static_cast<double>(peak_kb - before) / 1024);
}

// 4,000 operations whose ten parameters each refer to one of 40,000 declared ones.
std::string reference_heavy_document() {
  // 40,000 parameters P0 to P39999; each one's name is p(i%10), so an operation's ten references
  // (op*10 to op*10+9) carry distinct names p0 to p9.
  constexpr int kOperations = 4'000, kPerOperation = 10;
  Json parameters = Json::object();
  for (int i = 0; i < kOperations * kPerOperation; ++i)
    parameters["P" + std::to_string(i)] = {{"name", "p" + std::to_string(i % kPerOperation)}, {"in", "query"},
                                           {"required", true}, {"schema", {{"type", "integer"}}}};
  Json paths = Json::object();
  for (int op = 0; op < kOperations; ++op) {
    Json refs = Json::array();
    for (int j = 0; j < kPerOperation; ++j)
      refs.push_back({{"$ref", "#/components/parameters/P" + std::to_string(op * kPerOperation + j)}});
    // Each path has only a get whose parameters are all references.
    paths["/r" + std::to_string(op)] = {{"get", {{"parameters", refs}}}};
  }
  Json doc = {{"openapi", "3.0.3"}, {"paths", std::move(paths)}, {"components", {{"parameters", std::move(parameters)}}}};
  // Compact dump without indentation.
  return doc.dump();
}

}  // namespace

int main() {
  std::string json_text, yaml_text;
  {
    Json document = make_document();
    json_text = document.dump(2);
    write_yaml(document, yaml_text, 0);
    // write_yaml of a non-empty object starts with a line break.
    yaml_text.erase(0, 1);  // the root mapping's leading line break
  }
  run("JSON", json_text);
  run("YAML", yaml_text);
  // This case is measured as JSON only.
  run("refs", reference_heavy_document());
  return 0;
}
