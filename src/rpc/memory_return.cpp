/*
 * Keeps blocks of 1 MiB and more mapped on their own.
 */
#include "rpc/memory_return.hpp"

#include <malloc.h>

namespace sorvel {

void keep_big_blocks_out_of_heaps() { ::mallopt(M_MMAP_THRESHOLD, 1024 * 1024); }

}  // namespace sorvel
