// The collection importer: any document is refused with a message or
// imported, and an imported collection exported in our format and in the
// Postman format imports again. Bytes that are not UTF-8 come back as U+FFFD
// after the first export, so from the second on the requests must survive.
#include <cstddef>
#include <cstdint>
#include <string>

#include "exporter/collection_export.hpp"
#include "fuzz_check.hpp"
#include "importer/collection_import.hpp"

namespace {

using namespace sorvel;

// Ids are new on every import; the rest of each request must survive.
bool same_requests(const Collection& a, const Collection& b) {
  if (a.requests.size() != b.requests.size()) return false;
  for (std::size_t i = 0; i < a.requests.size(); ++i) {
    const auto& x = a.requests[i];
    const auto& y = b.requests[i];
    if (x.name != y.name || x.method != y.method || x.url != y.url || x.folder_path != y.folder_path) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto imported = import_collection_text(fuzz::as_text(data, size));
  if (!imported) {
    FUZZ_REQUIRE(!imported.error().empty());
    return 0;
  }
  auto collection = import_collection_text(export_collection_json(*imported));
  FUZZ_REQUIRE(collection.has_value());
  FUZZ_REQUIRE(collection->requests.size() == imported->requests.size());
  auto ours = import_collection_text(export_collection_json(*collection));
  FUZZ_REQUIRE(ours.has_value());
  FUZZ_REQUIRE(same_requests(*collection, *ours));
  auto postman = import_collection_text(export_postman_collection(*collection));
  FUZZ_REQUIRE(postman.has_value());
  FUZZ_REQUIRE(postman->requests.size() == collection->requests.size());
  return 0;
}
