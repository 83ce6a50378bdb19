// Handler of "/rpc/import/openapi": takes an OpenAPI / Swagger document from
// a picked file, a download or pasted text, imports it, stores the new
// collection (and environment, made active) and answers with the new state.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "rpc/app_state.hpp"
#include "rpc/http_head.hpp"
#include "rpc/reply.hpp"

namespace sorvel {

class Engine;

boost::asio::awaitable<void> handle_import_openapi(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                   RpcStream& stream);

// The document at `typed_url` (completed by normalize_url), fetched with a
// plain GET on the shared client; the body as UTF-8 text (invalid sequences
// replaced). Fails with the user-facing message of the failed step.
boost::asio::awaitable<std::expected<std::string, std::string>> download_openapi_text(Engine* client,
                                                                                      std::string typed_url);

// A picked file read whole as UTF-8 text; fails with "Không đọc được file: ...".
std::expected<std::string, std::string> read_openapi_file(const std::filesystem::path& path);

}  // namespace sorvel
