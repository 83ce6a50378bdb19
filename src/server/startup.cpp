#include "server/startup.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>
#include <exception>
#include <system_error>

#include "model/uuid.hpp"
#include "platform/replaced_process.hpp"
#include "server/descriptor_shortage.hpp"
#include "server/memory_return.hpp"
#include "server/unwritten_rewrites.hpp"
#include "server/peer_owner.hpp"
#include "page_text.hpp"
#include "storage/data_paths.hpp"
#include "storage/loader.hpp"

namespace sorvel {

Runtime::Runtime() : work_(io_.get_executor()), blocking_(blocking_pool_threads) {
  try {
    for (int i = 0; i < runtime_worker_threads; ++i) workers_.emplace_back([this] { io_.run(); });
  } catch (...) {
    stop_and_join();
    throw;
  }
}

Runtime::~Runtime() { stop_and_join(); }

void Runtime::stop_and_join() {
  io_.stop();
  for (std::thread& worker : workers_)
    if (worker.joinable()) worker.join();
  workers_.clear();
  blocking_.stop();
  blocking_.join();
}

Backend::~Backend() {
  // Stop every task before the client and the state go; the io_context
  // itself (with the suspended tasks it still holds) is destroyed last.
  if (runtime) runtime->stop_and_join();
}

void remove_stale_executable(const std::filesystem::path& executable) {
  std::string stale = executable.native() + ".old";
  // unlink, not remove: a folder at that path must stay.
  (void)::unlink(stale.c_str());
}

std::string page_with_token(std::string_view page, std::string_view token) {
  constexpr std::string_view placeholder = "__SESSION_TOKEN__";
  std::string out;
  out.reserve(page.size() + 64);
  std::size_t from = 0;
  for (std::size_t at; (at = page.find(placeholder, from)) != std::string_view::npos; from = at + placeholder.size()) {
    out.append(page, from, at - from);
    out += token;
  }
  out.append(page, from);
  return out;
}

namespace {

// Asio makes a context's reactor (its epoll, eventfd and timerfd descriptors)
// at the first timer or socket on it. Both are made here, by a timer on each:
// made by the first timer of a call (the blocking pool's, for a send), it
// would fail in the middle of that call once every descriptor is taken.
// Throws what asio throws.
void make_reactors(Runtime& runtime) {
  boost::asio::steady_timer on_workers(runtime.io());
  boost::asio::steady_timer on_blocking_pool(runtime.blocking_executor());
}

// The failure where too few descriptors are left, with the limit to raise.
StartupFailure too_few_descriptors(std::string_view cause) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  return StartupFailure{std::string(kTooFewDescriptorsMessage) + " (the limit of open files is " +
                            std::to_string(limit.rlim_cur) + ": raise it with ulimit -n): " + std::string(cause),
                        false, true};
}

// `failure` told as too_few_descriptors when it came from having none left.
std::optional<StartupFailure> descriptor_shortage(const std::exception& failure) {
  std::optional<boost::system::error_code> code = error_code_of(failure);
  if (!code || !is_descriptor_shortage(*code)) return std::nullopt;
  return too_few_descriptors(code->message());
}

// Why the server could take no connection from its own window, when the
// probe says so; short of descriptors it counts only once `listening`.
std::optional<StartupFailure> peer_lookup_failure(const PeerTables& tables, bool listening) {
  const PeerLookupProbeResult probe = probe_peer_lookup(tables);
  switch (probe.outcome) {
    case PeerLookupProbe::works:
      return std::nullopt;
    case PeerLookupProbe::fails:
      return StartupFailure{std::string(kPeerLookupFailedMessage), false, true};
    case PeerLookupProbe::no_loopback:
      return StartupFailure{std::string(kNoLoopbackMessage) + ": " + probe.cause, false, true};
    case PeerLookupProbe::out_of_descriptors:
      if (!listening) return std::nullopt;
      return too_few_descriptors(probe.cause);
  }
  return std::nullopt;
}

}  // namespace

std::expected<Backend, StartupFailure> start_backend(StartupOptions options) {
  // 1. Stale executable left by an update.
  std::filesystem::path executable;
  if (options.executable) {
    executable = *options.executable;
  } else {
    std::error_code ec;
    executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  }
  if (!executable.empty()) remove_stale_executable(executable);
  // Out of the environment before any thread of ours reads it or a child inherits it.
  (void)take_replaced_process();

  // 2. Runtime. Descriptors first: idle local sockets must not starve the server.
  (void)raise_open_file_limit();
  tune_allocator_for_sends();
  Backend backend;
  try {
    backend.runtime = std::make_unique<Runtime>();
  } catch (const std::exception& e) {
    return std::unexpected(StartupFailure{std::string("Failed to start async runtime: ") + e.what()});
  }

  // The server serves only this user, whose connections it knows by the
  // kernel's socket tables: without them, or without a loopback to connect
  // over, its own window could not reach it. Both show before the data
  // folder is touched; whether descriptors are left over is asked again once
  // the server listens.
  if (std::optional<StartupFailure> failure = peer_lookup_failure(options.server.peer_tables, false))
    return std::unexpected(std::move(*failure));

  // 3-4. Data folder and data: its own from here on, before a file is read.
  DataPaths paths = choose_data_paths();
  create_data_folders(paths);
  wait_for_replaced_process(replaced_process_patience);
  std::expected<DataFolderLock, DataFolderRefusal> lock = lock_data_folder(paths.storage_dir, data_folder_patience);
  if (!lock) return std::unexpected(StartupFailure{std::move(lock.error().message), lock.error().in_use, true});
  backend.data_folder_lock = std::move(*lock);
  // Written only where it is locked: a path renamed or replaced meanwhile
  // may name another process's folder.
  hold_data_folder(paths, backend.data_folder_lock.folder_fd());
  AppData data = load_app_data(paths);

  // 5-6. Session token and page.
  std::string token = to_string(new_uuid_v4());
  std::string page = page_with_token(embedded_page_text(), token);

  // 7-8. Shared HTTP client.
  try {
    backend.client = std::make_unique<Engine>();
  } catch (const std::exception& e) {
    return std::unexpected(StartupFailure{std::string("Failed to build instrumented HTTP client: ") + e.what()});
  }

  // 9. Server state.
  backend.state = std::make_shared<AppState>(std::move(paths), std::move(token), std::move(page), std::move(data),
                                             std::move(options.services), backend.runtime->blocking_executor(),
                                             backend.client.get());

  // 10. Server start, waited for here, the runtime's reactors first. Short of
  // descriptors either fails with the message of the probe below.
  std::expected<std::uint16_t, ServerStartFailure> port;
  try {
    make_reactors(*backend.runtime);
    port = boost::asio::co_spawn(backend.runtime->io(), start_rpc_server(backend.state, options.server),
                                 boost::asio::use_future)
               .get();
  } catch (const std::exception& e) {
    if (std::optional<StartupFailure> failure = descriptor_shortage(e)) return std::unexpected(std::move(*failure));
    return std::unexpected(StartupFailure{std::string("Failed to bind local RPC port: ") + e.what()});
  }
  if (!port) {
    const boost::system::error_code& cause = port.error().error;
    if (is_descriptor_shortage(cause)) return std::unexpected(too_few_descriptors(cause.message()));
    return std::unexpected(StartupFailure{port.error().message});
  }
  backend.port = *port;
  // With every descriptor of start-up taken (the listener, the lookups'
  // sockets, the data lock, the client's), one connection and its lookup
  // must still fit: else the server would print its port and take nothing.
  if (std::optional<StartupFailure> failure = peer_lookup_failure(options.server.peer_tables, true))
    return std::unexpected(std::move(*failure));

  // What start-up itself could not write (demo data, mended files) and every
  // later failed write are tried again while the backend runs.
  keep_writing_unwritten(backend.state, backend.runtime->io().get_executor());

  // 11. Page address.
  backend.page_url = "http://127.0.0.1:" + std::to_string(backend.port) + "/";
  return backend;
}

}  // namespace sorvel
