// Handler of "/rpc/codegen": a request as a code snippet for the page's code
// dialog. Changes and saves nothing; only copies the active environment.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>

#include "server/app_state.hpp"
#include "server/http_head.hpp"
#include "server/reply.hpp"

namespace sorvel {

// {"ok":true,"code":text} or {"ok":false,"error":text} for an unknown
// language; 400 for a body that is not {"lang","request"[,"resolve_vars"]}.
boost::asio::awaitable<void> handle_codegen(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                            RpcStream& stream);

}  // namespace sorvel
