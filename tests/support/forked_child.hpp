// Runs a test's piece in a forked child, for what would change the test
// process for good (a lower limit of open files, a network namespace of its
// own). The child hands back one text, which the parent checks.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace sorvel::test {

// What `piece` returned in a forked child, or "<child ended: STATUS>" when it
// returned nothing. Fork it before the test starts threads of its own.
template <typename Piece>
std::string in_forked_child(Piece piece) {
  int out[2];
  if (::pipe(out) != 0) return "<no pipe>";
  const pid_t pid = ::fork();
  if (pid < 0) return "<no fork>";
  if (pid == 0) {
    ::close(out[0]);
    const std::string text = piece();
    const char* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      const ssize_t n = ::write(out[1], at, left);
      if (n <= 0) break;
      at += n;
      left -= static_cast<std::size_t>(n);
    }
    ::_exit(0);  // no exit handlers: they belong to the parent
  }
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (text.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) return "<child ended: " + std::to_string(status) + ">";
  return text;
}

// Lowers the limit of open files so that exactly `spare` more descriptors can
// be opened now (the lowest free numbers are taken first).
inline bool leave_descriptors(int spare) {
  int free_found = 0;
  int fd = 0;
  // The first `spare` free descriptor numbers; the limit goes just above the last.
  for (; free_found < spare; ++fd)
    if (::fcntl(fd, F_GETFD) < 0) ++free_found;
  const rlimit limit{static_cast<rlim_t>(fd), static_cast<rlim_t>(fd)};
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace sorvel::test
