// An OpenAPI / Swagger document read from a picked file, downloaded from a
// typed address or taken as pasted text; the documents its "$ref"s name
// read too (files beside the picked one, addresses on the downloaded one's
// origin) and bundled into it; then imported. The caller shows the dialog
// and stores the result.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "openapi/import_openapi.hpp"

namespace sorvel {

class Engine;

// Where the document comes from: the picked file, else the typed address,
// else the pasted text. The typed address also gives the base address its
// origin when a file was picked.
struct OpenApiSource {
  std::optional<std::filesystem::path> file;
  std::optional<std::string> url;  // trimmed, not empty
  std::string content;
  bool use_env_var = true;
};

// Reads the document (files on `blocking`, addresses through `client`),
// bundles what it refers to as far as the bounds allow, and imports it.
// Fails with the user-facing message of the failed step.
boost::asio::awaitable<std::expected<OpenApiImport, std::string>> fetch_and_import_openapi(
    Engine* client, boost::asio::any_io_executor blocking, OpenApiSource source);

// The document at `typed_url` (completed by normalize_url), fetched with a
// plain GET on the shared client; the body as UTF-8 text (invalid sequences
// replaced); at most `max_bytes`. Fails with the user-facing message of the
// failed step. A referenced document follows no redirect, so that it stays
// on the origin it was allowed for.
boost::asio::awaitable<std::expected<std::string, std::string>> download_openapi_text(
    Engine* client, std::string typed_url, std::size_t max_bytes = kOpenApiMaxBytes, bool follow_redirects = true);

// A picked file read whole as UTF-8 text, at most `max_bytes`; fails with
// "Không đọc được file: ..." or the size message.
std::expected<std::string, std::string> read_openapi_file(const std::filesystem::path& path,
                                                          std::size_t max_bytes = kOpenApiMaxBytes);

// A file a document refers to, read only when it really lies (links
// resolved) in `folder` or below it.
std::expected<std::string, std::string> read_referenced_file(const std::filesystem::path& path,
                                                             const std::filesystem::path& folder);

}  // namespace sorvel
