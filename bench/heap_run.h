// The heap figures: with the library capturing, whether the process heap grows over many
// throws at a fixed nesting pattern, and which heap calls each throw makes once the thread's
// table has reached its steady size.
#ifndef ORVANE_BENCH_HEAP_RUN_H
#define ORVANE_BENCH_HEAP_RUN_H

#include "results.h"
#include "throwers.h"

namespace bench {

// Busy bytes are read a first time after this many throws, when the thread's table has grown to
// the pattern's nesting.
constexpr uint64_t first_throws = 10;

inline uint64_t patterns_for(uint64_t throws)
{
    return (throws + throws_per_pattern - 1) / throws_per_pattern;
}

struct heap_plan {
    const char* library_path;
    uint64_t total_throws;  // nested pattern; busy bytes compared after 10 and after these
    uint64_t flat_throws;   // flat pattern, counted after a first pattern (Windows)
};

// Fills `out`; false, after a message, when the library cannot be loaded. On Linux the heap
// calls are not counted.
bool run_heap(const heap_plan& plan, heap_figures& out);

} // namespace bench

#endif
