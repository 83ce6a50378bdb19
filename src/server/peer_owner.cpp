#include "server/peer_owner.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace sorvel {

namespace {

// The two ends of a connected TCP socket, both IPv4 or both IPv6.
struct Ends {
  sockaddr_storage local{};
  sockaddr_storage peer{};
};

std::optional<Ends> ends_of(int fd) {
  Ends ends;
  socklen_t size = sizeof ends.local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ends.local), &size) != 0) return std::nullopt;
  size = sizeof ends.peer;
  // Fails once the peer has reset the connection.
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&ends.peer), &size) != 0) return std::nullopt;
  const sa_family_t family = ends.local.ss_family;
  if ((family != AF_INET && family != AF_INET6) || ends.peer.ss_family != family) return std::nullopt;
  return ends;
}

const sockaddr_in& v4(const sockaddr_storage& end) { return reinterpret_cast<const sockaddr_in&>(end); }
const sockaddr_in6& v6(const sockaddr_storage& end) { return reinterpret_cast<const sockaddr_in6&>(end); }

// One end in sock_diag's form: the address's bytes and the port as they are
// on the wire.
void put_end(const sockaddr_storage& end, __be16& port, __be32 (&address)[4]) {
  if (end.ss_family == AF_INET) {
    port = v4(end).sin_port;
    address[0] = v4(end).sin_addr.s_addr;
  } else {
    port = v6(end).sin6_port;
    std::memcpy(address, &v6(end).sin6_addr, sizeof address);
  }
}

enum class Answer {
  owner,      // the socket is there and held by a process
  gone,       // the socket is there, closed by its process (orphaned, time-wait)
  not_found,  // no such socket, or no TCP handler in this kernel: the error is the same
  failed,     // the netlink socket itself failed
};

struct DiagAnswer {
  Answer answer;
  uid_t uid = 0;
};

// Asks for the socket whose own end is our peer and whose far end is us.
DiagAnswer ask_sock_diag(int netlink, const Ends& ends) {
  static std::atomic<std::uint32_t> next_sequence{1};
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } question{};
  question.header.nlmsg_len = sizeof question;
  question.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  question.header.nlmsg_flags = NLM_F_REQUEST;
  question.header.nlmsg_seq = next_sequence.fetch_add(1, std::memory_order_relaxed);
  question.request.sdiag_family = static_cast<std::uint8_t>(ends.peer.ss_family);
  question.request.sdiag_protocol = IPPROTO_TCP;
  question.request.idiag_states = ~0u;
  put_end(ends.peer, question.request.id.idiag_sport, question.request.id.idiag_src);
  put_end(ends.local, question.request.id.idiag_dport, question.request.id.idiag_dst);
  question.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  question.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(netlink, &question, sizeof question, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof question))
    return {Answer::failed};
  // The kernel answers within the send: the reply is already queued, and a
  // worker never waits here.
  alignas(nlmsghdr) char buffer[4096];
  for (;;) {
    const ssize_t got = ::recv(netlink, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {Answer::failed};
    const auto* reply = reinterpret_cast<const nlmsghdr*>(buffer);
    if (!NLMSG_OK(reply, static_cast<std::size_t>(got))) return {Answer::failed};
    if (reply->nlmsg_seq != question.header.nlmsg_seq) continue;
    if (reply->nlmsg_type == NLMSG_ERROR) return {Answer::not_found};
    if (reply->nlmsg_type != SOCK_DIAG_BY_FAMILY || reply->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
      return {Answer::failed};
    const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
    // A socket no process holds any more carries inode 0 (and, in time-wait, uid 0).
    if (socket->idiag_inode == 0) return {Answer::gone};
    return {Answer::owner, static_cast<uid_t>(socket->idiag_uid)};
  }
}

// One end as /proc/net/tcp writes it, "0100007F:1F90" for 127.0.0.1:8080:
// each 32-bit word of the address as the machine reads it from the wire's
// bytes, then the port as a number. In /proc/net/tcp6 an IPv4 end of a
// dual-stack socket is written mapped: ::ffff:127.0.0.1.
std::string proc_end(const sockaddr_storage& end, bool in_tcp6) {
  std::uint32_t words[4] = {};
  int count = 1;
  std::uint16_t port = 0;
  if (end.ss_family == AF_INET) {
    port = ntohs(v4(end).sin_port);
    if (in_tcp6) {
      words[2] = htonl(0x0000ffff);
      words[3] = v4(end).sin_addr.s_addr;
      count = 4;
    } else {
      words[0] = v4(end).sin_addr.s_addr;
    }
  } else {
    port = ntohs(v6(end).sin6_port);
    std::memcpy(words, &v6(end).sin6_addr, sizeof words);
    count = 4;
  }
  char text[48];
  int at = 0;
  for (int i = 0; i < count; ++i) at += std::snprintf(text + at, sizeof text - at, "%08X", words[i]);
  std::snprintf(text + at, sizeof text - at, ":%04X", port);
  return text;
}

bool out_of_descriptors(int error) { return error == EMFILE || error == ENFILE; }

struct TableRow {
  bool found = false;
  bool no_descriptor = false;  // the table could not be opened for want of one
  unsigned long uid = 0;
  unsigned long inode = 0;
};

// The row of /proc/net/<table> whose local end is `own` and remote end `far`.
TableRow find_in_table(const std::string& table, const std::string& own, const std::string& far) {
  TableRow row;
  std::FILE* file = std::fopen(table.c_str(), "re");
  if (!file) {
    row.no_descriptor = out_of_descriptors(errno);
    return row;
  }
  char line[512];
  // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ..."
  while (std::fgets(line, sizeof line, file)) {
    char local[64], remote[64];
    unsigned long uid = 0, inode = 0;
    if (std::sscanf(line, " %*s %63s %63s %*s %*s %*s %*s %lu %*s %lu", local, remote, &uid, &inode) != 4) continue;
    if (own == local && far == remote) {
      row = {true, false, uid, inode};
      break;
    }
  }
  std::fclose(file);
  return row;
}

std::expected<uid_t, PeerLookupFailure> owner_from_tables(const Ends& ends, const PeerTables& tables) {
  bool no_descriptor = false;
  for (bool tcp6 : {false, true}) {
    if (!tcp6 && ends.peer.ss_family != AF_INET) continue;
    TableRow row = find_in_table(tcp6 ? tables.tcp6 : tables.tcp, proc_end(ends.peer, tcp6),
                                 proc_end(ends.local, tcp6));
    no_descriptor = no_descriptor || row.no_descriptor;
    if (!row.found) continue;
    if (row.inode == 0) return std::unexpected(PeerLookupFailure::no_owner);
    return static_cast<uid_t>(row.uid);
  }
  return std::unexpected(no_descriptor ? PeerLookupFailure::out_of_descriptors : PeerLookupFailure::no_owner);
}

// A socket that closes with the object.
struct OwnedFd {
  int fd;
  explicit OwnedFd(int f) : fd(f) {}
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
};

}  // namespace

int open_kernel_sock_diag() { return ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG); }

PeerOwners::PeerOwners(std::size_t sockets, PeerTables tables) : tables_(std::move(tables)) {
  for (std::size_t i = 0; i < sockets; ++i) {
    const int netlink = tables_.open_sock_diag();
    if (netlink < 0) break;
    idle_.push_back(netlink);
  }
}

PeerOwners::~PeerOwners() {
  for (int netlink : idle_) ::close(netlink);
}

std::expected<uid_t, PeerLookupFailure> PeerOwners::owner_of_peer(int fd) {
  const std::optional<Ends> ends = ends_of(fd);
  if (!ends) return std::unexpected(PeerLookupFailure::no_owner);
  int netlink = -1;
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      netlink = idle_.back();
      idle_.pop_back();
    }
  }
  if (netlink < 0) netlink = tables_.open_sock_diag();
  if (netlink >= 0) {
    const DiagAnswer asked = ask_sock_diag(netlink, *ends);
    if (asked.answer == Answer::failed) {
      ::close(netlink);
    } else {
      std::lock_guard lock(mutex_);
      idle_.push_back(netlink);
    }
    if (asked.answer == Answer::owner) return asked.uid;
    if (asked.answer == Answer::gone) return std::unexpected(PeerLookupFailure::no_owner);
  }
  return owner_from_tables(*ends, tables_);
}

std::expected<uid_t, PeerLookupFailure> owner_of_peer_from_proc(int fd, const PeerTables& tables) {
  const std::optional<Ends> ends = ends_of(fd);
  if (!ends) return std::unexpected(PeerLookupFailure::no_owner);
  return owner_from_tables(*ends, tables);
}

PeerLookupProbeResult probe_peer_lookup(const PeerTables& tables) {
  // What stopped a step: short of descriptors, or the loopback itself.
  auto stopped = [](int error) {
    return PeerLookupProbeResult{
        out_of_descriptors(error) ? PeerLookupProbe::out_of_descriptors : PeerLookupProbe::no_loopback,
        std::strerror(error)};
  };
  OwnedFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.fd < 0) return stopped(errno);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener.fd, 1) != 0 ||
      ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return stopped(errno);
  // A loopback connect completes at once, into the listener's backlog; with
  // the loopback down it fails (ENETUNREACH), and so would the window's.
  OwnedFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (client.fd < 0 || ::connect(client.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return stopped(errno);
  OwnedFd accepted(::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC));
  if (accepted.fd < 0) return stopped(errno);
  PeerOwners owners(0, tables);
  errno = 0;
  const std::expected<uid_t, PeerLookupFailure> owner = owners.owner_of_peer(accepted.fd);
  const int error = errno;
  if (owner == ::geteuid()) return {PeerLookupProbe::works, {}};
  if (!owner && owner.error() == PeerLookupFailure::out_of_descriptors)
    return {PeerLookupProbe::out_of_descriptors, std::strerror(out_of_descriptors(error) ? error : EMFILE)};
  return {PeerLookupProbe::fails, {}};
}

}  // namespace sorvel
