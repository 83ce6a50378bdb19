/*
 * Gets OpenAPI text from a picked file, an address or pasted content, parses it, follows its
 * external references and hands the result to the importer. File reads run on the blocking
 * executor through co_spawn, and downloads go through the HTTP engine with a body limit.
 * bundle_references drives a RefBundler: it reads or downloads each wanted location in turn and
 * supplies the outcome, until nothing new is wanted. The DocumentOrigin built in
 * fetch_and_import_openapi decides whether references are read as files, downloaded, or, for
 * pasted content, not followed at all.
 */
#include "openapi/fetch_openapi.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "http_client/engine.hpp"
#include "http_client/resolved_request.hpp"
#include "http_client/response.hpp"
#include "http_client/url.hpp"
#include "model/text.hpp"
#include "openapi/external_refs.hpp"
#include "storage/file_io.hpp"

namespace sorvel {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kConnectPrefix = "Không thể kết nối tới URL OpenAPI: ";

// A whole file read, run on the blocking pool: the picked document (no
// folder) or one it refers to (inside `folder`).
asio::awaitable<std::expected<std::string, std::string>> read_file_task(std::filesystem::path path,
                                                                        std::filesystem::path folder) {
  // An empty folder marks the picked document, read with the default bound; a referenced document
  // is confined to folder.
  co_return folder.empty() ? read_openapi_file(path) : read_referenced_file(path, folder);
}

asio::awaitable<std::expected<std::string, std::string>> read_file_on(asio::any_io_executor blocking,
                                                                      std::filesystem::path path,
                                                                      std::filesystem::path folder = {}) {
  // The awaitable is made before the co_await: g++ 12 mishandles temporaries
  // inside the awaited expression.
  auto reading = asio::co_spawn(blocking, read_file_task(std::move(path), std::move(folder)), asio::use_awaitable);
  co_return co_await std::move(reading);
}

// Reads what the document refers to, as far as the bounds allow, and
// returns it with those references made local.
asio::awaitable<nlohmann::ordered_json> bundle_references(Engine* client, asio::any_io_executor blocking,
                                                          nlohmann::ordered_json root, DocumentOrigin origin) {
  // Empty unless the origin is a file; an empty folder sends every wanted location to the
  // downloader.
  std::filesystem::path folder =
      origin.kind == DocumentOrigin::Kind::file ? std::filesystem::path(origin.location).parent_path()
                                                : std::filesystem::path();
  RefBundler bundler(std::move(root), std::move(origin));
  // wanted is asked again after each batch because newly supplied documents may name more
  // locations.
  for (auto wanted = bundler.wanted(); !wanted.empty(); wanted = bundler.wanted()) {
    for (const std::string& location : wanted) {
      std::expected<std::string, std::string> text;
      // Redirects are not followed for references, so the body comes from the very address
      // external_location accepted.
      if (folder.empty()) text = co_await download_openapi_text(client, location, kExternalDocMaxBytes, false);
      else text = co_await read_file_on(blocking, location, folder);
      // Failures are supplied as well, so the bundler records them and does not name them again.
      bundler.supply(location, text);
    }
  }
  co_return std::move(bundler).finish();
}

}  // namespace

std::expected<std::string, std::string> read_referenced_file(const std::filesystem::path& path,
                                                             const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::path real = std::filesystem::canonical(path, error);
  std::filesystem::path real_folder = std::filesystem::canonical(folder, error);
  if (error) return std::unexpected(error.message());
  std::filesystem::path inside = real.lexically_relative(real_folder);
  // canonical resolves symbolic links first, so a link inside the folder that points outside is
  // refused here.
  if (inside.empty() || *inside.begin() == "..") return std::unexpected(std::string("outside the document's folder"));
  return read_openapi_file(real, kExternalDocMaxBytes);
}

std::expected<std::string, std::string> read_openapi_file(const std::filesystem::path& path, std::size_t max_bytes) {
  std::error_code size_error;
  auto size = std::filesystem::file_size(path, size_error);
  // The size from the file system refuses a large file before reading; when the size cannot be
  // had, the length actually read is checked afterwards.
  if (!size_error && size > max_bytes) return std::unexpected(openapi_too_large_message());
  auto bytes = read_regular_file(path);
  if (!bytes) return std::unexpected("Không đọc được file: " + os_error_text(bytes.error()));
  if (bytes->size() > max_bytes) return std::unexpected(openapi_too_large_message());
  // Files with invalid UTF-8 are refused, whereas downloaded text is repaired with utf8_lossy.
  if (!is_valid_utf8(*bytes)) return std::unexpected(std::string("Không đọc được file: stream did not contain valid UTF-8"));
  return std::move(*bytes);
}

asio::awaitable<std::expected<std::string, std::string>> download_openapi_text(Engine* client, std::string typed_url,
                                                                               std::size_t max_bytes,
                                                                               bool follow_redirects) {
  std::string address = normalize_url(typed_url);
  auto url = Url::parse(address);
  // Both of these errors start with the same connect prefix as transport failures.
  if (!url) co_return std::unexpected(std::string(kConnectPrefix) + url.error());
  if (!client) co_return std::unexpected(std::string(kConnectPrefix) + "no HTTP client");

  TransferRequest request;
  request.method = "GET";
  // The fragment is never sent.
  request.url = url->href_without_fragment();
  request.max_body_bytes = max_bytes;
  // When following redirects, the request keeps its default redirect limit.
  if (!follow_redirects) request.max_redirects = 0;
  TransferOutcome outcome = co_await async_perform(*client, std::move(request), asio::use_awaitable);
  if (!outcome) {
    // Body read failures get their own message; any other transport error gets the connect prefix.
    if (outcome.error().kind == TransferError::Kind::Read)
      co_return std::unexpected("Lỗi đọc nội dung từ URL: " + outcome.error().message);
    co_return std::unexpected(std::string(kConnectPrefix) + outcome.error().message);
  }
  std::uint16_t status = outcome->head.status;
  // Any status outside 200 to 299 fails, with the reason phrase or a placeholder when none is
  // known.
  if (status < 200 || status > 299) {
    std::string_view reason = status_reason(status);
    co_return std::unexpected("Tải OpenAPI từ URL thất bại (HTTP " + std::to_string(status) + " " +
                              (reason.empty() ? std::string("<unknown status code>") : std::string(reason)) + ")");
  }
  co_return utf8_lossy(outcome->body);
}

asio::awaitable<std::expected<OpenApiImport, std::string>> fetch_and_import_openapi(Engine* client,
                                                                                  asio::any_io_executor blocking,
                                                                                  OpenApiSource source) {
  std::string text;
  DocumentOrigin origin;
  // Pasted means neither a file nor an address was given; its origin stays none.
  const bool pasted = !source.file && !source.url;
  if (source.file) {
    origin = DocumentOrigin{DocumentOrigin::Kind::file,
                            std::filesystem::absolute(*source.file).lexically_normal().string()};
    auto read = co_await read_file_on(blocking, std::move(*source.file));
    if (!read) co_return std::unexpected(std::move(read.error()));
    text = std::move(*read);
  } else if (source.url) {
    auto downloaded = co_await download_openapi_text(client, *source.url);
    if (!downloaded) co_return std::unexpected(std::move(downloaded.error()));
    // When the normalised address does not parse here, the origin stays none and no reference is
    // followed.
    if (auto fetched = Url::parse(normalize_url(*source.url)))
      origin = DocumentOrigin{DocumentOrigin::Kind::url, fetched->href_without_fragment()};
    text = std::move(*downloaded);
  } else {
    text = std::move(source.content);
  }

  auto document = read_openapi_text(text);
  if (!document) co_return std::unexpected(std::move(document.error()));
  // Swapping with an empty string releases the text's buffer before bundling holds the parsed
  // documents.
  std::string().swap(text);
  nlohmann::ordered_json root = co_await bundle_references(client, blocking, std::move(*document), std::move(origin));
  co_return import_openapi_document(root, source.url, source.use_env_var, pasted);
}

}  // namespace sorvel
