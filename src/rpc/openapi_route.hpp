// Handler of "/rpc/import/openapi": takes an OpenAPI / Swagger document from
// a picked file, a download or pasted text, follows its references into
// files beside the picked one or onto the same origin, imports it, stores
// the new collection (and environment, made active) and answers with the new
// state.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "openapi/import_openapi.hpp"
#include "rpc/app_state.hpp"
#include "rpc/http_head.hpp"
#include "rpc/reply.hpp"

namespace sorvel {

class Engine;

boost::asio::awaitable<void> handle_import_openapi(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                   RpcStream& stream);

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
