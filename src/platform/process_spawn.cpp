/*
 * Starts a program by absolute path through posix_spawn in a new session, closing inherited
 * descriptors from 3 upward, and returns without waiting. A detached thread then calls waitpid, so
 * the ended child is collected.
 */
#include "platform/process_spawn.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace sorvel {

bool PosixSpawner::spawn_detached(const std::vector<std::string>& argv) {
  // A relative argv[0] is refused because posix_spawn searches no PATH.
  if (argv.empty() || !argv[0].starts_with('/')) return false;
  std::vector<char*> args;
  // posix_spawn takes char* const[]; argv outlives the call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  try {
    std::thread([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No reaper: the child still runs; it stays a zombie until this process ends.
  }
  return true;
}

}  // namespace sorvel
