// A client of another user of the machine: curl run as uid and gid 65534
// (nobody) through setpriv, which only root may do. Tests that need one skip
// when they do not run as root.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace sorvel::test {

inline constexpr uid_t other_uid = 65534;

inline bool can_act_as_other_user() { return ::geteuid() == 0; }

// Starts `curl -s -i --max-time 60 <args...>` as the other user; its standard
// output (status line, head and body) is read by output().
class OtherUserCurl {
 public:
  explicit OtherUserCurl(const std::vector<std::string>& curl_args) {
    std::vector<std::string> args = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                     "--",               "curl",          "-s",            "-i",
                                     "--max-time",       "60"};
    args.insert(args.end(), curl_args.begin(), curl_args.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      ::close(out[0]);
      throw std::runtime_error("cannot start setpriv");
    }
    out_ = out[0];
  }
  ~OtherUserCurl() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  OtherUserCurl(const OtherUserCurl&) = delete;
  OtherUserCurl& operator=(const OtherUserCurl&) = delete;

  // Everything curl wrote, once it has ended.
  std::string output() {
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(out_, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return text;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

}  // namespace sorvel::test
