// The native file dialogs that routes ask for: which dialog, which filter,
// which suggested name and title. Each task shows one dialog and blocks until
// the user closes it, so routes run them through run_dialog_task on the
// blocking pool.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/dialogs.hpp"
#include "server/app_state.hpp"

namespace sorvel {

// The dialog descriptions, apart from showing them.
FileDialogRequest openapi_file_dialog();
FileDialogRequest collection_file_dialog();
FileDialogRequest any_file_dialog();
// The save dialogs carry a title that names what is saved.
FileDialogRequest collection_export_dialog(std::string suggested_name, std::string title);
// No filter for .env text, else the "JSON" filter.
FileDialogRequest environment_export_dialog(std::string suggested_name, bool dotenv, std::string title);

// Each returns the chosen path, or none when the user cancelled.
std::optional<std::filesystem::path> pick_openapi_file(FileDialogs& dialogs);
std::optional<std::filesystem::path> pick_collection_file(FileDialogs& dialogs);
std::optional<std::filesystem::path> pick_any_file(FileDialogs& dialogs);
std::optional<std::filesystem::path> choose_collection_export_path(FileDialogs& dialogs, std::string suggested_name,
                                                                   std::string title);
std::optional<std::filesystem::path> choose_environment_export_path(FileDialogs& dialogs, std::string suggested_name,
                                                                    bool dotenv, std::string title);
// The chosen path as text, invalid UTF-8 replaced by U+FFFD.
std::optional<std::string> pick_any_file_path(FileDialogs& dialogs);

// Runs fn() on `pool` and resumes the awaiting coroutine on its own executor
// with the result. fn must not throw.
// g++ 12 may destroy a lambda made inside a co_await expression twice: build
// the awaitable in its own statement, then `co_await std::move(it)`.
template <class Fn>
auto run_on_pool(boost::asio::any_io_executor pool, Fn fn) -> boost::asio::awaitable<std::invoke_result_t<Fn&>> {
  using Result = std::invoke_result_t<Fn&>;
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(Result)>(
      [pool](auto handler, Fn fn) {
        auto home = boost::asio::get_associated_executor(handler);
        auto work = boost::asio::make_work_guard(home);
        boost::asio::post(pool, [handler = std::move(handler), fn = std::move(fn), work = std::move(work)]() mutable {
          Result result = fn();
          auto home = work.get_executor();
          boost::asio::post(home, [handler = std::move(handler), result = std::move(result)]() mutable {
            std::move(handler)(std::move(result));
          });
          work.reset();
        });
      },
      boost::asio::use_awaitable, std::move(fn));
}

// Runs task(FileDialogs&) on the state's blocking pool; the awaiting
// coroutine holds no lock meanwhile. A task that throws, or a state without a
// dialog service, counts as a cancelled dialog: none.
//   auto path = co_await run_dialog_task(state, pick_any_file_path);
//   auto choosing = run_dialog_task(state, [name, title](FileDialogs& d) {
//     return choose_collection_export_path(d, name, title); });
//   auto path = co_await std::move(choosing);
template <class Task>
auto run_dialog_task(const std::shared_ptr<AppState>& state, Task task)
    -> boost::asio::awaitable<std::invoke_result_t<Task&, FileDialogs&>> {
  using Result = std::invoke_result_t<Task&, FileDialogs&>;
  std::shared_ptr<FileDialogs> dialogs = state->services.dialogs;
  if (!dialogs) return [] () -> boost::asio::awaitable<Result> { co_return Result{}; }();
  return run_on_pool(state->blocking, [dialogs, task = std::move(task)]() mutable -> Result {
    try {
      return task(*dialogs);
    } catch (const std::exception&) {
      return Result{};
    }
  });
}

}  // namespace sorvel
