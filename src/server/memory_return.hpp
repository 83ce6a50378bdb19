// Giving memory back to the system after big bodies, without making the sends
// pay for it. glibc's heaps keep what a send freed so that the next send
// finds its pages in place; left alone they would hold the peak of the busiest
// moment for good. So blocks stay in the heaps while sends follow each other,
// and once sends pause the free memory goes back (malloc_trim).
//
//   tune_allocator_for_sends();                // once, at start-up
//   return_memory_when_idle(state.blocking);   // after each send's reply, and
//                                              // when stream sessions stop or end
//
// Both do nothing when GLIBC_TUNABLES sets any glibc.malloc tunable: glibc's
// own behaviour then stands, e.g. with GLIBC_TUNABLES=glibc.malloc.perturb=0
// (bench rpc_memory compares the two).
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <cstdint>

namespace sorvel {

// Blocks below 32 MiB come from the heaps, and freed memory stays at a heap's
// top: glibc's defaults map a block of a few hundred kilobytes on its own, or
// cut the heap back, and a page fault per 4 KiB follows on every send.
void tune_allocator_for_sends();

// Once a second has passed without another call, free memory in every heap
// goes back to the system, on `blocking`. Back-to-back sends keep theirs.
void return_memory_when_idle(const boost::asio::any_io_executor& blocking);

// How many times return_memory_when_idle has been asked to, for tests and
// benchmarks.
std::uint64_t memory_returns_requested();

}  // namespace sorvel
