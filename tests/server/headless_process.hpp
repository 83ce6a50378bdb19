// Talking to the test backend: sorvel-headless started as a child process
// (with the test's environment), and small request helpers.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>

#include "page_text.hpp"
#include "server/startup.hpp"
#include "rpc_test_server.hpp"
#include "support/scoped_env.hpp"

extern char** environ;

namespace sorvel::test {

namespace fs = std::filesystem;

// The body of a whole HTTP reply.
inline std::string body_of(const std::string& reply) {
  std::size_t at = reply.find("\r\n\r\n");
  return at == std::string::npos ? "" : reply.substr(at + 4);
}

inline std::string get(std::uint16_t port, const std::string& path, const std::string& extra_head = "") {
  return round_trip(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
                               extra_head + "\r\n");
}

// The token that `served` holds where the embedded page has its placeholder,
// checked by rebuilding the whole page from it.
inline std::optional<std::string> token_written_into(const std::string& served) {
  std::string_view page = embedded_page_text();
  std::size_t at = page.find("__SESSION_TOKEN__");
  if (at == std::string_view::npos || served.size() < at + 36) return std::nullopt;
  std::string token = served.substr(at, 36);
  if (page_with_token(page, token) != served) return std::nullopt;
  return token;
}

// The body of the reply to a POST with the token header.
inline std::string post(std::uint16_t port, const std::string& token, const std::string& path,
                        const std::string& body) {
  return body_of(round_trip(port, "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                      "\r\nX-Zembralion-Token: " + token + "\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\n\r\n" + body));
}

#ifdef SORVEL_HEADLESS_PATH

// sorvel-headless run as a child with pipes on its standard input and output;
// its standard error goes to `error_file` when one is given.
class HeadlessProcess {
 public:
  explicit HeadlessProcess(const fs::path& data_dir, const fs::path& executable = SORVEL_HEADLESS_PATH,
                           const std::optional<fs::path>& error_file = std::nullopt) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (error_file)
      posix_spawn_file_actions_addopen(&actions, 2, error_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    ScopedEnv data_env("SORVEL_DATA_DIR", data_dir.string());
    const std::string path = executable.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) throw std::runtime_error("spawn");
    stdin_ = in[1];
    stdout_ = ::fdopen(out[0], "r");
  }
  ~HeadlessProcess() {
    close_stdin();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (stdout_) std::fclose(stdout_);
  }

  std::string read_line() {
    char buf[4096];
    if (!std::fgets(buf, sizeof buf, stdout_)) return "<eof>";
    std::string line(buf);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }
  void write(const std::string& text) { (void)!::write(stdin_, text.data(), text.size()); }
  void close_stdin() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }
  // The exit status, once the process has ended by itself.
  int wait_exit() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // The exit status once the process has ended by itself within `limit`.
  std::optional<int> wait_exit_for(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      ::usleep(10'000);
    }
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::FILE* stdout_ = nullptr;
};

inline std::uint16_t port_from(const std::string& line) {
  std::smatch m;
  static const std::regex port_line("PORT ([0-9]{1,5})");
  if (!std::regex_match(line, m, port_line)) return 0;
  return static_cast<std::uint16_t>(std::stoi(m[1]));
}

#endif

}  // namespace sorvel::test
