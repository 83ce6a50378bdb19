/*
 * Sends one resolved request and turns the exchange into an ApiResponse or a message the user
 * sees. execute_request checks the URL, then build_transfer applies header rows and auth, picks a
 * plain body through plain_body or streams a multipart body of opened attachments, checks the
 * header refusal and the size limit, and strips framing rows in framed_transfer. async_perform
 * runs the transfer on the shared Engine, and failure_message turns its error into text. Each
 * failure travels as a string in std::expected, so the first error stops the rest.
 */
#include "http_client/execute.hpp"

#include <boost/asio/use_awaitable.hpp>

#include "http_client/file_content_type.hpp"
#include "http_client/form_urlencoded.hpp"
#include "http_client/multipart.hpp"
#include "model/text.hpp"

namespace sorvel {

namespace asio = boost::asio;

// An exception thrown while the Engine is built becomes the error text, so start-up failure
// reaches the caller as a value.
std::expected<std::unique_ptr<Engine>, std::string> build_instrumented_client(EngineOptions options) {
  try {
    return std::make_unique<Engine>(std::move(options));
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Failed to build the instrumented HTTP client: ") + e.what());
  }
}

// The enumerators not listed here use their own to_string text as the method.
std::string wire_method(HttpMethod method) {
  switch (method) {
    case HttpMethod::Sse:
    case HttpMethod::Ws:
      return "GET";
    default:
      return std::string(to_string(method));
  }
}

std::string failure_message(const TransferError& e) {
  switch (e.kind) {
    case TransferError::Kind::Timeout: return "Connection timed out.";
    case TransferError::Kind::Connect: return "Connection failed: " + e.message;
    case TransferError::Kind::Protocol: return "HTTP error: " + e.message;
    case TransferError::Kind::Read: return "Failed reading response stream: " + e.message;
    case TransferError::Kind::Cancelled: return std::string(kCancelledMessage);
  }
  // Reached only when kind holds a value outside the listed enumerators; it falls back to the
  // protocol wording.
  return "HTTP error: " + e.message;
}

namespace {

// The type a file part is sent with: the one given, without line breaks
// that would end the part's header, or curl's choice by extension.
std::string file_part_content_type(const FormField& row) {
  // Line breaks are dropped before the blank check, so a type of only "\r\n" and spaces counts as
  // none and the extension decides.
  std::string given;
  for (char c : row.content_type)
    if (c != '\r' && c != '\n') given += c;
  if (!is_blank(given)) return std::string(trim_white_space(given));
  return std::string(content_type_for_file_name(attachment_file_name(row.value)));
}

}  // namespace

// JSON and raw text defer to content_type_given, which reflects header rows only; the form case
// asks out.has, so an auth-added header named content-type also suppresses the default. Form rows
// are serialized in their order.
TransferBody plain_body(const ApiRequest& resolved, TransferBody text, OutgoingRequest& out, bool content_type_given) {
  switch (resolved.body.body_type) {
    case BodyType::Json:
      if (!content_type_given) out.append("content-type", "application/json");
      return text;
    case BodyType::RawText:
      if (!content_type_given) out.append("content-type", "text/plain; charset=utf-8");
      return text;
    case BodyType::FormUrlEncoded: {
      FormPairs pairs;
      for (const auto& row : resolved.body.url_encoded) pairs.emplace_back(row.key, row.value);
      if (!out.has("content-type")) out.append("content-type", "application/x-www-form-urlencoded");
      return form_urlencoded_serialize(pairs);
    }
    case BodyType::None:
    case BodyType::Multipart:
      break;
  }
  // No body: the caller either sends none or builds the multipart stream.
  return std::nullopt;
}

TransferRequest framed_transfer(OutgoingRequest&& out, TransferBody body) {
  // The client frames every body itself (none included); a row claiming
  // another length or chunking would desynchronise the connection.
  std::erase_if(out.headers, [](const auto& h) { return h.first == "content-length" || h.first == "transfer-encoding"; });
  TransferRequest t;
  t.method = std::move(out.method);
  t.url = std::move(out.url);
  t.headers = std::move(out.headers);
  t.body = std::move(body);
  t.credential_headers = std::move(out.credential_headers);
  return t;
}

asio::awaitable<std::expected<TransferRequest, std::string>> build_transfer(const ResolvedRequest& sent,
                                                                           const std::string& url,
                                                                           asio::any_io_executor blocking) {
  const ApiRequest& resolved = sent.request;
  // Starts with no headers, no refusal and no credential names; apply_headers_and_auth fills them.
  OutgoingRequest out{wire_method(resolved.method), url, {}, std::nullopt, {}};
  // Headers go first so plain_body knows whether a row already set the content type.
  const bool content_type_given = apply_headers_and_auth(out, resolved);

  // Only JSON and raw text need the request's text; other types pass an empty body and plain_body
  // builds or omits it.
  TransferBody body = resolved.body.body_type == BodyType::Json || resolved.body.body_type == BodyType::RawText
                          ? plain_body(resolved, body_text_to_send(sent), out, content_type_given)
                          : plain_body(resolved, {}, out, content_type_given);
  std::shared_ptr<const StreamedBody> streamed;
  if (resolved.body.body_type == BodyType::Multipart) {
    std::vector<MultipartPart> parts;
    for (const auto& row : resolved.body.multipart) {
      if (!row.is_file) {
        parts.push_back(MultipartPart{.name = row.key, .content = row.value});
        continue;
      }
      // A failed open returns its own message at once, before any header refusal is reported.
      auto file = co_await async_open_attachment(blocking, row.value, asio::use_awaitable);
      if (!file) co_return std::unexpected(file.error());
      parts.push_back(
          MultipartPart{.name = row.key, .file_name = attachment_file_name(row.value),
                        .content_type = file_part_content_type(row), .file = std::move(*file)});
    }
    // One boundary both separates the encoded parts and goes into the Content-Type, so the two
    // always agree.
    std::string boundary = make_multipart_boundary();
    streamed = std::make_shared<const StreamedBody>(encode_multipart(parts, boundary));
    // Only the body's own type with its boundary describes it: a row's type
    // (a leftover application/json, a multipart/form-data without a boundary
    // or with another one) gives way, so that one Content-Type goes out.
    std::erase_if(out.headers, [](const auto& h) { return h.first == "content-type"; });
    out.append("content-type", multipart_content_type(boundary));
  }
  // Checked after the body so every append, including the multipart type, has had its chance to
  // fail; once an error is set, later appends were ignored.
  if (out.error) co_return std::unexpected("HTTP error: " + *out.error);
  // A streamed body wins over a plain one; no body counts as 0. With the limit of 1ull << 30, a
  // body of exactly 1073741824 bytes passes and one byte more fails.
  const std::uint64_t body_size = streamed ? streamed->size() : body ? body->size() : 0;
  if (body_size > kMaxRequestBodyBytes)
    co_return std::unexpected("HTTP error: the request body would be " + std::to_string(body_size) +
                              " bytes, more than the limit of 1 GiB");

  // framed_transfer takes only the plain body, so the multipart stream is attached afterwards.
  TransferRequest t = framed_transfer(std::move(out), std::move(body));
  t.streamed_body = std::move(streamed);
  co_return t;
}

asio::awaitable<std::expected<ApiResponse, std::string>> execute_request(Engine& engine,
                                                                          const ResolvedRequest& resolved,
                                                                          asio::any_io_executor blocking,
                                                                          JsonCheck json_check) {
  // A URL that failed to resolve ends the call before headers are built or attachments opened.
  if (!resolved.url) co_return std::unexpected(resolved.url.error());
  // Computed once, so the response reports the same URL the transfer used.
  std::string sent_url = resolved.url->href();

  auto transfer = co_await build_transfer(resolved, sent_url, blocking);
  if (!transfer) co_return std::unexpected(transfer.error());

  auto outcome = co_await async_perform(engine, std::move(*transfer), asio::use_awaitable);
  if (!outcome) co_return std::unexpected(failure_message(outcome.error()));
  co_return make_api_response(std::move(*outcome), sent_url, json_check);
}

}  // namespace sorvel
