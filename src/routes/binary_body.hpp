// What of a response body the page is sent. A body the page shows as binary
// (a summary of its type and size, the bytes only on asking for Raw) reaches
// it cut to kBinaryBodyReplyLimit bytes: escaped for JSON, a body of NUL bytes
// would otherwise grow six-fold into the reply. Text bodies are sent whole.
#pragma once

#include <cstddef>
#include <string_view>

#include "http_client/response.hpp"

namespace sorvel {

inline constexpr std::size_t kBinaryBodyReplyLimit = 1u << 20;

// The page's own test for a binary body, on the same fields: not JSON, and
// either a text media type whose first 4,096 characters hold a NUL, or any
// other type that names bytes (images, archives, octet-stream, ...) or whose
// first 4,096 characters are more than one in ten replacement or control
// characters.
bool shown_as_binary(const ApiResponse& response);

// Cuts body_raw of a binary body to the limit, on a character boundary
// (body_pretty is empty at that size). size_bytes and human_size keep the
// true size. A body that looks binary while its JSON check is pending is
// checked first.
void bound_binary_body_for_reply(ApiResponse& response);

}  // namespace sorvel
