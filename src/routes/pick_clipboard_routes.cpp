/*
 * Serves three page helpers: a plain file picker that returns a path, a clipboard read and a
 * clipboard write. The clipboard service is optional; without it a read returns empty text and a
 * write is skipped.
 */
#include "routes/pick_clipboard_routes.hpp"

#include "routes/dialog_tasks.hpp"
#include "routes/edit_support.hpp"
#include "routes/rpc_records.hpp"

namespace sorvel {

namespace asio = boost::asio;

asio::awaitable<void> handle_pick_file(const std::shared_ptr<AppState>& state, const RequestHead&,
                                       RpcStream& stream) {
  std::optional<std::string> path = co_await run_dialog_task(state, pick_any_file_path);
  Json reply = Json::object();
  // A dismissed dialog gives a JSON null path.
  reply["path"] = path ? Json(*path) : Json(nullptr);
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_clipboard_read(const std::shared_ptr<AppState>& state, const RequestHead&,
                                            RpcStream& stream) {
  std::optional<std::string> text;
  // With no clipboard service, or no text read, the page gets an empty string.
  if (state->services.clipboard) text = state->services.clipboard->read_text();
  Json reply = Json::object();
  reply["text"] = text ? json_text(*text) : Json("");
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_clipboard_write(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                             RpcStream& stream) {
  auto body = clipboard_write_rpc_from_json_bytes(head.body);
  // A malformed body or a missing clipboard skips the write, but the reply still says ok.
  if (body && state->services.clipboard) state->services.clipboard->write_text(body->text);
  Json reply = Json::object();
  reply["ok"] = true;
  co_await write_json_reply(stream, 200, reply);
}

}  // namespace sorvel
