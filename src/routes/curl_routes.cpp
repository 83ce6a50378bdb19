#include "routes/curl_routes.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "curl/curl_export.hpp"
#include "curl/curl_parse.hpp"
#include "curl/utf8_scan.hpp"
#include "model/json_write.hpp"
#include "routes/rpc_records.hpp"
#include "routes/send_state.hpp"

namespace sorvel {

namespace asio = boost::asio;

namespace {

using Json = nlohmann::ordered_json;

// Through the model's writer: it never fails on text and keeps key order.
asio::awaitable<void> write_value(RpcStream& stream, const Json& value) {
  co_await write_response(stream, 200, json_content_type, json_to_compact_text(value));
}

// The import route's own first test, on the command after any comment lines
// a script puts before it: the parser alone would also take an upper-case
// CURL, which the page would rather treat as an address.
bool passes_prefix_test(std::string_view text) {
  const std::string_view command = skip_comment_lines(text);
  return looks_like_curl(command) || command.starts_with("curl");
}

}  // namespace

asio::awaitable<void> handle_curl_parse(const std::shared_ptr<AppState>&, const RequestHead& head,
                                        RpcStream& stream) {
  auto body = curl_parse_rpc_from_json_bytes(head.body);
  if (!body) co_return co_await write_invalid_json_reply(stream);
  Json reply = Json::object();
  if (!passes_prefix_test(body->curl)) {
    reply["ok"] = false;
    reply["error"] = std::string(kNotACurlCommandMessage);
    co_await write_value(stream, reply);
    co_return;
  }
  CurlImportNotes notes;
  auto request = parse_curl(body->curl, &notes);
  if (!request) {
    reply["ok"] = false;
    reply["error"] = request.error();
  } else {
    // Not stored: the page opens it in a new, unsaved tab.
    reply["ok"] = true;
    reply["request"] = api_request_to_json_value(*request);
    if (std::string note = curl_import_message(notes, request->method); !note.empty()) reply["message"] = json_text(note);
  }
  co_await write_value(stream, reply);
}

asio::awaitable<void> handle_curl_export(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                         RpcStream& stream) {
  auto body = curl_export_rpc_from_json_bytes(head.body);
  if (!body) co_return co_await write_invalid_json_reply(stream);
  // A copy taken under the data lock; the export runs without it.
  std::optional<Environment> env = active_environment(*state);
  Json reply = Json::object();
  reply["curl"] = json_text(export_curl(body->request, env ? &*env : nullptr));
  co_await write_value(stream, reply);
}

}  // namespace sorvel
