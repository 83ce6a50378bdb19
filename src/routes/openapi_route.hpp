// Handler of "/rpc/import/openapi": takes an OpenAPI / Swagger document from
// a picked file, a download or pasted text (the openapi module reads, bundles
// and imports it), stores the new collection (and environment, made active)
// and answers with the new state.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>

#include "server/app_state.hpp"
#include "server/http_head.hpp"
#include "server/reply.hpp"

namespace sorvel {

boost::asio::awaitable<void> handle_import_openapi(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                                   RpcStream& stream);

}  // namespace sorvel
