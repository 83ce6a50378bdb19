// The owner of a loopback connection's peer, from sock_diag and from the
// /proc tables: the same user over IPv4, over an IPv6 socket mapped onto
// IPv4 and over IPv6 loopback; another user; a peer that has closed or reset.
#include "server/peer_owner.hpp"

#include <arpa/inet.h>
#include <sched.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "support/forked_child.hpp"
#include "support/other_user.hpp"

namespace sorvel {
namespace {

// A socket that closes with the object.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// A listener on 127.0.0.1 or ::1 with a port of its own.
class Listener {
 public:
  explicit Listener(int family) : socket_(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_storage address{};
    socklen_t size = 0;
    if (family == AF_INET) {
      auto& in = reinterpret_cast<sockaddr_in&>(address);
      in.sin_family = AF_INET;
      in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      size = sizeof in;
    } else {
      auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
      in6.sin6_family = AF_INET6;
      in6.sin6_addr = in6addr_loopback;
      size = sizeof in6;
    }
    ok_ = ::bind(socket_.fd, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(socket_.fd, 8) == 0;
    size = sizeof address;
    ::getsockname(socket_.fd, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in&>(address).sin_port
                                    : reinterpret_cast<sockaddr_in6&>(address).sin6_port);
  }
  bool ok() const { return ok_; }
  std::uint16_t port() const { return port_; }
  std::unique_ptr<Fd> accept() { return std::make_unique<Fd>(::accept4(socket_.fd, nullptr, nullptr, SOCK_CLOEXEC)); }

 private:
  Fd socket_;
  bool ok_ = false;
  std::uint16_t port_ = 0;
};

// A client of this process connected to `port` at `address` (IPv4 or IPv6 text).
std::unique_ptr<Fd> connect_to(const char* address, std::uint16_t port) {
  sockaddr_in6 in6{};
  sockaddr_in in{};
  if (::inet_pton(AF_INET, address, &in.sin_addr) == 1) {
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    auto client = std::make_unique<Fd>(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::connect(client->fd, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0) return nullptr;
    return client;
  }
  ::inet_pton(AF_INET6, address, &in6.sin6_addr);
  in6.sin6_family = AF_INET6;
  in6.sin6_port = htons(port);
  auto client = std::make_unique<Fd>(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (::connect(client->fd, reinterpret_cast<sockaddr*>(&in6), sizeof in6) != 0) return nullptr;
  return client;
}

enum class After { stays, closes, resets };

struct OwnCase {
  const char* name;
  int listener_family;
  const char* client_address;
  After after;
  std::expected<uid_t, PeerLookupFailure> expected;  // this process's uid where it holds the peer
};

using Lookup = std::function<std::expected<uid_t, PeerLookupFailure>(int)>;

struct Source {
  const char* name;
  Lookup lookup;
};

std::vector<Source> sources() {
  // No socket opened up front: the first lookup opens one, the later ones reuse it.
  auto owners = std::make_shared<PeerOwners>(0);
  return {{"sock_diag", [owners](int fd) { return owners->owner_of_peer(fd); }},
          {"/proc/net", [](int fd) { return owner_of_peer_from_proc(fd); }}};
}

TEST(PeerOwners, ThisProcessAsThePeer) {
  const std::expected<uid_t, PeerLookupFailure> me = ::geteuid();
  const std::unexpected none(PeerLookupFailure::no_owner);
  const OwnCase cases[] = {
      {"IPv4", AF_INET, "127.0.0.1", After::stays, me},
      {"IPv6 socket mapped onto IPv4", AF_INET, "::ffff:127.0.0.1", After::stays, me},
      {"IPv6 loopback", AF_INET6, "::1", After::stays, me},
      {"closed before the lookup", AF_INET, "127.0.0.1", After::closes, none},
      {"mapped, closed before the lookup", AF_INET, "::ffff:127.0.0.1", After::closes, none},
      {"reset before the lookup", AF_INET, "127.0.0.1", After::resets, none},
  };
  for (const Source& source : sources()) {
    for (const OwnCase& c : cases) {
      Listener listener(c.listener_family);
      if (!listener.ok() && c.listener_family == AF_INET6) continue;  // no IPv6 on this machine
      ASSERT_TRUE(listener.ok()) << c.name;
      std::unique_ptr<Fd> client = connect_to(c.client_address, listener.port());
      ASSERT_TRUE(client) << c.name;
      std::unique_ptr<Fd> accepted = listener.accept();
      if (c.after == After::resets) {
        const linger abort{1, 0};
        ::setsockopt(client->fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      }
      if (c.after != After::stays) client.reset();
      EXPECT_EQ(source.lookup(accepted->fd), c.expected) << source.name << ": " << c.name;
    }
  }
}

TEST(PeerOwners, AnotherUserAsThePeer) {
  if (!test::can_act_as_other_user()) GTEST_SKIP() << "needs root to run a client as another user";
  for (const Source& source : sources()) {
    Listener listener(AF_INET);
    ASSERT_TRUE(listener.ok());
    // curl waits for a reply, holding its socket, until the connection closes.
    test::OtherUserCurl curl({"http://127.0.0.1:" + std::to_string(listener.port()) + "/"});
    std::unique_ptr<Fd> accepted = listener.accept();
    EXPECT_EQ(source.lookup(accepted->fd), (std::expected<uid_t, PeerLookupFailure>(test::other_uid))) << source.name;
    accepted.reset();
    curl.output();
  }
}

// A lookup that finds no descriptor to read a table with knows nothing of
// the peer: it says so instead of taking it for another user's.
TEST(PeerOwners, ShortOfDescriptorsSaysSo) {
  const auto no_netlink = [] { return -1; };
  struct Case {
    const char* name;
    std::function<std::expected<uid_t, PeerLookupFailure>(int)> lookup;
  };
  const Case cases[] = {
      {"sock_diag, none opened up front", [](int fd) { return PeerOwners(0).owner_of_peer(fd); }},
      {"no sock_diag", [no_netlink](int fd) { return PeerOwners(0, PeerTables{no_netlink}).owner_of_peer(fd); }},
      {"/proc/net", [](int fd) { return owner_of_peer_from_proc(fd); }},
  };
  for (const Case& c : cases) {
    const std::string got = test::in_forked_child([&]() -> std::string {
      Listener listener(AF_INET);
      std::unique_ptr<Fd> client = connect_to("127.0.0.1", listener.port());
      std::unique_ptr<Fd> accepted = listener.accept();
      if (!client || accepted->fd < 0 || !test::leave_descriptors(0)) return "no connection";
      const auto owner = c.lookup(accepted->fd);
      if (owner) return "owner " + std::to_string(*owner);
      return owner.error() == PeerLookupFailure::out_of_descriptors ? "out of descriptors" : "no owner";
    });
    EXPECT_EQ(got, "out of descriptors") << c.name;
  }
}

// The start-up probe: the lookup finds this process behind a connection to
// itself while either sock_diag or a table can be read, and says so where
// none can.
TEST(PeerOwners, ProbeNeedsSockDiagOrATable) {
  const auto no_netlink = [] { return -1; };
  const std::string missing = "/nonexistent/proc/net/tcp";
  struct Case {
    const char* name;
    PeerTables tables;
    PeerLookupProbe expected;
  };
  const Case cases[] = {
      {"the kernel's", PeerTables{}, PeerLookupProbe::works},
      {"tables only", PeerTables{no_netlink}, PeerLookupProbe::works},
      {"sock_diag only", PeerTables{open_kernel_sock_diag, missing, missing}, PeerLookupProbe::works},
      {"neither", PeerTables{no_netlink, missing, missing}, PeerLookupProbe::fails},
  };
  for (const Case& c : cases) EXPECT_EQ(probe_peer_lookup(c.tables).outcome, c.expected) << c.name;
}

// Where it cannot make its connection, the probe tells a lack of
// descriptors (however few are missing) from a loopback that is down.
TEST(PeerOwners, ProbeTellsWhyItCouldNotConnect) {
  const auto no_netlink = [] { return -1; };
  const auto outcome = [](PeerLookupProbeResult probe) {
    switch (probe.outcome) {
      case PeerLookupProbe::works: return std::string("works");
      case PeerLookupProbe::fails: return std::string("fails");
      case PeerLookupProbe::no_loopback: return "no loopback: " + probe.cause;
      case PeerLookupProbe::out_of_descriptors: return "out of descriptors: " + probe.cause;
    }
    return std::string("?");
  };
  // listener, client, accepted connection, and a netlink socket or a table
  for (int spare = 0; spare < 4; ++spare) {
    for (const PeerTables& tables : {PeerTables{}, PeerTables{no_netlink}}) {
      const std::string got = test::in_forked_child([&] {
        return test::leave_descriptors(spare) ? outcome(probe_peer_lookup(tables)) : "no limit";
      });
      EXPECT_EQ(got, "out of descriptors: Too many open files") << spare << " spare";
    }
  }
  const std::string got = test::in_forked_child([&] {
    return test::leave_descriptors(4) ? outcome(probe_peer_lookup(PeerTables{no_netlink})) : "no limit";
  });
  EXPECT_EQ(got, "works") << "4 spare";

  // A network namespace of its own, whose loopback is down.
  const std::string down = test::in_forked_child([&]() -> std::string {
    if (::unshare(CLONE_NEWNET) != 0) return "skip";
    return outcome(probe_peer_lookup());
  });
  if (down == "skip") GTEST_SKIP() << "no network namespace of its own here (needs root)";
  EXPECT_EQ(down, "no loopback: Network is unreachable");
}

}  // namespace
}  // namespace sorvel
