#include "routes/codegen_route.hpp"

#include <nlohmann/json.hpp>
#include <optional>

#include "codegen/generate_code.hpp"
#include "model/json_write.hpp"
#include "routes/rpc_records.hpp"
#include "routes/send_state.hpp"

namespace sorvel {

boost::asio::awaitable<void> handle_codegen(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                            RpcStream& stream) {
  auto body = codegen_rpc_from_json_bytes(head.body);
  if (!body) co_return co_await write_invalid_json_reply(stream);
  // Copied under the data lock whether or not it is used; the snippet is
  // written from the copy with no lock held.
  std::optional<Environment> env = active_environment(*state);
  auto code = generate_code(body->lang, body->request, env ? &*env : nullptr, body->resolve_vars);

  nlohmann::ordered_json reply = nlohmann::ordered_json::object();
  if (!code) {
    reply["ok"] = false;
    reply["error"] = json_text(code.error());
  } else {
    reply["ok"] = true;
    reply["code"] = json_text(*code);
  }
  co_await write_json_reply(stream, 200, reply);
}

}  // namespace sorvel
