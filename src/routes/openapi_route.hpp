// Handler of "/rpc/import/openapi": takes an OpenAPI / Swagger document from
// a picked file, a download or pasted text (the openapi module reads, bundles
// and imports it), stores the new collection (and environment, made active)
// and answers with the new state.
#pragma once

#include "server/route_handler.hpp"

namespace sorvel {

RouteFunction handle_import_openapi;

}  // namespace sorvel
