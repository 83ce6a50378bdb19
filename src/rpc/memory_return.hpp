// Giving memory back to the system after big bodies. By default glibc raises
// its mmap threshold each time a big mapped block is freed, so later blocks of
// that size come from its heaps and stay there: after a few 20 MB sends the
// backend would hold hundreds of megabytes for good.
#pragma once

namespace sorvel {

// Set once at start-up: blocks of 1 MiB and more are mapped on their own and
// unmapped when freed, and the threshold stays where it is.
void keep_big_blocks_out_of_heaps();

}  // namespace sorvel
