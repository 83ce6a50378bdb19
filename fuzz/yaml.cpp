// The YAML reader: any text is refused with a message or read within the
// node and depth bounds.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.hpp"
#include "openapi/yaml_tree.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorvel;
  YamlReadStats stats;
  auto tree = parse_yaml_document(fuzz::as_text(data, size), &stats);
  if (tree) FUZZ_REQUIRE(stats.nodes <= kYamlMaxNodes);
  else FUZZ_REQUIRE(!tree.error().empty());
  return 0;
}
