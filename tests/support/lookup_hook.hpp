// Name lookups of the test process answered locally. curl's resolver thread
// calls getaddrinfo; this helper defines getaddrinfo in the test executable, so
// names under ".test" and ".invalid" never reach the system resolver:
//   "NAME.test"          resolves to 127.0.0.1 at once;
//   "NAME.held.test"     waits while lookups are held, then resolves to 127.0.0.1;
//   "NAME.invalid"       fails at once (EAI_NONAME).
// Every other name goes to the system's getaddrinfo unchanged.
//
//   test::HeldLookups held;            // holds "*.held.test" until destroyed
//   held.wait_for_waiting(1);          // a lookup is now stuck
//   held.release();
#pragma once

#include <chrono>
#include <cstddef>

namespace sorvel::test {

class HeldLookups {
 public:
  HeldLookups();   // starts holding
  ~HeldLookups();  // releases
  HeldLookups(const HeldLookups&) = delete;
  HeldLookups& operator=(const HeldLookups&) = delete;

  void release();
  // Lookups now waiting on the hold.
  std::size_t waiting() const;
  // Waits (at most `limit`) until `n` lookups wait on the hold.
  bool wait_for_waiting(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
};

}  // namespace sorvel::test
