#include "model/big_buffer.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace sorvel {

namespace {

// Empty room of at least `size` bytes in `text`, advised before anything is
// written to it.
void reserve_advised(std::string& text, std::size_t size) {
  text.reserve(size);
#ifdef MADV_HUGEPAGE
  // Only whole pages can be advised. It is a hint: without transparent huge
  // pages the room stays as it is.
  constexpr std::uintptr_t kPage = 4096;
  const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
  const std::uintptr_t first = (begin + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t last = (begin + text.capacity()) & ~(kPage - 1);
  if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace

void reserve_big(std::string& text, std::size_t size) {
  if (size <= text.capacity()) return;
  if (size < kBigBufferBytes) {
    text.reserve(size);
    return;
  }
  if (text.empty()) {
    reserve_advised(text, size);
    return;
  }
  // What the text holds is copied into the new room after the advice.
  std::string grown;
  reserve_advised(grown, size);
  grown.append(text);
  text.swap(grown);
}

void grow_big(std::string& text, std::size_t more) {
  const std::size_t needed = text.size() + more;
  if (needed <= text.capacity() || needed < kBigBufferBytes / 2) return;
  reserve_big(text, 2 * needed);
}

}  // namespace sorvel
