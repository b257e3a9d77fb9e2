// The heap figures: with the library capturing, whether the process heap grows over many
// throws at a fixed nesting pattern, and which heap calls each throw makes once the thread's
// table has reached its steady size.
#ifndef ORVANE_BENCH_HEAP_RUN_H
#define ORVANE_BENCH_HEAP_RUN_H

#include "results.h"

namespace bench {

struct heap_plan {
    const char* library_path;
    uint64_t total_throws;  // nested pattern; busy bytes compared after 10 and after these
    uint64_t flat_throws;   // flat pattern, counted after a first pattern
};

// Fills `out`; false, after a message, when the library cannot be loaded.
bool run_heap(const heap_plan& plan, heap_figures& out);

} // namespace bench

#endif
