// sorvel-headless under a small limit of open files: start-up either serves
// or fails with one line on standard error that names the limit to raise,
// and a failure status; once serving, running out of descriptors for new
// connections only delays them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "rpc_test_server.hpp"
#include "server/startup.hpp"

extern char** environ;

namespace sorvel {
namespace {

#ifdef SORVEL_HEADLESS_PATH

namespace fs = std::filesystem;

// sorvel-headless started with at most `max_files` open descriptors, its
// standard streams on pipes and nothing else inherited; with `own_network`,
// in a network namespace of its own, whose loopback is down (it ends with
// status 77 where no such namespace can be made).
class LimitedHeadless {
 public:
  LimitedHeadless(const fs::path& data_dir, rlim_t max_files, bool own_network = false) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    // Built before fork: the child only makes system calls.
    std::vector<std::string> env_text = {"SORVEL_DATA_DIR=" + data_dir.string()};
    for (char** e = environ; *e; ++e)
      if (!std::string_view(*e).starts_with("SORVEL_DATA_DIR=")) env_text.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(SORVEL_HEADLESS_PATH), nullptr};
    const rlimit limit{max_files, max_files};

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      ::close_range(3, ~0U, 0);
      if (own_network && ::unshare(CLONE_NEWNET) != 0) ::_exit(77);
      ::setrlimit(RLIMIT_NOFILE, &limit);
      ::execve(SORVEL_HEADLESS_PATH, argv, envp.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    stdin_ = in[1];
    stdout_ = ::fdopen(out[0], "r");
    stderr_ = ::fdopen(err[0], "r");
  }
  ~LimitedHeadless() {
    close_stdin();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::fclose(stdout_);
    std::fclose(stderr_);
  }

  // The first line on standard output, or nullopt at its end.
  std::optional<std::string> first_line() { return read_line(stdout_); }
  std::optional<std::string> first_error_line() { return read_line(stderr_); }
  void close_stdin() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }
  int wait_exit() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  static std::optional<std::string> read_line(std::FILE* f) {
    char buf[4096];
    if (!std::fgets(buf, sizeof buf, f)) return std::nullopt;
    std::string line(buf);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  std::FILE* stdout_ = nullptr;
  std::FILE* stderr_ = nullptr;
};

// The reply to one request for the favicon.
std::string favicon_reply(std::uint16_t port) {
  test::RawClient client(port);
  client.send("GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
  return client.read_all().value_or("<no reply>");
}

// More connections than the server has descriptors left, all sent at once:
// every one is answered once earlier ones are closed.
void expect_every_connection_answered(std::uint16_t port, int connections) {
  std::vector<std::unique_ptr<test::RawClient>> clients;
  for (int i = 0; i < connections; ++i) {
    clients.push_back(std::make_unique<test::RawClient>(port));
    clients.back()->send("GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
  }
  for (int i = 0; i < connections; ++i) {
    std::optional<std::string> reply = clients[i]->read_all();
    ASSERT_TRUE(reply) << "connection " << i << " not answered";
    EXPECT_TRUE(reply->starts_with("HTTP/1.1 204 No Content\r\n")) << i << ": " << *reply;
    clients[i].reset();
  }
}

TEST(SorvelHeadless, FewOpenFilesFailStartUpWithItsMessageOrOnlyDelayConnections) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers probe memory through a pipe: without free descriptors
  // they report type errors that are not there.
  GTEST_SKIP() << "needs free descriptors under the sanitizers";
#endif
  const std::regex port_line("PORT [0-9]{1,5}");
  std::string dir = (fs::temp_directory_path() / "sorvel-rpc-limits-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  bool saw_fatal = false;
  std::optional<rlim_t> first_serving;
  // From a limit too small to start up to the first one that serves: every
  // one below it, wherever start-up ran out (the runtime's reactors, the
  // listener, the probe), is told alike.
  for (rlim_t max_files = 4; max_files <= 64 && !first_serving; ++max_files) {
    LimitedHeadless process(fs::path(dir) / "data", max_files);
    std::optional<std::string> line = process.first_line();
    if (line) {
      ASSERT_TRUE(std::regex_match(*line, port_line)) << max_files << ": " << *line;
      // A port printed is a port that serves.
      EXPECT_TRUE(favicon_reply(static_cast<std::uint16_t>(std::stoi(line->substr(5))))
                      .starts_with("HTTP/1.1 204 No Content\r\n"))
          << max_files;
      first_serving = max_files;
      process.close_stdin();
      EXPECT_EQ(process.wait_exit(), 0) << max_files;
    } else {
      std::optional<std::string> error = process.first_error_line();
      ASSERT_TRUE(error) << max_files << ": no port and no message";
      const std::string told = std::string(kTooFewDescriptorsMessage) + " (the limit of open files is " +
                               std::to_string(max_files) + ": raise it with ulimit -n): ";
      EXPECT_TRUE(error->starts_with(told) && error->size() > told.size()) << max_files << ": " << *error;
      EXPECT_NE(process.wait_exit(), 0) << max_files;
      saw_fatal = true;
    }
  }
  EXPECT_TRUE(saw_fatal);
  ASSERT_TRUE(first_serving);

  // A few descriptors to spare: far fewer than the connections that arrive.
  LimitedHeadless process(fs::path(dir) / "data", *first_serving + 2);
  std::optional<std::string> line = process.first_line();
  ASSERT_TRUE(line && std::regex_match(*line, port_line));
  expect_every_connection_answered(static_cast<std::uint16_t>(std::stoi(line->substr(5))), 40);
  process.close_stdin();
  EXPECT_EQ(process.wait_exit(), 0);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// With the loopback down the window could never reach the server: start-up
// says so instead of printing a port that takes nothing.
TEST(SorvelHeadless, LoopbackDownStopsStartUpWithItsMessage) {
  std::string dir = (fs::temp_directory_path() / "sorvel-rpc-no-loopback-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  LimitedHeadless process(fs::path(dir) / "data", 1024, true);
  std::optional<std::string> line = process.first_line();
  process.close_stdin();  // one that started anyway ends here
  std::optional<std::string> error = process.first_error_line();
  const int status = process.wait_exit();
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (status == 77) GTEST_SKIP() << "no network namespace of its own here (needs root)";
  EXPECT_FALSE(line) << *line;
  EXPECT_EQ(error, std::string(kNoLoopbackMessage) + ": Network is unreachable");
  EXPECT_EQ(status, 1);
}

#endif

}  // namespace
}  // namespace sorvel
