// Backend start-up, shared by the desktop app and the test backend: stale
// executable removal, async runtime, data folder and data, session token,
// page text, shared HTTP client, server state and the loopback server. What
// comes after (window, web view, event loop) belongs to the caller.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "http_client/engine.hpp"
#include "server/app_state.hpp"
#include "server/server.hpp"
#include "storage/folder_lock.hpp"

namespace sorvel {

inline constexpr int runtime_worker_threads = 4;
inline constexpr std::size_t blocking_pool_threads = 8;

// The async runtime: an io_context run by exactly four worker threads, plus a
// pool for blocking work (dialogs, file reads and writes, installers).
class Runtime {
 public:
  // Throws std::system_error when a thread cannot be started.
  Runtime();
  ~Runtime();  // stop_and_join()
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& io() { return io_; }
  boost::asio::any_io_executor blocking_executor() { return blocking_.get_executor(); }
  // Stops the workers and waits for them; pending tasks are dropped, not run.
  void stop_and_join();

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  boost::asio::thread_pool blocking_;
  std::vector<std::thread> workers_;
};

struct StartupOptions {
  PlatformServices services;
  ServerOptions server;
  // The running executable; read from /proc/self/exe when absent.
  std::optional<std::filesystem::path> executable;
};

// A started backend. Destroying it stops the server and the workers; the
// desktop app never does, it ends the process instead.
struct Backend {
  Backend() = default;
  Backend(Backend&&) = default;
  Backend& operator=(Backend&&) = default;
  ~Backend();

  DataFolderLock data_folder_lock;   // let go once nothing runs
  std::unique_ptr<Runtime> runtime;  // destroyed after everything below
  std::unique_ptr<Engine> client;    // outlives nothing that runs: the runtime is stopped first
  std::shared_ptr<AppState> state;
  std::uint16_t port = 0;
  std::string page_url;  // "http://127.0.0.1:PORT/"
};

// How long start-up waits for another process to let go of the data folder.
inline constexpr std::chrono::milliseconds data_folder_patience{2000};

struct StartupFailure {
  std::string message;  // "message: cause", ready for stderr
  // Another process owns the data folder; the message names the folder.
  bool data_folder_in_use = false;
  // Something the user must see to: the desktop app says it in a dialog as
  // well (started from a menu, it has no terminal to say it on).
  bool for_the_user = false;
};

// The start-up failure where no connection's peer owner can be looked up.
inline constexpr std::string_view kPeerLookupFailedMessage =
    "Sorvel cannot tell which user a local connection comes from: neither the kernel's socket table "
    "(sock_diag) nor /proc/net/tcp can be read, and every connection would be refused, this app's own "
    "included.";

// The start-up failure where this process cannot connect to itself.
inline constexpr std::string_view kNoLoopbackMessage =
    "Sorvel cannot connect to itself over the loopback interface (127.0.0.1), so its window could not reach it";

// The start-up failure where too few descriptors are left to take a
// connection; the limit of open files and the cause follow it.
inline constexpr std::string_view kTooFewDescriptorsMessage =
    "Sorvel has too few file descriptors left to take a connection from its window";

// Every failure is fatal. The data folder is locked before anything in it is
// read or written, and stays locked while the Backend lives; a process
// restarted by an update waits for the one it replaces to end first.
std::expected<Backend, StartupFailure> start_backend(StartupOptions options);

// Removes "<executable>.old" when it is a file or a link; anything else (a
// folder, a missing entry, a failure) is left as it is, silently.
void remove_stale_executable(const std::filesystem::path& executable);

// `page` with every "__SESSION_TOKEN__" replaced by `token`.
std::string page_with_token(std::string_view page, std::string_view token);

}  // namespace sorvel
