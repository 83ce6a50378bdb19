#include "support/lookup_hook.hpp"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

namespace sorvel::test {

namespace {

struct HoldState {
  std::mutex m;
  std::condition_variable cv;
  bool held = false;
  std::size_t waiting = 0;
};

HoldState& state() {
  static auto* s = new HoldState;  // never destroyed: resolver threads may outlive main
  return *s;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// One loopback address in the shape getaddrinfo returns (freed by freeaddrinfo).
int loopback_answer(const char* service, const addrinfo* hints, addrinfo** res) {
  addrinfo local{};
  local.ai_family = AF_INET;
  // The caller's socket type and protocol are kept so the answer matches its hints; the family is
  // forced to IPv4 because the address is IPv4.
  local.ai_socktype = hints ? hints->ai_socktype : 0;
  local.ai_protocol = hints ? hints->ai_protocol : 0;
  local.ai_flags = AI_NUMERICHOST;
  using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  // RTLD_NEXT finds the getaddrinfo defined after this one; calling getaddrinfo by name here would
  // recurse into the hook.
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return real("127.0.0.1", service, &local, res);
}

}  // namespace

HeldLookups::HeldLookups() {
  std::lock_guard lock(state().m);
  state().held = true;
}

HeldLookups::~HeldLookups() { release(); }

void HeldLookups::release() {
  {
    std::lock_guard lock(state().m);
    state().held = false;
  }
  state().cv.notify_all();
}

std::size_t HeldLookups::waiting() const {
  std::lock_guard lock(state().m);
  return state().waiting;
}

// Polls once a millisecond because the condition variable is notified only on release, not when a
// lookup starts waiting.
bool HeldLookups::wait_for_waiting(std::size_t n, std::chrono::milliseconds limit) const {
  auto until = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(state().m);
  while (state().waiting < n) {
    lock.unlock();
    if (std::chrono::steady_clock::now() > until) return false;
    struct timespec ts{0, 1'000'000};
    nanosleep(&ts, nullptr);
    lock.lock();
  }
  return true;
}

}  // namespace sorvel::test

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
  using namespace sorvel::test;
  // A null node (a service-only lookup) becomes an empty name, which matches no suffix and goes to
  // the system resolver.
  std::string_view name = node ? node : "";
  if (ends_with(name, ".invalid")) return EAI_NONAME;
  if (ends_with(name, ".held.test")) {
    auto& s = state();
    std::unique_lock lock(s.m);
    // The counter rises before blocking so that waiting() and wait_for_waiting() can see the stuck
    // lookup.
    ++s.waiting;
    // The predicate covers spurious wakeups, and a lookup that arrives after release passes
    // without blocking.
    s.cv.wait(lock, [&] { return !s.held; });
    --s.waiting;
  }
  // ".held.test" names also end in ".test", so after the hold they resolve to loopback here.
  if (ends_with(name, ".test")) return loopback_answer(service, hints, res);
  using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return real(node, service, hints, res);
}
