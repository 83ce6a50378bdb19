// The data-file readers: every input is refused with a message or read; what
// is read, written again and read back, is the same record. The quick check
// that a big response body is one JSON value says what the readers say (the
// pull reader's syntax, the tree reader's surrogate pairs), whole and in parts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.hpp"
#include "model/json_as_written.hpp"
#include "model/json_check.hpp"
#include "model/json_read.hpp"
#include "model/json_write.hpp"
#include "model/record_readers.hpp"
#include "model/text.hpp"

namespace {

using namespace sorvel;

template <class T, class Write, class Read>
void round_trip(const T& record, Write write, Read read) {
  std::string text;
  PrettyJsonWriter writer(text);
  write(record, writer);
  auto again = read(text);
  FUZZ_REQUIRE(again.has_value());
  FUZZ_REQUIRE(*again == record);
}

}  // namespace

// The first byte picks the reader; the rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto text = sorvel::fuzz::as_text(data + 1, size - 1);
  JsonPullReader reader(text);
  const bool one_value =
      reader.skip_value() && reader.finish() && parse_json_as_written(utf8_lossy(text)).has_value();
  FUZZ_REQUIRE(is_one_json_value(text) == one_value);
  JsonCheckInParts parts(text, 2 + data[0] % 5, 1);
  for (std::size_t k = parts.parts(); k-- > 0;) parts.check_part(k);
  FUZZ_REQUIRE(parts.is_one_value() == one_value);
  switch (data[0] % 6) {
    case 0:
      if (auto c = collection_from_json_text(text)) {
        round_trip(*c, write_collection, [](std::string_view t) { return collection_from_json_text(t); });
      }
      break;
    case 1:
      if (auto e = environment_from_json_text(text)) {
        round_trip(*e, write_environment, [](std::string_view t) { return environment_from_json_text(t); });
      }
      (void)environment_from_json_bytes(text);
      break;
    case 2:
      if (auto h = history_from_json_text(text)) {
        round_trip(*h, write_history, [](std::string_view t) { return history_from_json_text(t); });
      }
      break;
    case 3:
      if (auto p = workspace_prefs_from_json_text(text)) {
        round_trip(*p, write_workspace_prefs, [](std::string_view t) { return workspace_prefs_from_json_text(t); });
      }
      break;
    case 4:
      if (auto tabs = read_json_text_as<std::vector<SavedWorkspaceTab>>(text)) {
        round_trip(*tabs, write_saved_tabs, [](std::string_view t) { return read_json_text_as<std::vector<SavedWorkspaceTab>>(t); });
      }
      (void)read_json_bytes_as<std::vector<SavedWorkspaceTab>>(text);
      break;
    default:
      (void)read_json_text_as<ApiRequest>(text);
      (void)read_json_bytes_as<ApiRequest>(text);
      (void)read_json_text_as<std::vector<ApiRequest>>(text);
      break;
  }
  return 0;
}
