// Who is at the other end of a loopback TCP connection: the user that owns
// the peer's socket, as the kernel's socket table records it. The server
// serves nothing (not even the page, which carries the session token) to a
// process of another user of the machine.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sorvel {

// A new netlink socket for sock_diag, or -1.
int open_kernel_sock_diag();

// Where the lookups ask: the kernel's, unless a test points them elsewhere.
struct PeerTables {
  std::function<int()> open_sock_diag = open_kernel_sock_diag;
  std::string tcp = "/proc/net/tcp";
  std::string tcp6 = "/proc/net/tcp6";
};

// Why a lookup gave no owner.
enum class PeerLookupFailure {
  // The peer's socket is no longer held by a process (it has closed), or
  // no table has it or could be read.
  no_owner,
  // No descriptor was free to ask with (EMFILE, ENFILE): nothing is known of
  // the peer, which may well be this user's.
  out_of_descriptors,
};

// Asks sock_diag (netlink) for the socket whose ends are the connection's
// ends swapped: one exact lookup, whatever the number of sockets. Where
// sock_diag cannot be asked, /proc/net/tcp and /proc/net/tcp6 are read.
class PeerOwners {
 public:
  // Opens `sockets` netlink sockets now, so that a server short of
  // descriptors later can still check every connection it has accepted;
  // more lookups at once open one more each, kept for later ones.
  explicit PeerOwners(std::size_t sockets, PeerTables tables = {});
  ~PeerOwners();
  PeerOwners(const PeerOwners&) = delete;
  PeerOwners& operator=(const PeerOwners&) = delete;

  // The uid owning the peer of the connected TCP socket `fd`. Blocks only
  // for the lookup itself (no waiting on the peer).
  std::expected<uid_t, PeerLookupFailure> owner_of_peer(int fd);

 private:
  const PeerTables tables_;
  std::mutex mutex_;
  std::vector<int> idle_;  // netlink sockets not in use
};

// The same from /proc/net/tcp and /proc/net/tcp6 alone: what PeerOwners
// falls back on. Costs a read of every TCP socket of the network namespace.
std::expected<uid_t, PeerLookupFailure> owner_of_peer_from_proc(int fd, const PeerTables& tables = {});

enum class PeerLookupProbe {
  works,                // it found this process behind the connection
  fails,                // neither sock_diag nor a table could be read
  no_loopback,          // no connection to 127.0.0.1 could be made (loopback down, ...)
  out_of_descriptors,   // no descriptor to spare for the connection or the lookup
};

struct PeerLookupProbeResult {
  PeerLookupProbe outcome;
  std::string cause;  // what the system said, for no_loopback and out_of_descriptors
};

// Looks up the peer of a loopback connection that this process makes to
// itself. Where it fails, every connection would be refused, the owner's
// window included. It takes two descriptors more (its own listener and
// client) than a server takes to accept a connection and look up its peer.
PeerLookupProbeResult probe_peer_lookup(const PeerTables& tables = {});

}  // namespace sorvel
