// The one server state that every connection task shares: the data folder, the
// session token and page, the platform services, and the three locked areas
// (data, running sends, stream sessions).
//
// The locked areas are reachable only through with_*(callable): the lock is
// held exactly while the callable runs, and a callable cannot be a coroutine,
// so no lock can be held across a co_await.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/clipboard.hpp"
#include "platform/dialogs.hpp"
#include "server/in_flight_sends.hpp"
#include "server/stream_registry.hpp"
#include "storage/data_paths.hpp"
#include "storage/loader.hpp"
#include "storage/record_writes.hpp"

namespace sorvel {

class Engine;  // http_client/engine.hpp

namespace detail {
template <class T>
struct is_awaitable : std::false_type {};
template <class T, class E>
struct is_awaitable<boost::asio::awaitable<T, E>> : std::true_type {};

template <class F, class Arg>
using locked_result_t = std::invoke_result_t<F, Arg&>;

template <class F, class Arg>
constexpr void check_plain_callable() {
  static_assert(!is_awaitable<std::decay_t<locked_result_t<F, Arg>>>::value,
                "a locked section must be a plain callable: no co_await while a lock is held");
}
}  // namespace detail

// The services the handlers reach outside the process.
struct PlatformServices {
  std::shared_ptr<FileDialogs> dialogs;
  std::shared_ptr<Clipboard> clipboard;
  // For exit paths: asks the page to write what it has not saved yet and
  // waits for it, at most the given time. Absent where no window shows the page.
  std::function<void(std::chrono::milliseconds)> save_page_before_exit = nullptr;
  // For exit paths: asks the user whether to quit although these records are
  // not written to disk; true to quit and lose them. Absent where no one can
  // be asked (standard error is told instead).
  std::function<bool(const UnwrittenSummary&)> confirm_quit_unwritten = nullptr;
};

// An exit's last try at the records not yet written.
struct ExitWrites {
  bool locked = false;     // the data lock was had within the wait
  UnwrittenSummary left;   // what is still not written
};

class AppState {
 public:
  AppState(DataPaths paths, std::string session_token, std::string page_html, AppData data,
           PlatformServices services, boost::asio::any_io_executor blocking, Engine* client)
      : paths(std::move(paths)),
        session_token(std::move(session_token)),
        page_html(std::move(page_html)),
        services(std::move(services)),
        blocking(std::move(blocking)),
        client(client),
        data_(std::move(data)) {}

  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  const DataPaths paths;
  const std::string session_token;  // UUID v4, 36 lower-case characters
  const std::string page_html;      // the page with the token written in
  const PlatformServices services;
  // The pool for blocking work: file dialogs, file reads and writes, installers.
  const boost::asio::any_io_executor blocking;
  // The shared HTTP client (sends, compares, SSE, downloads). Owned by the
  // start-up code, which stops every task before destroying it.
  Engine* const client;
  // Set while a flush of the history's folder waits on the blocking pool,
  // so that a burst of sends queues one (routes/send_state.cpp). Shared
  // with that task, which may outlive this state.
  const std::shared_ptr<std::atomic<bool>> history_folder_flush_queued = std::make_shared<std::atomic<bool>>(false);

  // Runs f(AppData&) under the data lock. Data files are written inside f.
  template <class F>
  decltype(auto) with_data(F&& f) {
    detail::check_plain_callable<F, AppData>();
    std::lock_guard lock(data_mutex_);
    return std::forward<F>(f)(data_);
  }

  // Runs f(InFlightSends&) under the in-flight lock.
  template <class F>
  decltype(auto) with_in_flight_sends(F&& f) {
    detail::check_plain_callable<F, InFlightSends>();
    std::lock_guard lock(in_flight_mutex_);
    return std::forward<F>(f)(in_flight_sends_);
  }

  // Runs f(StreamSessionRegistry&) under the registry lock.
  template <class F>
  decltype(auto) with_stream_sessions(F&& f) {
    detail::check_plain_callable<F, StreamSessionRegistry>();
    std::lock_guard lock(registry_mutex_);
    return std::forward<F>(f)(stream_sessions_);
  }

  // For exit paths: waits at most `timeout` for the data lock so that no data
  // file is cut mid-write, then makes a last try at the records not yet
  // written. The lock (when taken) is never released: the process is about
  // to end.
  ExitWrites hold_data_lock_for_exit(std::chrono::milliseconds timeout) {
    if (!data_mutex_.try_lock_for(timeout)) return {};
    if (!data_.unwritten.empty()) write_unwritten(paths, data_);
    return {true, data_.unwritten.summary()};
  }

  // As hold_data_lock_for_exit, but the lock is let go again when something
  // is still not written, so that the app can go on if the user keeps it
  // open; kept when all is written.
  ExitWrites try_writes_for_exit(std::chrono::milliseconds timeout) {
    ExitWrites writes = hold_data_lock_for_exit(timeout);
    if (writes.locked && writes.left.count > 0) data_mutex_.unlock();
    return writes;
  }

 private:
  std::timed_mutex data_mutex_;
  AppData data_;
  std::mutex in_flight_mutex_;
  InFlightSends in_flight_sends_;
  std::mutex registry_mutex_;
  StreamSessionRegistry stream_sessions_;
};

}  // namespace sorvel
