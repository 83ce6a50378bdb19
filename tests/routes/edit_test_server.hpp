// A loopback server over a temporary data folder for the route tests, with
// its scripted dialogs and in-memory clipboard at hand, and a small JSON
// client for it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/clipboard.hpp"
#include "platform/dialogs.hpp"
#include "routes/routes.hpp"
#include "server/app_state.hpp"
#include "server/server.hpp"
#include "server/rpc_test_server.hpp"
#include "storage/data_paths.hpp"
#include "storage/loader.hpp"

namespace sorvel::test {

using Json = nlohmann::ordered_json;

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sorvel-edit-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct Reply {
  int status = 0;
  std::string body;
  Json json() const { return Json::parse(body); }
};

// Splits a raw reply into status and body.
inline Reply parse_reply(const std::string& raw) {
  Reply reply;
  if (raw.size() > 12 && raw.rfind("HTTP/1.1 ", 0) == 0) reply.status = std::stoi(raw.substr(9, 3));
  std::size_t at = raw.find("\r\n\r\n");
  if (at != std::string::npos) reply.body = raw.substr(at + 4);
  return reply;
}

// The backend as the page sees it, on a data folder of the test's own.
class EditTestServer {
 public:
  // `data` is what start-up would have loaded; the data folders are created.
  explicit EditTestServer(const std::filesystem::path& storage_dir, AppData data = {})
      : paths_(data_paths_for(storage_dir)), work_(io_.get_executor()), pool_(2) {
    create_data_folders(paths_);
    dialogs_ = std::make_shared<ScriptedFileDialogs>();
    clipboard_ = std::make_shared<MemoryClipboard>();
    state_ = std::make_shared<AppState>(paths_, std::string(test_token), "<p>page</p>", std::move(data),
                                        PlatformServices{dialogs_, clipboard_}, pool_.get_executor(), nullptr);
    for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { io_.run(); });
    auto started = boost::asio::co_spawn(io_, start_rpc_server(state_, ServerOptions{.router = find_route}), boost::asio::use_future).get();
    if (!started) throw std::runtime_error(started.error().message);
    port_ = *started;
  }
  ~EditTestServer() {
    io_.stop();
    for (auto& t : threads_) t.join();
    pool_.join();
  }

  Reply post_text(std::string_view path, std::string_view body) const {
    std::string request = "POST " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                          "\r\nX-Zembralion-Token: " + std::string(test_token) +
                          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
    return parse_reply(round_trip(port_, request));
  }
  Reply post(std::string_view path, const Json& body) const { return post_text(path, body.dump()); }
  Reply get(std::string_view path) const {
    std::string request = "GET " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                          "\r\nX-Zembralion-Token: " + std::string(test_token) + "\r\n\r\n";
    return parse_reply(round_trip(port_, request));
  }

  const DataPaths& paths() const { return paths_; }
  AppState& state() const { return *state_; }
  ScriptedFileDialogs& dialogs() const { return *dialogs_; }
  MemoryClipboard& clipboard() const { return *clipboard_; }
  // A copy of the data as it stands.
  AppData data() const {
    return state_->with_data([](AppData& d) { return d; });
  }

 private:
  DataPaths paths_;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  boost::asio::thread_pool pool_;
  std::vector<std::thread> threads_;
  std::shared_ptr<ScriptedFileDialogs> dialogs_;
  std::shared_ptr<MemoryClipboard> clipboard_;
  std::shared_ptr<AppState> state_;
  std::uint16_t port_ = 0;
};

}  // namespace sorvel::test
