// The loopback server with a real HTTP engine over a temporary data folder,
// for the tests of the routes that send requests; and small helpers to build
// their bodies and look at what went over the wire.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "http_client/engine.hpp"
#include "model/json_write.hpp"
#include "model/records.hpp"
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
class SendTempFolder {
 public:
  // `mkdtemp` rewrites the XXXXXX in the buffer itself, so after it succeeds the buffer holds the
  // path of the folder it created. If it fails, the constructor throws and no object is made.
  SendTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sorvel-send-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  // The error code keeps `remove_all` from throwing inside the destructor.
  ~SendTempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // Copying is deleted so that two objects cannot both remove the same folder.
  SendTempFolder(const SendTempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct SendReply {
  int status = 0;
  std::string head;  // status line and header lines
  std::string body;  // its chunks joined when it came in chunks
  Json json() const { return Json::parse(body); }
};

// The status is read only from a "HTTP/1.1 " status line longer than 12 characters. For example,
// "HTTP/1.1 201 Created" gives substr(9, 3) = "201". Without a blank line, head and body stay
// empty. A chunked body is joined with `dechunked`.
inline SendReply split_reply(const std::string& raw) {
  SendReply reply;
  if (raw.size() > 12 && raw.rfind("HTTP/1.1 ", 0) == 0) reply.status = std::stoi(raw.substr(9, 3));
  std::size_t at = raw.find("\r\n\r\n");
  if (at != std::string::npos) {
    reply.head = raw.substr(0, at);
    reply.body = raw.substr(at + 4);
    if (reply.head.find("\r\nTransfer-Encoding: chunked") != std::string::npos) reply.body = dechunked(reply.body);
  }
  return reply;
}

// The backend as the page sees it, sending through a real engine.
class SendTestServer {
 public:
  // Members are built in declaration order: `io_`, then its work guard, then the two-thread pool
  // that becomes the state's executor. The engine is owned here and only lent to the state as a
  // raw pointer.
  explicit SendTestServer(const std::filesystem::path& storage_dir, AppData data = {})
      : paths_(data_paths_for(storage_dir)), work_(io_.get_executor()), pool_(2) {
    create_data_folders(paths_);
    EngineOptions options;
    options.proxies = ProxySettings{};  // never the proxies of the machine running the tests
    engine_ = std::make_unique<Engine>(options);
    state_ = std::make_shared<AppState>(
        paths_, std::string(test_token), "<p>page</p>", std::move(data),
        PlatformServices{std::make_shared<ScriptedFileDialogs>(), std::make_shared<MemoryClipboard>()},
        pool_.get_executor(), engine_.get());
    // The threads must be running before the `co_spawn` below, because `get()` blocks until the
    // server coroutine finishes on `io_`.
    for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { io_.run(); });
    auto started = boost::asio::co_spawn(io_, start_rpc_server(state_, ServerOptions{.router = find_route}), boost::asio::use_future).get();
    // `started` holds either the bound port or an error, and an error becomes an exception so a
    // test never runs against a server that failed to start.
    if (!started) throw std::runtime_error(started.error().message);
    port_ = *started;
  }
  ~SendTestServer() {
    // Workers first, then the engine (it may still hand results to the
    // stopped context), the context last.
    io_.stop();
    // `stop` makes `run` return despite the work guard, so these joins finish.
    for (auto& t : threads_) t.join();
    pool_.join();
    engine_.reset();
  }

  // Writes the raw request by hand, with the session token and an exact Content-Length. The
  // version can be changed so tests can send other protocol versions.
  SendReply post(std::string_view path, std::string_view body, std::string_view version = "HTTP/1.1") const {
    std::string request = "POST " + std::string(path) + " " + std::string(version) + "\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                          "\r\nX-Zembralion-Token: " + std::string(test_token) +
                          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
    return split_reply(round_trip(port_, request));
  }
  // The string from `dump()` is a temporary that lives until the full expression ends, so the view
  // stays valid for the whole `post` call.
  SendReply post_json(std::string_view path, const Json& body, std::string_view version = "HTTP/1.1") const {
    return post(path, std::string_view(body.dump()), version);
  }

  std::uint16_t port() const { return port_; }
  const DataPaths& paths() const { return paths_; }
  AppState& state() const { return *state_; }
  const std::shared_ptr<AppState>& shared_state() const { return state_; }
  AppData data() const {
    return state_->with_data([](AppData& d) { return d; });
  }
  // Reads the set of in-flight sends through the state's accessor instead of touching the set
  // directly.
  bool in_flight(const std::string& call_id) const {
    return state_->with_in_flight_sends([&](InFlightSends& s) { return s.contains(call_id); });
  }
  std::size_t in_flight_count() const {
    return state_->with_in_flight_sends([](InFlightSends& s) { return s.size(); });
  }

 private:
  DataPaths paths_;
  boost::asio::io_context io_;
  // Keeps `run` from returning in the worker threads while no request is pending.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  boost::asio::thread_pool pool_;
  std::unique_ptr<Engine> engine_;
  std::vector<std::thread> threads_;
  std::shared_ptr<AppState> state_;
  std::uint16_t port_ = 0;
};

// ---- Records and bodies -----------------------------------------------------

inline ApiRequest request_named(std::string name, HttpMethod method, std::string url) {
  ApiRequest r = new_api_request();
  r.name = std::move(name);
  r.method = method;
  r.url = std::move(url);
  return r;
}

// The extractor is always created enabled.
inline ResponseExtractor extractor(ExtractorSource source, std::string path, std::string variable,
                                   bool secret = false) {
  return ResponseExtractor{true, source, std::move(path), std::move(variable), secret};
}

inline Json send_body(const std::string& call_id, const ApiRequest& request) {
  Json body = Json::object();
  body["call_id"] = call_id;
  body["request"] = api_request_to_json_value(request);
  return body;
}

// With `ordered_json`, the keys come back in insertion order, so tests can check the order of
// fields.
inline std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// A port on 127.0.0.1 that nothing listens on (connections are refused).
inline std::uint16_t closed_port() {
  // Binding to port 0 lets the kernel pick a free port. The port is read back and the socket is
  // closed, so nothing listens there afterwards.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Established TCP connections of this machine whose far end is 127.0.0.1:port
// (the client sides of connections to a local server).
inline int established_connections_to(std::uint16_t port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);  // column titles
  int count = 0;
  char wanted[16];
  // "0100007F:" plus four hex digits plus the terminator is 14 bytes, which fits in the 16-byte
  // buffer.
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, st;
    fields >> slot >> local >> remote >> st;
    if (remote == wanted && st == "01") ++count;
  }
  return count;
}

inline std::string read_file_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// When the folder is missing, the error code makes the iterator empty, so the count is 0 and
// nothing is thrown.
inline std::size_t json_file_count(const std::filesystem::path& dir) {
  std::size_t count = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.path().extension() == ".json") ++count;
  return count;
}

// Waits (bounded) until `done` holds.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  // Polls every 2 ms. The final call after the deadline still counts a condition that became true
  // at the last moment.
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

}  // namespace sorvel::test
