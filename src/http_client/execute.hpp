// One send: put a resolved request on the wire through the engine and turn
// the exchange into an ApiResponse.
//
//   const ResolvedRequest resolved = resolve_request(request, env);  // env/resolve_request.hpp
//   auto result = co_await execute_request(engine, resolved, blocking);
//
// Failures come back as the message texts the user sees:
//   the resolved request's URL message; "Cannot read attachment `P`: R";
//   "Connection timed out."; "Connection failed: D"; "HTTP error: D" (a
//   refused header, an attachment that is no regular file or changed while
//   sent, a body over kMaxRequestBodyBytes included); "Failed reading
//   response stream: D".
// The coroutine can be cancelled at any suspension point (attachment open,
// connect, head, body): it resumes at once with kCancelledMessage and the
// transfer is removed.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string>

#include "http_client/engine.hpp"
#include "http_client/headers.hpp"
#include "http_client/resolved_request.hpp"
#include "http_client/response.hpp"
#include "model/records.hpp"

namespace sorvel {

// The whole body of one request, attachments and multipart framing included.
// Attachments are streamed from disk, so this bounds the upload, not memory.
inline constexpr std::uint64_t kMaxRequestBodyBytes = 1ull << 30;

// The shared client of the whole run. Fails with the text for a fatal
// start-up error when curl cannot be set up.
std::expected<std::unique_ptr<Engine>, std::string> build_instrumented_client(EngineOptions options = {});

// The request's method on the wire: SSE and WS go out as GET.
std::string wire_method(HttpMethod method);

// The body of a resolved request that goes out as it stands (JSON, raw text,
// form), with the content type it implies when the rows give none; none for
// no body and for multipart, whose parts the caller builds. A JSON or
// raw-text body sends `text` (body_text_to_send).
TransferBody plain_body(const ApiRequest& resolved, TransferBody text, OutgoingRequest& out, bool content_type_given);

// The transfer of a built request (its refusals already checked) with this
// body: the rows that would frame it another way are dropped.
TransferRequest framed_transfer(OutgoingRequest&& out, TransferBody body);

// Builds what goes on the wire for a resolved request (headers, auth, body);
// attachments are opened on `blocking` and read later, while they are sent.
// Fails with the attachment messages, or with "HTTP error: ..." for a
// refused header or a body over kMaxRequestBodyBytes.
boost::asio::awaitable<std::expected<TransferRequest, std::string>> build_transfer(
    const ResolvedRequest& resolved, const std::string& url, boost::asio::any_io_executor blocking);

// The user-facing text of a transfer failure.
std::string failure_message(const TransferError& error);

boost::asio::awaitable<std::expected<ApiResponse, std::string>> execute_request(
    Engine& engine, const ResolvedRequest& resolved, boost::asio::any_io_executor blocking,
    JsonCheck json_check = JsonCheck::now);

}  // namespace sorvel
