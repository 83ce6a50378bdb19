// Reading an OpenAPI document for the import: picked files and the files
// they refer to, downloads and their bounds.
#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>
#include <expected>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "http_client/engine.hpp"
#include "openapi/fetch_openapi.hpp"
#include "support/local_http_server.hpp"
#include "support/run_awaitable.hpp"
#include "support/scratch_dir.hpp"

namespace sorvel {
namespace {

using test::LocalHttpServer;
using test::ScriptedReply;
using test::SeenRequest;

void write_file(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out << bytes;
}

EngineOptions direct_options() {
  EngineOptions o;
  o.proxies = ProxySettings{};  // never through a proxy from the environment
  return o;
}

TEST(FetchOpenApi, ReferencedFileMustReallyLieInTheFolder) {
  test::ScratchDir folder;
  std::filesystem::path api = folder.path() / "api";
  std::filesystem::create_directory(api);
  write_file(folder.path() / "outside.yaml", "p: 1\n");
  write_file(api / "inside.yaml", "p: 2\n");
  std::filesystem::create_symlink(folder.path() / "outside.yaml", api / "link.yaml");
  EXPECT_FALSE(read_referenced_file(api / "link.yaml", api).has_value());
  EXPECT_EQ(read_referenced_file(api / "inside.yaml", api), std::string("p: 2\n"));
}

TEST(FetchOpenApi, DownloadIsBounded) {
  LocalHttpServer docs;
  docs.on("/big.json", [](const SeenRequest&) { return ScriptedReply::text(std::string(4096, ' ') + "{}"); });
  Engine engine(direct_options());
  auto result = test::run_awaitable(download_openapi_text(&engine, docs.url("/big.json"), 1024));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Lỗi đọc nội dung từ URL: response body larger than 1024 bytes");
}

using Imported = std::expected<OpenApiImport, std::string>;

// The document main.json in `folder` imported as a picked file, and its text
// as pasted.
std::pair<Imported, Imported> picked_and_pasted(const std::filesystem::path& folder) {
  boost::asio::thread_pool blocking(1);
  Engine engine(direct_options());
  OpenApiSource picked;
  picked.file = folder / "main.json";
  Imported from_file = test::run_awaitable(fetch_and_import_openapi(&engine, blocking.get_executor(), picked));
  OpenApiSource pasted;
  std::ifstream in(folder / "main.json");
  pasted.content.assign(std::istreambuf_iterator<char>(in), {});
  Imported from_text = test::run_awaitable(fetch_and_import_openapi(&engine, blocking.get_executor(), pasted));
  blocking.join();
  return {std::move(from_file), std::move(from_text)};
}

// A picked file brings the file beside it that it refers to, read on the
// blocking pool; the same text pasted cannot reach it.
TEST(FetchOpenApi, PickedFileBundlesTheFileBesideIt) {
  test::ScratchDir folder;
  write_file(folder.path() / "main.json", R"({"openapi":"3.0.0","info":{"title":"Split"},"paths":{"/pets":{"get":
    {"parameters":[{"$ref":"common.yaml#/components/parameters/Limit"}]}}}})");
  write_file(folder.path() / "common.yaml",
             "components:\n  parameters:\n    Limit: {name: limit, in: query, example: 25}\n");
  auto [imported, alone] = picked_and_pasted(folder.path());
  ASSERT_TRUE(imported.has_value()) << imported.error();
  EXPECT_EQ(imported->collection.name, "Split");
  EXPECT_EQ(imported->skipped_refs, 0u);
  ASSERT_FALSE(imported->collection.requests.at(0).params.empty());
  EXPECT_EQ(imported->collection.requests[0].params[0].key, "limit");
  EXPECT_EQ(imported->collection.requests[0].params[0].value, "25");

  ASSERT_TRUE(alone.has_value()) << alone.error();
  EXPECT_EQ(alone->skipped_refs, 1u);
}

// A document whose paths all lie in other files: picked, it imports; pasted,
// the message says why it cannot, and what can.
TEST(FetchOpenApi, PastedPathsInOtherFilesSayWhereTheyCanBeRead) {
  test::ScratchDir folder;
  write_file(folder.path() / "main.json",
             R"({"openapi":"3.0.0","info":{"title":"Split"},"paths":{"/pets":{"$ref":"paths/pets.yaml"}}})");
  std::filesystem::create_directory(folder.path() / "paths");
  write_file(folder.path() / "paths" / "pets.yaml", "get: {summary: List pets}\n");
  auto [imported, alone] = picked_and_pasted(folder.path());
  ASSERT_TRUE(imported.has_value()) << imported.error();
  EXPECT_EQ(imported->collection.requests.at(0).name, "List pets");

  ASSERT_FALSE(alone.has_value());
  EXPECT_TRUE(alone.error().find("nội dung dán vào không đọc được file khác") != std::string::npos) << alone.error();
}

}  // namespace
}  // namespace sorvel
