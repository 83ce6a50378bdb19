// Who is at the other end of a loopback TCP connection: the user that owns
// the peer's socket, as the kernel's socket table records it. The server
// serves nothing (not even the page, which carries the session token) to a
// process of another user of the machine.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

namespace sorvel {

// Asks sock_diag (netlink) for the socket whose ends are the connection's
// ends swapped: one exact lookup, whatever the number of sockets. Where
// sock_diag cannot be asked, /proc/net/tcp and /proc/net/tcp6 are read.
class PeerOwners {
 public:
  // Opens `sockets` netlink sockets now, so that a server short of
  // descriptors later can still check every connection it has accepted;
  // more lookups at once open one more each, kept for later ones.
  explicit PeerOwners(std::size_t sockets);
  ~PeerOwners();
  PeerOwners(const PeerOwners&) = delete;
  PeerOwners& operator=(const PeerOwners&) = delete;

  // The uid owning the peer of the connected TCP socket `fd`; none when the
  // peer's socket is no longer held by a process (it has closed) or no table
  // could be read. Blocks only for the lookup itself (no waiting on the peer).
  std::optional<uid_t> owner_of_peer(int fd);

 private:
  std::mutex mutex_;
  std::vector<int> idle_;  // netlink sockets not in use
};

// The same from /proc/net/tcp and /proc/net/tcp6 alone: what PeerOwners
// falls back on. Costs a read of every TCP socket of the network namespace.
std::optional<uid_t> owner_of_peer_from_proc(int fd);

}  // namespace sorvel
