/*
 * Tests how references to other documents are located and bundled before an OpenAPI import.
 * external_location takes the top document's origin, the document a reference sits in and the
 * reference's text before "#". It returns the file path or address that text names, or nothing
 * when it leaves the origin's folder or host. RefBundler is driven as a loop: wanted() lists
 * locations still to read, supply() hands back each one's text or error, and finish() yields the
 * merged JSON that import_openapi_document then reads. The bundling tests check which locations
 * are asked for, that unreadable ones count as skipped refs, and that depth and document count are
 * capped.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "openapi/external_refs.hpp"
#include "openapi/import_openapi.hpp"

namespace sorvel {
namespace {

using Json = nlohmann::ordered_json;

// One row of the external_location table. expect holds the resolved file path or URL, or nullopt
// when the reference must not be followed.
struct LocationCase {
  std::string label;
  DocumentOrigin::Kind kind;
  std::string base;  // the document the reference is in
  std::string part;  // the text before "#"
  std::optional<std::string> expect;
};

class ExternalLocation : public ::testing::TestWithParam<LocationCase> {};

TEST_P(ExternalLocation, Location) {
  const LocationCase& c = GetParam();
  // The origin is the top document, while base may be a document nested below it. For files, the
  // origin's folder /data/api bounds what a reference may reach; for addresses, the origin's
  // scheme, host and port do.
  DocumentOrigin origin{c.kind, c.kind == DocumentOrigin::Kind::file ? "/data/api/openapi.yaml"
                                                                       : "https://docs.test/api/openapi.yaml"};
  EXPECT_EQ(external_location(origin, c.base, c.part), c.expect) << c.label;
}

using K = DocumentOrigin::Kind;
// File origins accept only relative paths that stay under /data/api after percent-decoding and
// resolving against base, with a .yaml, .yml or .json extension in any letter case. Address
// origins accept any path on the same scheme, host and port. A pasted document (Kind::none)
// resolves nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExternalLocation,
    ::testing::Values(
        LocationCase{"beside", K::file, "/data/api/openapi.yaml", "common.yaml", "/data/api/common.yaml"},
        LocationCase{"below", K::file, "/data/api/openapi.yaml", "./schemas/pet.JSON", "/data/api/schemas/pet.JSON"},
        LocationCase{"relative to a nested document", K::file, "/data/api/schemas/pet.json", "../common.yml",
                     "/data/api/common.yml"},
        LocationCase{"percent-escaped name", K::file, "/data/api/openapi.yaml", "my%20pets.yaml", "/data/api/my pets.yaml"},
        LocationCase{"above the folder", K::file, "/data/api/openapi.yaml", "../secrets.yaml", std::nullopt},
        LocationCase{"climbing out from below", K::file, "/data/api/schemas/pet.json", "../../x.yaml", std::nullopt},
        LocationCase{"absolute path", K::file, "/data/api/openapi.yaml", "/etc/passwd.yaml", std::nullopt},
        LocationCase{"other extension", K::file, "/data/api/openapi.yaml", "notes.txt", std::nullopt},
        LocationCase{"an address from a file", K::file, "/data/api/openapi.yaml", "https://docs.test/a.yaml", std::nullopt},
        LocationCase{"bad escape", K::file, "/data/api/openapi.yaml", "a%2.yaml", std::nullopt},
        LocationCase{"same origin", K::url, "https://docs.test/api/openapi.yaml", "schemas/pet.yaml",
                     "https://docs.test/api/schemas/pet.yaml"},
        LocationCase{"same origin, other folder", K::url, "https://docs.test/api/openapi.yaml", "/shared/c.json",
                     "https://docs.test/shared/c.json"},
        LocationCase{"other host", K::url, "https://docs.test/api/openapi.yaml", "https://evil.test/c.json", std::nullopt},
        LocationCase{"other scheme", K::url, "https://docs.test/api/openapi.yaml", "http://docs.test/c.json", std::nullopt},
        LocationCase{"other port", K::url, "https://docs.test/api/openapi.yaml", "//docs.test:8443/c.json", std::nullopt},
        LocationCase{"pasted text", K::none, "", "common.yaml", std::nullopt}));

// Reads the documents a bundler asks for from a map; returns how many were asked for.
std::size_t feed(RefBundler& bundler, const std::map<std::string, std::string>& files) {
  std::size_t asked = 0;
  // wanted() is asked again after each batch because supplied documents can bring references of
  // their own. The loop ends only when nothing is left to read.
  for (auto wanted = bundler.wanted(); !wanted.empty(); wanted = bundler.wanted()) {
    for (const std::string& location : wanted) {
      ++asked;
      auto it = files.find(location);
      // A location missing from the map is supplied as an error text, so the bundler gets an
      // answer for it and later counts it as a skipped ref.
      if (it == files.end()) bundler.supply(location, std::unexpected("No such file"));
      else bundler.supply(location, it->second);
    }
  }
  return asked;
}

// Main JSON document with references into a YAML sibling, plus one to a file that is never
// supplied.
const std::string two_file_main = R"({"openapi":"3.0.0","paths":{
  "/pets":{"get":{"parameters":[{"$ref":"common.yaml#/components/parameters/Limit"}]},
           "post":{"requestBody":{"content":{"application/json":{"schema":{"$ref":"common.yaml#/components/schemas/Pet"}}}}}},
  "/gone":{"get":{"parameters":[{"$ref":"missing.yaml#/p"}]}}}})";
// YAML sibling whose '#/...' references point inside itself, and whose owner reference leads on to
// a document in a nested folder.
const std::string two_file_common = R"(components:
  parameters:
    Limit: {name: limit, in: query, required: true, schema: {$ref: '#/components/schemas/Count'}}
  schemas:
    Count: {type: integer, example: 25}
    Pet:
      type: object
      properties:
        name: {type: string, example: Rex}
        owner: {$ref: 'people/owner.yaml'}
)";
// Nested document whose back reference climbs from /d/people/ to /d/openapi.json, the main
// document.
const std::string two_file_owner = R"({"type":"object","properties":{"id":{"type":"integer"},"back":{"$ref":"../openapi.json#/paths"}}})";

TEST(RefBundler, TwoFilesWithRelativeReferences) {
  RefBundler bundler(Json::parse(two_file_main), DocumentOrigin{DocumentOrigin::Kind::file, "/d/openapi.json"});
  std::size_t asked = feed(bundler, {{"/d/common.yaml", two_file_common}, {"/d/people/owner.yaml", two_file_owner}});
  // common.yaml and missing.yaml come from the main document, and people/owner.yaml is found only
  // after common.yaml arrives. back's target /d/openapi.json is never asked for.
  EXPECT_EQ(asked, 3u);  // common, missing, then owner
  // finish is called on a moved-from bundler, so the bundler must not be used after this line.
  Json root = std::move(bundler).finish();
  auto imported = import_openapi_document(root, std::nullopt, false);
  ASSERT_TRUE(imported.has_value()) << imported.error();
  const auto& requests = imported->collection.requests;
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].params.at(0).key, "limit");
  // Limit's schema refers to Count inside common.yaml, so the example 25 is reached through a
  // second hop within that document. required makes the row enabled.
  EXPECT_EQ(requests[0].params.at(0).value, "25");
  EXPECT_TRUE(requests[0].params.at(0).enabled);
  // "back" leads into the first document (its paths, which are no schema: ""); unresolved it would be {}.
  EXPECT_EQ(Json::parse(requests[1].body.raw), Json::parse(R"({"name":"Rex","owner":{"id":1,"back":""}})"));
  EXPECT_EQ(imported->skipped_refs, 1u);  // missing.yaml
}

TEST(RefBundler, PastedTextFollowsNothing) {
  // A default DocumentOrigin is the pasted case. Nothing is wanted, and each of the three external
  // references is left unresolved.
  RefBundler bundler(Json::parse(two_file_main), DocumentOrigin{});
  EXPECT_TRUE(bundler.wanted().empty());
  Json root = std::move(bundler).finish();
  auto imported = import_openapi_document(root, std::nullopt, false);
  ASSERT_TRUE(imported.has_value()) << imported.error();
  EXPECT_EQ(imported->collection.requests.size(), 3u);
  EXPECT_EQ(imported->collection.requests[0].params.size(), 1u);  // only the blank row
  EXPECT_EQ(imported->skipped_refs, 3u);
}

// A chain of documents each referring to the next: followed to the depth bound only.
TEST(RefBundler, DepthAndCountAreBounded) {
  std::map<std::string, std::string> files;
  // Nineteen files s1.json to s19.json, each referring to the next, so the chain is longer than
  // any depth bound the bundler keeps here.
  for (int i = 1; i < 20; ++i)
    files["/d/s" + std::to_string(i) + ".json"] =
        R"({"type":"object","properties":{"next":{"$ref":"s)" + std::to_string(i + 1) + R"(.json"}}})";
  RefBundler chain(Json::parse(R"({"openapi":"3.0.0","paths":{"/a":{"post":{"requestBody":{"content":{"application/json":{"schema":{"$ref":"s1.json"}}}}}}}})"),
                   DocumentOrigin{DocumentOrigin::Kind::file, "/d/main.json"});
  // Exactly kExternalDepthMax documents are asked for, so following stops at the bound rather than
  // at the chain's end.
  EXPECT_EQ(feed(chain, files), static_cast<std::size_t>(kExternalDepthMax));

  std::string many = R"({"openapi":"3.0.0","paths":{"/a":{"get":{"parameters":[)";
  // 200 sibling references from one operation. The map is empty, so every ask fails, yet the
  // number of asks must still stay within kExternalDocsMax.
  for (int i = 0; i < 200; ++i) many += std::string(i ? "," : "") + R"({"$ref":"p)" + std::to_string(i) + R"(.json"})";
  many += "]}}}}";
  RefBundler wide(Json::parse(many), DocumentOrigin{DocumentOrigin::Kind::file, "/d/main.json"});
  EXPECT_LE(feed(wide, {}), kExternalDocsMax);
}

}  // namespace
}  // namespace sorvel
