#include "routes/update_routes.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>

#include "model/json_write.hpp"
#include "platform/replaced_process.hpp"
#include "routes/edit_support.hpp"
#include "routes/replies.hpp"
#include "server/exit_writes.hpp"
#include "updater/check.hpp"
#include "updater/download.hpp"

namespace sorvel {

namespace {

namespace asio = boost::asio;

std::mutex test_env_mutex;
std::optional<InstallerEnv> test_env;

InstallerEnv installer_env_for(const std::shared_ptr<AppState>& state) {
  InstallerEnv env;
  {
    std::lock_guard lock(test_env_mutex);
    env = test_env ? *test_env : product_installer_env();
    if (!test_env || !env.exit_process) env.exit_process = exit_after_install(state);
  }
  env.run_locked = [state](const std::function<void()>& swap) { state->with_data([&](AppData&) { swap(); }); };
  return env;
}

asio::awaitable<void> reply_failure(RpcStream& stream, std::string_view message, std::uint16_t status = 200) {
  Json reply = Json::object();
  reply["ok"] = false;
  reply["error"] = json_text(message);
  co_await write_json_reply(stream, status, reply);
}

}  // namespace

std::function<void()> exit_after_install(std::shared_ptr<AppState> state) {
  return [state = std::move(state)] {
    // Within the limits the restarted process waits for.
    if (state->services.save_page_before_exit) state->services.save_page_before_exit(kExitPageSaveLimit);
    // Kept open by the user over changes not yet written: the new version is
    // in place and starts with the next launch.
    std::optional<int> status = finish_writes_for_exit(*state, kExitDataLockLimit);
    if (!status) return;
    // Only the streams this process writes: flushing them all would also lock
    // standard input, which a thread waiting for a line holds as it waits.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(*status);
  };
}

void set_installer_env_for_tests(std::optional<InstallerEnv> env) {
  std::lock_guard lock(test_env_mutex);
  test_env = std::move(env);
}

asio::awaitable<void> handle_update_check(const std::shared_ptr<AppState>&, const RequestHead&, RpcStream& stream) {
  auto info = co_await check_for_update();
  if (!info) {
    co_await reply_failure(stream, info.error());
    co_return;
  }
  Json reply = Json::object();
  reply["ok"] = true;
  reply["info"] = update_check_to_json(*info);
  reply["update_host"] = json_text(manifest_host());
  co_await write_json_reply(stream, 200, reply);
}

asio::awaitable<void> handle_update_install(const std::shared_ptr<AppState>& state, const RequestHead& head,
                                            RpcStream& stream) {
  auto req = install_update_req_from_json_bytes(head.body);
  if (!req) {
    co_await reply_failure(stream, "Invalid JSON", 400);
    co_return;
  }
  auto installing = download_and_verify_update(std::move(*req), installer_env_for(state), state->blocking);
  auto result = co_await std::move(installing);
  if (!result) {
    co_await reply_failure(stream, result.error());
    co_return;
  }
  co_await write_install_reply(stream, 200, *result);
}

}  // namespace sorvel
