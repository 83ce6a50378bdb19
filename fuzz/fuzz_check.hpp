// What the fuzz targets share: a check that stops the run with a message
// when a property fails (libFuzzer then keeps the input as a crash).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace sorvel::fuzz {

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "fuzz property failed at %s:%d: %s\n", file, line, what);
  std::abort();
}

inline std::string_view as_text(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace sorvel::fuzz

#define FUZZ_REQUIRE(condition) \
  ((condition) ? void() : ::sorvel::fuzz::fail(#condition, __FILE__, __LINE__))
