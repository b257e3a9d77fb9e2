// The heap figures of exceptions kept alive in exception_ptrs (exception_ptr_cost.h), taken with
// the library not loaded and with it capturing: what the library adds per kept exception is the
// difference, and letting them go must give all of it back.
#ifndef ORVANE_BENCH_EXCEPTION_PTR_HEAP_H
#define ORVANE_BENCH_EXCEPTION_PTR_HEAP_H

#include "results.h"

namespace bench {

// Fills the heap part of `out` for `count` kept exceptions; false, after a message, when a set-up
// fails or the heap cannot be read. Linux: malloc's busy bytes, in a process of each set-up;
// Windows: every process heap's, in the benchmark's own process.
bool run_kept_heap(const char* library_path, unsigned count, exception_ptr_figures& out);

} // namespace bench

#endif
