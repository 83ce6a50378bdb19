// Handler of "/rpc/codegen": a request as a code snippet for the page's code
// dialog. Changes and saves nothing; only copies the active environment.
#pragma once

#include "server/route_handler.hpp"

namespace sorvel {

// {"ok":true,"code":text} or {"ok":false,"error":text} for an unknown
// language; 400 for a body that is not {"lang","request"[,"resolve_vars"]}.
RouteFunction handle_codegen;

}  // namespace sorvel
