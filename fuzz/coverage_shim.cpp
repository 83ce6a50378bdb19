// Lets libFuzzer's driver steer by g++'s coverage. g++ instruments every edge
// with a call to __sanitizer_cov_trace_pc (no guard variable), which libFuzzer
// does not take; here each call bumps an inline 8-bit counter chosen by a hash
// of its return address, and the counters are registered with libFuzzer before
// main. Comparisons (trace-cmp) go to libFuzzer's own hooks unchanged.
#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* begin, std::uint8_t* end);
extern "C" void __sanitizer_cov_pcs_init(const std::uintptr_t* begin, const std::uintptr_t* end);

namespace {

// Enough slots that the instrumented code's edges rarely share one.
constexpr std::size_t kSlots = std::size_t{1} << 18;
alignas(64) std::uint8_t counters[kSlots];
// One (pc, flags) pair per counter, as libFuzzer's tables expect; the slot
// number stands in for the address.
std::uintptr_t pc_table[2 * kSlots];

__attribute__((constructor)) void register_counters() {
  for (std::size_t i = 0; i < kSlots; ++i) pc_table[2 * i] = i + 1;
  __sanitizer_cov_8bit_counters_init(counters, counters + kSlots);
  __sanitizer_cov_pcs_init(pc_table, pc_table + 2 * kSlots);
}

}  // namespace

extern "C" __attribute__((no_sanitize("address", "undefined"))) void __sanitizer_cov_trace_pc() {
  auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  ++counters[(pc ^ (pc >> 18)) & (kSlots - 1)];
}

// g++ also reports floating-point comparisons, which libFuzzer has no hooks for.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
