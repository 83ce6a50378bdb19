/*
 * Tests the blank-row rules behind the editing tables: is_blank_row for each row kind,
 * append_blank_rows and append_blank_variable that keep one blank row at the end of every list,
 * and the *_without_blank_rows functions that give the stored form of requests, environments,
 * collections, history and workspace tabs. White space means the Unicode White_Space property.
 * Stripping and then appending again brings back the same kept rows in order. add_folder_path is
 * tested for its trimming and duplicate rules.
 */
#include "model/blank_rows.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sorvel {
namespace {

// A row is blank when key and value hold only white space; the enabled flag and the description do
// not count. No-break space, ideographic space and the other listed characters are white space,
// zero-width space and the byte-order mark are not.
TEST(BlankRows, KeyValue) {
  struct Case {
    KeyValue row;
    bool blank;
  } cases[] = {
      {{true, "", "", ""}, true},
      {{false, "", "", ""}, true},
      {{true, "  ", "\t", ""}, true},
      {{true, "", "", "only a description"}, true},
      {{true, "", "x", ""}, false},
      {{true, "k", "", ""}, false},
      {{true, "\u00a0", "", ""}, true},
      {{true, "\u3000", "\u3000", ""}, true},
      {{true, "\u0085\u1680\u2000\u200a\u2028\u2029\u202f\u205f", "\v\f\r\n", ""}, true},
      // Not White_Space: zero-width space and the byte-order mark.
      {{true, "\u200b", "", ""}, false},
      {{true, "\ufeff", "", ""}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_blank_row(c.row), c.blank) << c.row.key << "|" << c.row.value;
}

// Form fields and environment variables use the same key and value test; their last flag, true or
// false, does not change the result.
TEST(BlankRows, FormFieldAndEnvVar) {
  EXPECT_TRUE(is_blank_row(FormField{true, "", "", true}));
  EXPECT_TRUE(is_blank_row(FormField{false, " ", "\u00a0", false}));
  EXPECT_FALSE(is_blank_row(FormField{true, "", "/tmp/f", true}));
  EXPECT_TRUE(is_blank_row(EnvVar{false, "", " ", true}));
  EXPECT_FALSE(is_blank_row(EnvVar{true, "k", "", false}));
  EXPECT_FALSE(is_blank_row(EnvVar{true, "", "v", false}));
}

// An extractor is blank when its variable is white space and either its source is Status or its
// path is white space; enabled and the last flag do not matter. So Status with path $.x is blank,
// Header with X-Token is not, and any variable name makes a row filled.
TEST(BlankRows, Extractor) {
  struct Case {
    ResponseExtractor e;
    bool blank;
  } cases[] = {
      {{true, ExtractorSource::Status, "$.x", "", false}, true},
      {{true, ExtractorSource::Header, "X-Token", "", false}, false},
      {{true, ExtractorSource::Body, "", "", false}, true},
      {{true, ExtractorSource::Body, " ", "\u3000", true}, true},
      {{true, ExtractorSource::Body, "$.a", " ", false}, false},
      {{false, ExtractorSource::Status, "", "code", false}, false},
      {{true, ExtractorSource::Body, "", "v", false}, false},
      {{true, ExtractorSource::Header, "", "", true}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_blank_row(c.e), c.blank) << c.e.path << "|" << c.e.variable;
}

const KeyValue kBlank{true, "", "", ""};
KeyValue filled(const char* key) { return KeyValue{true, key, "v", ""}; }

// A blank row is appended only when the list does not already end with one, disabled or described
// blanks included; a blank earlier in the list does not count. Params, headers and the url-encoded
// body follow the same rule, and a second call changes nothing.
TEST(AppendBlankRows, RowListsTable) {
  struct Case {
    const char* name;
    std::vector<KeyValue> rows;
    std::vector<KeyValue> want;
  } cases[] = {
      {"empty gets one", {}, {kBlank}},
      {"filled gets one", {filled("a")}, {filled("a"), kBlank}},
      {"ends blank: none", {filled("a"), kBlank}, {filled("a"), kBlank}},
      {"ends with disabled blank: none", {KeyValue{false, "", "", ""}}, {KeyValue{false, "", "", ""}}},
      {"ends with described blank: none", {KeyValue{true, " ", "", "d"}}, {KeyValue{true, " ", "", "d"}}},
      {"blank then filled", {kBlank, filled("a")}, {kBlank, filled("a"), kBlank}},
  };
  for (const auto& c : cases) {
    ApiRequest r;
    r.params = c.rows;
    r.headers = c.rows;
    r.body.url_encoded = c.rows;
    append_blank_rows(r);
    EXPECT_EQ(r.params, c.want) << c.name;
    EXPECT_EQ(r.headers, c.want) << c.name;
    EXPECT_EQ(r.body.url_encoded, c.want) << c.name;
    ApiRequest again = r;
    append_blank_rows(again);
    EXPECT_EQ(again, r) << c.name << ": a second call changes nothing";
  }
}

// An empty request gets one blank row of each list's own type, while auth and folder_path are left
// alone.
TEST(AppendBlankRows, EveryListGetsItsKindOfRow) {
  ApiRequest r;
  r.auth = AuthBearer{"t"};
  r.folder_path = {"A"};
  append_blank_rows(r);
  EXPECT_EQ(r.params, std::vector<KeyValue>{kBlank});
  EXPECT_EQ(r.headers, std::vector<KeyValue>{kBlank});
  EXPECT_EQ(r.body.url_encoded, std::vector<KeyValue>{kBlank});
  EXPECT_EQ(r.body.multipart, (std::vector<FormField>{FormField{true, "", "", false}}));
  EXPECT_EQ(r.extractors,
            (std::vector<ResponseExtractor>{ResponseExtractor{true, ExtractorSource::Body, "", "", false}}));
  EXPECT_EQ(r.auth, AuthConfig(AuthBearer{"t"}));
  EXPECT_EQ(r.folder_path, FolderPath{"A"});

  // An extractor with a blank variable but a header path is kept and followed by a blank one.
  ApiRequest e;
  e.extractors = {ResponseExtractor{true, ExtractorSource::Header, "X-Token", "", false}};
  append_blank_rows(e);
  ASSERT_EQ(e.extractors.size(), 2u);
  // The appended row equals a default ResponseExtractor, which is enabled with source Body.
  EXPECT_EQ(e.extractors[1], ResponseExtractor{});
  // A multipart file row with empty key and value counts as blank.
  ApiRequest m;
  m.body.multipart = {FormField{true, "", "", true}};
  append_blank_rows(m);
  // Nothing is appended: the only row is already blank, so the list already ends with one.
  EXPECT_EQ(m.body.multipart.size(), 1u);
}

TEST(RequestWithoutBlankRows, DropsEveryBlankRowKeepsTheRest) {
  ApiRequest r;
  r.id = new_uuid_v4();
  r.name = "n";
  r.folder_path = {" A ", ""};
  r.method = HttpMethod::Put;
  r.url = "u";
  r.params = {kBlank, filled("p1"), KeyValue{false, "", "", "only description"}, KeyValue{false, "p2", "", ""}};
  r.headers = {kBlank, filled("h")};
  r.auth = AuthBasic{"", ""};
  r.body = RequestBody{BodyType::Multipart, "raw", {filled("u"), kBlank},
                       {FormField{true, "", "", true}, FormField{true, "f", "", false}}};
  r.extractors = {ResponseExtractor{true, ExtractorSource::Status, "$.x", "", false},
                  ResponseExtractor{true, ExtractorSource::Header, "X-Token", "", false},
                  ResponseExtractor{}};
  r.on_401_refresh_request_id = new_uuid_v4();

  const ApiRequest before = r;
  // Blank rows go from all five lists, including the disabled param that only has a description
  // and the Status extractor with a path, while filled rows keep their order. Folder path
  // segments, the empty basic auth and the refresh request id stay as they were.
  const ApiRequest stored = request_without_blank_rows(r);
  EXPECT_EQ(r, before) << "the source keeps its blank rows";

  ApiRequest want = r;
  want.params = {filled("p1"), KeyValue{false, "p2", "", ""}};
  want.headers = {filled("h")};
  want.body.url_encoded = {filled("u")};
  want.body.multipart = {FormField{true, "f", "", false}};
  want.extractors = {ResponseExtractor{true, ExtractorSource::Header, "X-Token", "", false}};
  EXPECT_EQ(stored, want);

  // Stored then back to the editing form: the kept rows in order, each list
  // ending with exactly one new blank row.
  ApiRequest reloaded = stored;
  append_blank_rows(reloaded);
  EXPECT_EQ(reloaded.params, (std::vector<KeyValue>{filled("p1"), KeyValue{false, "p2", "", ""}, kBlank}));
  EXPECT_EQ(reloaded.headers, (std::vector<KeyValue>{filled("h"), kBlank}));
  EXPECT_EQ(reloaded.body.url_encoded, (std::vector<KeyValue>{filled("u"), kBlank}));
  EXPECT_EQ(reloaded.body.multipart, (std::vector<FormField>{FormField{true, "f", "", false}, FormField{}}));
  EXPECT_EQ(reloaded.extractors.size(), 2u);
  // Stripping the reloaded form gives back the stored one exactly.
  EXPECT_EQ(request_without_blank_rows(reloaded), stored);

  ApiRequest none;
  append_blank_rows(none);
  // A request that held only blank rows stores no extractors at all.
  EXPECT_TRUE(request_without_blank_rows(none).extractors.empty());
}

// append_blank_variable follows the same end-of-list rule. environment_without_blank_rows drops
// variables whose key and value are white space, U+3000 included, secret or not, and keeps id,
// name and file_stem.
TEST(EnvironmentBlankVariable, AppendAndStrip) {
  Environment e;
  e.id = new_uuid_v4();
  e.name = "E";
  e.file_stem = "e-stem";
  append_blank_variable(e);
  ASSERT_EQ(e.variables.size(), 1u);
  EXPECT_EQ(e.variables[0], (EnvVar{true, "", "", false}));
  append_blank_variable(e);
  EXPECT_EQ(e.variables.size(), 1u);

  e.variables = {EnvVar{true, " ", "", true}, EnvVar{false, "k", "v", true}, EnvVar{true, "\u3000", "", false}};
  append_blank_variable(e);
  EXPECT_EQ(e.variables.size(), 3u);
  const Environment stored = environment_without_blank_rows(e);
  EXPECT_EQ(stored.id, e.id);
  EXPECT_EQ(stored.name, "E");
  EXPECT_EQ(stored.file_stem, std::optional<std::string>("e-stem"));
  EXPECT_EQ(stored.variables, (std::vector<EnvVar>{EnvVar{false, "k", "v", true}}));
  Environment reloaded = stored;
  append_blank_variable(reloaded);
  // EnvVar{} equals the appended blank row, enabled and not secret.
  EXPECT_EQ(reloaded.variables, (std::vector<EnvVar>{EnvVar{false, "k", "v", true}, EnvVar{}}));
}

// The collection, history and workspace forms apply request_without_blank_rows to each request
// they hold and keep every other field, checked against copies with only the requests replaced.
TEST(StoredForms, CollectionHistoryWorkspace) {
  ApiRequest r;
  r.params = {filled("a")};
  append_blank_rows(r);
  Collection c;
  c.name = "C";
  c.folders = {{"A"}};
  c.file_stem = "c";
  c.requests = {r, r};
  const Collection sc = collection_without_blank_rows(c);
  EXPECT_EQ(sc.requests.size(), 2u);
  EXPECT_EQ(sc.requests[0], request_without_blank_rows(r));
  EXPECT_EQ(sc.folders, c.folders);
  EXPECT_EQ(sc.file_stem, c.file_stem);

  HistoryEntry h;
  h.request = r;
  h.status = 201;
  h.duration_ms = static_cast<DurationMs>(1) << 100;
  const auto sh = history_without_blank_rows({h});
  ASSERT_EQ(sh.size(), 1u);
  HistoryEntry want_h = h;
  want_h.request = request_without_blank_rows(r);
  EXPECT_EQ(sh[0], want_h);

  WorkspacePrefs p;
  p.active_env_id = new_uuid_v4();
  p.active_tab_idx = 3;
  p.open_tabs = {SavedWorkspaceTab{r, new_uuid_v4(), true, "auth", "diff"}};
  const WorkspacePrefs sp = workspace_without_blank_rows(p);
  WorkspacePrefs want_p = p;
  want_p.open_tabs[0].request = request_without_blank_rows(r);
  EXPECT_EQ(sp, want_p);
}

// add_folder_path trims each segment by Unicode white space, drops empty ones, and appends the
// result at the end unless an equal path is stored. Comparison is exact and case sensitive against
// stored paths as they stand, parents are not added, and inner spaces stay; only blanks or no
// segments add nothing.
TEST(AddFolderPath, Table) {
  struct Case {
    const char* name;
    std::vector<FolderPath> folders;
    FolderPath segments;
    std::vector<FolderPath> want;
  } cases[] = {
      {"trimmed, empty dropped", {}, {" A ", "", "B"}, {{"A", "B"}}},
      {"same path again", {{"A", "B"}}, {"A", "B"}, {{"A", "B"}}},
      {"same path after trimming", {{"A", "B"}}, {"\u00a0A", "B\t", " "}, {{"A", "B"}}},
      {"only blanks", {{"X"}}, {" ", "", "\u3000"}, {{"X"}}},
      {"no segments", {}, {}, {}},
      {"case matters", {{"A", "B"}}, {"a", "B"}, {{"A", "B"}, {"a", "B"}}},
      {"no ancestors added", {}, {"A", "B", "C"}, {{"A", "B", "C"}}},
      {"prefix is a different path", {{"A", "B"}}, {"A"}, {{"A", "B"}, {"A"}}},
      {"longer is a different path", {{"A"}}, {"A", "B"}, {{"A"}, {"A", "B"}}},
      {"stored paths compared untrimmed", {{" A "}}, {" A "}, {{" A "}, {"A"}}},
      {"appended at the end", {{"Z"}, {"Y"}}, {"M"}, {{"Z"}, {"Y"}, {"M"}}},
      {"inner spaces kept", {}, {" My  folder "}, {{"My  folder"}}},
  };
  for (const auto& c : cases) {
    Collection col;
    col.folders = c.folders;
    add_folder_path(col, c.segments);
    EXPECT_EQ(col.folders, c.want) << c.name;
  }
}

}  // namespace
}  // namespace sorvel
