// What the writers produce, the readers take back unchanged.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/blank_rows.hpp"
#include "model/json_write.hpp"
#include "model/record_readers.hpp"

namespace sorvel {
namespace {

using Json = nlohmann::ordered_json;

// Variants 0 to 3 cover each of the four auth kinds, a folder path on even variants, Ws on 0 and
// 3, and extractors plus a refresh id on odd ones. The strings hold quotes, a tab, a backslash,
// non-ASCII text, U+2028 and a raw 0x01, so escaping is exercised on the way out and back.
ApiRequest sample_request(int variant) {
  ApiRequest r = new_api_request();
  r.name = "Req \"" + std::to_string(variant) + "\"\t/ Tiếng Việt\u2028";
  if (variant % 2 == 0) r.folder_path = {"A", " B "};
  r.method = variant % 3 == 0 ? HttpMethod::Ws : HttpMethod::Patch;
  r.url = "https://x.test/{{p}}?q=\x01";
  r.params = {KeyValue{true, "q", "1", " "}, KeyValue{false, "", "", ""}};
  r.headers = {KeyValue{true, "H", "v", ""}};
  switch (variant % 4) {
    case 0: r.auth = AuthNone{}; break;
    case 1: r.auth = AuthBearer{"tok\\en"}; break;
    case 2: r.auth = AuthBasic{"u", ""}; break;
    default: r.auth = AuthApiKey{"k", "v", AddTo::Query}; break;
  }
  r.body = RequestBody{BodyType::Multipart, "{\n}", {KeyValue{true, "a", "b", "d"}},
                       {FormField{true, "f", "/tmp/x", true}}};
  if (variant % 2 == 1) {
    r.extractors = {ResponseExtractor{false, ExtractorSource::Status, "", "code", true}};
    r.on_401_refresh_request_id = new_uuid_v4();
  }
  return r;
}

// Each request must come back equal whether written compact or pretty, and whether read as text,
// as bytes or from a value tree.
TEST(WriteThenRead, Requests) {
  for (int variant = 0; variant < 4; ++variant) {
    const ApiRequest r = sample_request(variant);
    std::string compact, pretty;
    CompactJsonWriter cw(compact);
    write_api_request(r, cw);
    PrettyJsonWriter pw(pretty);
    write_api_request(r, pw);
    EXPECT_EQ(read_json_text_as<ApiRequest>(compact), r) << variant;
    EXPECT_EQ(read_json_text_as<ApiRequest>(pretty), r) << variant;
    EXPECT_EQ(read_json_bytes_as<ApiRequest>(compact), r) << variant;
    EXPECT_EQ(read_json_value_as<ApiRequest>(api_request_to_json_value(r)), r) << variant;
  }
}

TEST(WriteThenRead, CollectionAndEnvironment) {
  Collection c = new_collection("Col");
  c.description = " ";
  add_folder_path(c, {"A", "B"});
  // file_stem is never written, so the expected copies clear it before the loaded record is
  // compared.
  c.requests = {sample_request(0), sample_request(1)};
  c.file_stem = "col";
  Collection want = c;
  want.file_stem.reset();
  EXPECT_EQ(collection_from_json_text(collection_to_pretty_json(c)), want);
  EXPECT_EQ(collection_from_json_value(collection_to_json_value(c)), want);

  Environment e = new_environment("Env");
  e.variables.insert(e.variables.begin(), EnvVar{false, "k", "v\n", true});
  e.file_stem = "env";
  Environment want_e = e;
  want_e.file_stem.reset();
  EXPECT_EQ(environment_from_json_text(environment_to_pretty_json(e)), want_e);
  std::string compact;
  CompactJsonWriter w(compact);
  write_environment(e, w);
  EXPECT_EQ(environment_from_json_bytes(compact), want_e);
}

// Sets TZ for one scope and, on destruction, puts back the old value or unsets it. tzset() follows
// each change so local-time conversion uses the new zone.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTz() {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// Zones include half-hour offsets, and nanos range from 0 to 999,999,999. Durations go from
// absent, through just above 64 bits, up to the 128-bit maximum. Each list holds the entry twice
// and is checked through the pretty writer, the compact writer and the value tree.
TEST(WriteThenRead, HistoryTimestampsAndWideDurations) {
  const DurationMs u128_max = ~static_cast<DurationMs>(0);
  struct Case {
    const char* tz;
    std::uint32_t nanos;
    std::optional<DurationMs> duration;
  } cases[] = {
      {"UTC0", 0, std::nullopt},
      {"ICT-7", 120'000'000, 35},
      {"NST3:30", 1'500'000, static_cast<DurationMs>(UINT64_MAX) + 1},
      {"IST-5:30", 1, u128_max},
      {"UTC0", 999'999'999, u128_max - 1},
  };
  for (const auto& c : cases) {
    ScopedTz tz(c.tz);
    HistoryEntry h;
    h.id = new_uuid_v4();
    h.timestamp = to_local(1709647629, c.nanos);
    h.request = sample_request(1);
    h.duration_ms = c.duration;
    if (c.duration) {
      h.status = 200;
      h.size_bytes = UINT64_MAX;
    }
    const std::vector<HistoryEntry> list = {h, h};
    EXPECT_EQ(history_from_json_text(history_to_pretty_json(list)), list) << c.tz;
    std::string compact;
    CompactJsonWriter w(compact);
    write_history(list, w);
    EXPECT_EQ(history_from_json_text(compact), list) << c.tz;
    EXPECT_EQ(history_from_json_text(json_to_compact_text(history_to_json(list))), list) << c.tz;
  }
}

// Default prefs first, then tabs with and without a collection id and an active_tab_idx at the u64
// maximum.
TEST(WriteThenRead, Workspace) {
  WorkspacePrefs p;
  EXPECT_EQ(workspace_prefs_from_json_text(workspace_prefs_to_pretty_json(p)), p);
  p.active_env_id = new_uuid_v4();
  p.open_tabs = {SavedWorkspaceTab{sample_request(2), new_uuid_v4(), true, "capture", "diff"},
                 SavedWorkspaceTab{sample_request(3), std::nullopt, false, "", "body"}};
  p.active_tab_idx = UINT64_MAX;
  EXPECT_EQ(workspace_prefs_from_json_text(workspace_prefs_to_pretty_json(p)), p);
}

// The stored form drops blank rows, and append_blank_rows after loading gives the same result as
// appending them to the stripped original. The last extractor is then a default ResponseExtractor,
// which is the blank row itself.
TEST(WriteThenRead, StoredThenLoadedRequestRegainsItsBlankRows) {
  ApiRequest r = sample_request(0);
  append_blank_rows(r);
  std::string text;
  PrettyJsonWriter w(text);
  write_api_request(request_without_blank_rows(r), w);
  auto loaded = read_json_text_as<ApiRequest>(text);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  append_blank_rows(*loaded);
  ApiRequest want = request_without_blank_rows(r);
  append_blank_rows(want);
  EXPECT_EQ(*loaded, want);
  ASSERT_FALSE(loaded->extractors.empty());
  EXPECT_EQ(loaded->extractors.back(), ResponseExtractor{});
}

}  // namespace
}  // namespace sorvel
